// The lines of a batch of calls built in blocks over the threads and
// written to a file in order, for the outputs with a line per call: the
// fixed report, the CSV and the JSON document's calls.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "costlog/costrecord.h"
#include "platform/threads.h"
#include "report/calltext.h"
#include "report/outputs.h"
#include "report/report.h"
#include "unixdate/unixdate.h"

namespace tvx::report {

// A block of lines at most: the blocks of a batch go over the threads. A
// block of longer lines holds fewer, so that it fits what the platform
// keeps for a thread (BlockLinesOf).
constexpr size_t kBlockLines = 2048;
constexpr size_t BlockLinesOf(size_t lineBytes) {
  return lineBytes * kBlockLines <= platform::kThreadBufferBytes
             ? kBlockLines
             : platform::kThreadBufferBytes / lineBytes;
}

// How the lines of a batch are cut into blocks: enough to keep the threads
// busy, in a ring of blocks under way at once no larger than the lines
// need, so that a small batch takes little memory.
struct BlockCut {
  size_t Lines;  // of a block
  size_t Blocks;
  size_t Ring;
};
BlockCut CutIntoBlocks(size_t records, size_t lineBytes);

// The room of one block of a ring of lines and what it holds.
struct BlockRoom {
  std::unique_ptr<char[]> Own;
  char* Text = nullptr;
  size_t Lines = 0;  // the room of Text
  size_t Length = 0;
};
// Gives block i of a ring room for lines lines of lineBytes at most. The
// blocks of a run on one thread are its own, with room for ownLines, which
// no thread count exceeds; those that more threads add are taken from the
// memory the platform keeps for them where it keeps any (the writers of a
// batch take it in turn), so that the lines take the same memory of their
// own at every thread count.
void MakeRoom(BlockRoom& block, size_t i, size_t lines, size_t ownLines, size_t lineBytes);

// What the lines of one block are written with: the date writers at the
// run's TZ offset (calls in time order mostly share their day), and the
// systems' texts of a nodelist where a line names them.
struct LineContext {
  IsoTimeWriter Iso;
  DateTextWriter Report;
  const SystemTexts* Systems = nullptr;
};

class LineBlocks {
 public:
  // Writes the line of one call at out, at most maxLine characters; gives
  // its end.
  using Format = char* (*)(LineContext& dates, const CostRecord& call, char* out);
  // Each line takes at least minLine characters: room for that much is
  // taken on the disk ahead (0: none).
  LineBlocks(Format format, size_t maxLine, size_t minLine, int8_t offset,
             const SystemTexts* systems = nullptr);
  // Other work on the batch that runs over the threads beside the lines:
  // task(0) .. task(Count - 1), all done when the batch is written.
  struct SideWork {
    int Count = 0;
    std::function<void(int)> Task;
  };
  // Writes the lines of the batch; the first skipFirst characters of the
  // very first line of all are left out. The tables' parts (where tables
  // is given) are gathered beside them.
  void Write(OutputSink& sink, CallBatch calls, size_t skipFirst, CallTables* tables);
  void Write(OutputSink& sink, CallBatch calls, size_t skipFirst = 0,
             const SideWork* side = nullptr);
  // The same in two steps, for the lines written while the logs are read:
  // Build makes the batch's lines over the threads in room of their own,
  // Put then writes them, on any thread, before the next Build.
  void Build(CallBatch calls, size_t skipFirst, CallTables* tables);
  void Put(OutputSink& sink);
  // Lines may be as long as maxLine from the next batch on.
  void Widen(size_t maxLine);
  // The sums of the calls written so far.
  const ExactSums& Totals() const { return totals_; }
  // Gives back the blocks' room.
  void Release() {
    ring_.clear();
    built_.clear();
  }

 private:
  struct Block {
    BlockRoom Room;
    ExactSums Totals;
  };
  // Writes the lines of calls[from, to) into block.
  void Fill(Block& block, CallBatch calls, size_t from, size_t to);
  Format format_;
  size_t maxLine_;
  size_t minLine_;
  int8_t offset_;
  const SystemTexts* systems_;
  bool first_ = true;
  ExactSums totals_;
  std::vector<Block> ring_;
  // What Build made for Put: its blocks, and what its first one leaves out.
  std::vector<Block> built_;
  size_t builtBlocks_ = 0;
  size_t builtRecords_ = 0;
  size_t builtSkip_ = 0;
};

}  // namespace tvx::report
