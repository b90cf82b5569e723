// The lines of a batch over the threads: blocks built by the helpers, each
// written on the calling thread in its turn, in a ring no larger than the
// threads need.
#include "report/lineblocks.h"

#include <algorithm>

#include "platform/stages.h"
#include "platform/threads.h"

namespace tvx::report {

namespace {

// A block of the most lines fits what the platform keeps for a thread.
static_assert(BlockLinesOf(kMaxCsvRow) * kMaxCsvRow <= platform::kThreadBufferBytes);
static_assert(BlockLinesOf(kMaxJsonCall) * kMaxJsonCall <= platform::kThreadBufferBytes);
static_assert(BlockLinesOf(kMaxJsonCall) >= 256);

// A run on one thread has a ring of at most 1 + 2 blocks (see CutIntoBlocks), so none of its
// blocks reaches for a kept buffer.
constexpr size_t kOwnBlocks = 3;

}  // namespace

// For example, 10000 records on 4 threads give 10000 / 8 = 1250 lines a block where lines that
// long fit, so 8 blocks and a ring of min(8, 6) = 6. No records give no blocks and an empty ring.
BlockCut CutIntoBlocks(size_t records, size_t lineBytes) {
  const auto threads = static_cast<size_t>(platform::ThreadCount());
  // A block of long lines may hold fewer than 256.
  const size_t lines =
      std::min(std::max<size_t>(records / (2 * threads), 256), BlockLinesOf(lineBytes));
  const size_t blocks = (records + lines - 1) / lines;
  return BlockCut{lines, blocks, std::min(blocks, threads + 2)};
}

void MakeRoom(BlockRoom& block, size_t i, size_t lines, size_t ownLines, size_t lineBytes) {
  if (block.Lines >= lines) return;
  if (i >= kOwnBlocks) {
    const size_t keptLines = platform::kThreadBufferBytes / lineBytes;
    // Blocks from the fourth on borrow a kept buffer, numbered from 0. Lines then records the
    // buffer's full capacity, not just what was asked, so a later batch with larger blocks can
    // pass the check at the top.
    if (void* kept = keptLines >= lines ? platform::ThreadBuffer(static_cast<int>(i - kOwnBlocks))
                                        : nullptr) {
      block.Own.reset();
      block.Text = static_cast<char*>(kept);
      block.Lines = keptLines;
      return;
    }
    ownLines = lines;
  }
  // The old room goes first: reset(new ...) alone would allocate the new one while the old is
  // still held.
  block.Own.reset();
  block.Own.reset(new char[ownLines * lineBytes]);
  block.Text = block.Own.get();
  block.Lines = ownLines;
}

LineBlocks::LineBlocks(Format format, size_t maxLine, size_t minLine, int8_t offset,
                       const SystemTexts* systems)
    : format_(format), maxLine_(maxLine), minLine_(minLine), offset_(offset), systems_(systems) {}

// Room is counted in lines, so after a change of length the old counts would let MakeRoom and
// Build accept buffers that are too small. Call this only when no built batch awaits Put, since
// its text is dropped here.
void LineBlocks::Widen(size_t maxLine) {
  if (maxLine <= maxLine_) return;
  maxLine_ = maxLine;
  // The blocks' rooms were made for shorter lines.
  ring_.clear();
  built_.clear();
}

// Runs on several threads at once, so the date writers and sums are locals and only the given
// block is written.
void LineBlocks::Fill(Block& block, CallBatch calls, size_t from, size_t to) {
  const platform::StageScope stage(platform::Stage::Format);
  LineContext dates;
  dates.Iso.Offset = offset_;
  dates.Report.Offset = offset_;
  dates.Systems = systems_;
  ExactSums sums;
  char* p = block.Room.Text;
  for (size_t k = from; k < to; ++k) {
    const CostRecord& call = *calls[k];
    p = format_(dates, call, p);
    sums.Add(call);
  }
  block.Room.Length = static_cast<size_t>(p - block.Room.Text);
  // Assigned, not added: a ring block is used again and still holds the sums of an earlier one.
  block.Totals = sums;
}

// Nothing is written until Put, so every block needs its own room, not a ring's share. 5000
// records at 2048 lines a block make 3 blocks, the last with 904 lines.
void LineBlocks::Build(CallBatch calls, size_t skipFirst, CallTables* tables) {
  const size_t records = calls.size();
  const size_t lines = BlockLinesOf(maxLine_);
  const size_t blocks = (records + lines - 1) / lines;
  if (built_.size() < blocks) built_.resize(blocks);
  for (size_t i = 0; i < blocks; ++i) {
    BlockRoom& room = built_[i].Room;
    if (room.Lines < lines) {
      room.Own.reset();
      room.Own.reset(new char[lines * maxLine_]);
      room.Text = room.Own.get();
      room.Lines = lines;
    }
  }
  if (tables != nullptr) tables->Forget();
  const int sides = tables != nullptr ? tables->Parts() : 0;
  platform::RunParallel(static_cast<int>(blocks) + sides, [&](int task) {
    // Tasks numbered past the blocks gather the tables' parts.
    if (task >= static_cast<int>(blocks)) return tables->AddPart(calls, task - static_cast<int>(blocks));
    const size_t from = static_cast<size_t>(task) * lines;
    Fill(built_[static_cast<size_t>(task)], calls, from, std::min(records, from + lines));
  });
  for (size_t i = 0; i < blocks; ++i) totals_.Add(built_[i].Totals);
  builtBlocks_ = blocks;
  builtRecords_ = records;
  // Taken before first_ is cleared; an empty batch leaves first_ set, so the skip passes to the
  // next batch with lines.
  builtSkip_ = first_ && blocks > 0 ? skipFirst : 0;
  if (blocks > 0) first_ = false;
}

void LineBlocks::Put(OutputSink& sink) {
  if (builtBlocks_ == 0) return;
  const platform::StageScope stage(platform::Stage::Write);
  if (minLine_ > 0) SinkReserve(sink, builtRecords_ * minLine_);
  for (size_t i = 0; i < builtBlocks_; ++i) {
    const BlockRoom& room = built_[i].Room;
    const size_t skip = i == 0 ? std::min(builtSkip_, room.Length) : 0;
    SinkWrite(sink, room.Text + skip, room.Length - skip);
  }
  // A second Put without a new Build writes nothing.
  builtBlocks_ = 0;
}

void LineBlocks::Write(OutputSink& sink, CallBatch calls, size_t skipFirst, CallTables* tables) {
  // Three arguments select the overload below, with no side work.
  if (tables == nullptr) return Write(sink, calls, skipFirst);
  tables->Forget();
  SideWork side;
  side.Count = tables->Parts();
  side.Task = [tables, calls](int k) { tables->AddPart(calls, k); };
  Write(sink, calls, skipFirst, &side);
}

void LineBlocks::Write(OutputSink& sink, CallBatch calls, size_t skipFirst, const SideWork* side) {
  const size_t records = calls.size();
  if (records == 0) return;
  const BlockCut cut = CutIntoBlocks(records, maxLine_);
  const size_t lines = cut.Lines, blocks = cut.Blocks, ring = cut.Ring;
  if (ring_.size() < ring) ring_.resize(ring);
  if (minLine_ > 0) {
    const platform::StageScope stage(platform::Stage::Write);
    SinkReserve(sink, records * minLine_);
  }
  // Never below lines, as records / 2 is at least records / (2 * threads).
  const size_t ownLines = std::min(std::max<size_t>(records / 2, 256), BlockLinesOf(maxLine_));
  for (size_t i = 0; i < ring; ++i) MakeRoom(ring_[i].Room, i, lines, ownLines, maxLine_);
  // The side's tasks come at the end of the first ring's worth of blocks:
  // they start with the first blocks, and their turn to be done comes once
  // those are written. A block's room in the ring is free again once the
  // block a ring before it is written.
  const int sides = side != nullptr ? side->Count : 0;
  // With 10 blocks, a ring of 6 and 4 sides, sideStart is 2: tasks 0 and 1 are blocks, 2 to 5 the
  // sides, and task 6 is block 2. Blocks sharing a room stay at least a ring of tasks apart.
  const int sideStart = std::min(static_cast<int>(blocks), std::max(0, static_cast<int>(ring) - sides));
  const auto blockOf = [sides, sideStart](int task) {
    return task < sideStart ? task : task - sides;
  };
  const auto isSide = [sides, sideStart](int task) {
    return task >= sideStart && task < sideStart + sides;
  };
  platform::RunInOrder(
      static_cast<int>(blocks) + sides, static_cast<int>(ring),
      [&](int task) {
        if (isSide(task)) return side->Task(task - sideStart);
        const int i = blockOf(task);
        const size_t from = static_cast<size_t>(i) * lines;
        Fill(ring_[static_cast<size_t>(i) % ring], calls, from, std::min(records, from + lines));
      },
      [&](int task) {
        if (isSide(task)) return;
        const platform::StageScope stage(platform::Stage::Write);
        const int i = blockOf(task);
        const Block& block = ring_[static_cast<size_t>(i) % ring];
        // Tests first_, not i == 0, because the skip applies once over all batches; turns come in
        // order, so the first block written takes it.
        const size_t skip = first_ ? std::min(skipFirst, block.Room.Length) : 0;
        first_ = false;
        SinkWrite(sink, block.Room.Text + skip, block.Room.Length - skip);
        totals_.Add(block.Totals);
      });
}

}  // namespace tvx::report
