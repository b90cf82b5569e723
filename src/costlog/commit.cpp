// The calls of a log taken in the order of its lines, on the calling
// thread: the date-check lines, the totals, and the records placed in the
// tree or kept in the log's run, written over the threads where the
// memory leaves no doubt.
#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "costlog/scanning.h"
#include "platform/memory.h"
#include "platform/stages.h"
#include "platform/threads.h"
#include "support/text.h"
#include "support/tree.h"
#include "support/words.h"

namespace tvx::scan {

namespace {

// Writes what a piece's plan left: the records, the entries of the runs
// and the nodes. Touches nothing but those, on any thread.
void Fill(const Committer& c, const std::vector<OrderedTree::AppendPlan>& plans,
          const Planned& job) {
  CostRecord* record = job.Records;
  CostRuns::Entry* entry = c.Runs != nullptr ? c.Runs->Files.back().begin() + job.Entry : nullptr;
  for (size_t i = 0; i < job.Count; ++i) {
    const ParsedCall& call = job.Calls[i];
    if ((call.Where & kAccepted) == 0) continue;
    new (record) CostRecord(call.Record);
    if (entry != nullptr) *entry++ = CostRuns::Entry{record->Timestamp, record};
    ++record;
  }
  size_t k = 0;
  for (size_t p = 0; p < job.PlanCount; ++p) {
    OrderedTree::FillAppends(plans[job.PlanFrom + p], [&](size_t) {
      CostRecord* const r = job.Records + k++;
      return std::pair<void*, int32_t>{r, r->Timestamp};
    });
  }
}

// Records the pieces planned are shared out in at least, so that few threads
// meet in one page of fresh memory.
constexpr size_t kLeastFill = 8192;

}  // namespace

namespace {

// The pieces shared out in runs of kLeastFill records or more: a window's
// records and nodes fill a few large pages of fresh memory, which the host
// clears at the first touch, and threads that touch one such page at once
// each clear it, all but one throwing their work away.
void GroupPieces(const std::vector<Planned>& pieces, std::vector<size_t>& groups) {
  groups.clear();
  size_t inGroup = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i == 0 || inGroup >= kLeastFill) {
      groups.push_back(i);
      inGroup = 0;
    }
    inGroup += pieces[i].Accepted;
  }
  groups.push_back(pieces.size());
}

}  // namespace

void FinishPlanned(Committer& c, bool many) {
  JoinDeferred(c);
  if (c.Pending.empty()) return;
  if (many) {
    GroupPieces(c.Pending, c.Groups);
    platform::RunParallel(static_cast<int>(c.Groups.size() - 1), [&c](int g) {
      const platform::StageScope stage(platform::Stage::Place);
      for (size_t i = c.Groups[static_cast<size_t>(g)]; i < c.Groups[static_cast<size_t>(g) + 1]; ++i) {
        Fill(c, c.Plans, c.Pending[i]);
      }
    });
  } else {
    const platform::StageScope stage(platform::Stage::Place);
    for (const Planned& job : c.Pending) Fill(c, c.Plans, job);
  }
  c.Pending.clear();
  if (!c.Plans.empty()) c.Tree.LinkAppends(c.Plans.data(), c.Plans.size());
  c.Plans.clear();
}

int DeferPlanned(Committer& c) {
  JoinDeferred(c);
  c.DeferredLast = c.Tree.Last();
  c.Deferred.swap(c.Pending);
  c.DeferredPlans.swap(c.Plans);
  c.DeferredAppended.swap(c.Appended);
  c.DeferredAll = c.AppendedAll;
  c.Pending.clear();
  c.Plans.clear();
  c.Appended.clear();
  c.AppendedAll = true;
  if (c.Deferred.empty()) return 0;
  GroupPieces(c.Deferred, c.DeferredGroups);
  return static_cast<int>(c.DeferredGroups.size() - 1);
}

void WriteDeferred(const Committer& c, int task) {
  const platform::StageScope stage(platform::Stage::Place);
  const auto g = static_cast<size_t>(task);
  for (size_t i = c.DeferredGroups[g]; i < c.DeferredGroups[g + 1]; ++i) {
    Fill(c, c.DeferredPlans, c.Deferred[i]);
  }
}

void JoinDeferred(Committer& c) {
  if (c.Deferred.empty()) return;
  c.Deferred.clear();
  // The window's own plans, if any, wait for their writing.
  if (!c.DeferredPlans.empty()) {
    c.Tree.LinkAppends(c.DeferredPlans.data(), c.DeferredPlans.size(), !c.Plans.empty());
  }
  c.DeferredPlans.clear();
}

namespace {

// The memory that the records placed so far and count more may take at
// most, beyond what is counted already, fits the budget: then no allocation
// can fail before they are placed, and they may be placed in any order and
// without the short-lived record of a rejected line. Otherwise every line
// is taken from here on as a line-by-line reading takes it.
bool FitsBudget(const Committer& c, size_t count) {
  const size_t pending = c.Runs != nullptr ? c.Runs->Pending : 0;
  const uint64_t most = static_cast<uint64_t>(pending + count) *
                            (sizeof(CostRecord) + OrderedTree::MaxNodeBytes()) +
                        sizeof(CostRecord);
  return most <= static_cast<uint64_t>(platform::LargestFreeBlock());
}

void WriteDateCheck(Committer& c, const ParsedCall& call) {
  ++c.DateChecks;
  const size_t at = call.Where & kOffsetMask;
  const size_t length = platform::FindLineEnd(c.Data, at, c.End) - at;
  WordSpans words;
  SplitWords(std::string_view(c.Data + at, std::min(length, kMaxLine)), words);
  CheckDateText(words.Word[0], words.Word[1], c.Offset, call.Record.Timestamp);
  if (c.DateChecked.size() < kMostDateCheckedListed) {
    c.DateChecked.push_back(DateCheckedCall{
        std::string(CutView(words.Word[0], kMaxDateWord)),
        std::string(CutView(words.Word[1], kMaxDateWord)), call.Record.Timestamp,
        std::string(CutView(words.Word[2], platform::kMaxAkaText)), (call.Where & kAccepted) != 0});
  }
}

// The piece's calls when every record fits: the records in one counted
// block, placed in the tree together; those the tree refuses give back
// their count.
void CommitInBlock(Committer& c, const Piece& piece) {
  const platform::StageScope stage(platform::Stage::Take);
  auto* records = piece.Accepted > 0 ? static_cast<CostRecord*>(platform::AllocateRun(
                                           piece.Accepted * sizeof(CostRecord)))
                                     : nullptr;
  std::vector<void*>& items = c.Items;
  std::vector<int32_t>& keys = c.Keys;
  items.clear();
  keys.clear();
  for (size_t i = 0; i < piece.Count; ++i) {
    const ParsedCall& call = piece.Calls[i];
    if ((call.Where & kDateCheck) != 0) WriteDateCheck(c, call);
    if ((call.Where & kAccepted) == 0) continue;
    CostRecord* record = new (records + items.size()) CostRecord(call.Record);
    items.push_back(record);
    keys.push_back(record->Timestamp);
    AddCall(c.Totals, *record);
  }
  if (items.empty()) return;
  c.AppendedAll = false;
  if (c.PlacedRoom < items.size()) {
    c.Placed.reset(new bool[items.size()]);
    c.PlacedRoom = items.size();
  }
  const platform::StageScope placing(platform::Stage::Place);
  c.Tree.InsertMany(items.data(), items.size(), c.Placed.get(), keys.data());
  for (size_t i = 0; i < items.size(); ++i) {
    if (!c.Placed[i]) DiscardRecord();
  }
}

// The piece's calls when every record fits and they go after every call
// taken so far (or to the runs): the records counted in one block, the
// nodes planned; the rest is written later, over the threads. Gives false,
// having done nothing, when the calls do not go so.
bool CommitPlanned(Committer& c, const Piece& piece) {
  const bool defer = c.Runs != nullptr;
  if (!defer) {
    if (!piece.Rising) return false;
    int32_t greatest;
    if (piece.Accepted > 0 && c.Tree.GreatestKey(greatest) && piece.First <= greatest) return false;
  }
  const platform::StageScope stage(platform::Stage::Take);
  if (piece.DateChecks > 0) {
    for (size_t i = 0; i < piece.Count; ++i) {
      if ((piece.Calls[i].Where & kDateCheck) != 0) WriteDateCheck(c, piece.Calls[i]);
    }
  }
  if (piece.Accepted == 0) return true;
  auto* records =
      static_cast<CostRecord*>(platform::AllocateRun(piece.Accepted * sizeof(CostRecord)));
  AddSums(c.Totals, piece.Totals);
  Planned job{piece.Calls, piece.Count, records, piece.Accepted, 0, c.Plans.size(), 0};
  if (defer) {
    CostRuns::Run& run = c.Runs->Files.back();
    // The entries are written with the records; a run that must grow moves
    // them, so what waits is written first.
    if (run.Size + piece.Accepted > run.Capacity) {
      FinishPlanned(c, false);
      const size_t room = std::max(2 * run.Capacity, run.Size + piece.Accepted);
      std::unique_ptr<CostRuns::Entry[]> more(new CostRuns::Entry[room]);
      std::copy(run.begin(), run.end(), more.get());
      run.Room = std::move(more);
      run.Capacity = room;
    }
    job.Entry = run.Size;
    run.Size += piece.Accepted;
    c.Runs->Pending += piece.Accepted;
  } else {
    const platform::StageScope placing(platform::Stage::Place);
    uint8_t* const levels = c.Levels + (piece.Calls - c.CallBase);
    for (size_t at = 0; at < piece.Accepted; at += OrderedTree::kMostPlanned) {
      const size_t count = std::min(piece.Accepted - at, OrderedTree::kMostPlanned);
      // The place of the last record is known before it is written.
      c.Plans.push_back(
          c.Tree.PlanAppends(count, levels + at, records + piece.Accepted - 1, piece.Last));
      ++job.PlanCount;
    }
  }
  c.Pending.push_back(job);
  if (!defer) c.Appended.push_back(WindowCalls::Block{records, piece.Accepted});
  return true;
}

}  // namespace

void Commit(Committer& c, const Piece& piece) {
  c.Lines += static_cast<int64_t>(piece.Lines);
  c.Taken += static_cast<int64_t>(piece.Accepted);
  if (!c.Exact && (c.Runs == nullptr || !c.Runs->Exact) && !FitsBudget(c, piece.Accepted)) {
    FinishPlanned(c, false);
    if (c.Runs != nullptr) {
      PlaceRuns(*c.Runs, c.Tree);
      c.Runs->Exact = true;
    }
    c.Exact = true;
  }
  if (c.Runs != nullptr && c.Runs->Exact) c.Exact = true;
  if (!c.Exact) {
    if (CommitPlanned(c, piece)) return;
    FinishPlanned(c, false);
    return CommitInBlock(c, piece);
  }
  FinishPlanned(c, false);
  c.AppendedAll = false;
  // As a reading line by line: a record for every call line, made before
  // its date check.
  const platform::StageScope stage(platform::Stage::Take);
  for (size_t i = 0; i < piece.Count; ++i) {
    const ParsedCall& call = piece.Calls[i];
    CostRecord* record = NewRecord();
    if ((call.Where & kDateCheck) != 0) WriteDateCheck(c, call);
    if ((call.Where & kAccepted) == 0) {
      DiscardRecord();
      continue;
    }
    *record = call.Record;
    // The file's totals count a record also when the tree already holds
    // one of the same second.
    AddCall(c.Totals, *record);
    if (!c.Tree.Insert(record)) DiscardRecord();
  }
}

}  // namespace tvx::scan
