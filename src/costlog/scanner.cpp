#include "costlog/scanner.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "costlog/aka.h"
#include "costlog/scanning.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/numbers.h"
#include "platform/stages.h"
#include "platform/startup.h"
#include "platform/threads.h"
#include "support/text.h"
#include "support/tree.h"
#include "support/words.h"

namespace tvx {

namespace {

using namespace scan;


void WriteFileSummary(const Sums& totals) {
  platform::ConsoleWriteLine(std::string(74, '-'));
  platform::ConsoleWriteLine(" Total:" + std::string(34, ' ') +
                             platform::NumberToText(totals.Minutes, 4) + "  " +
                             AmountText(totals.Cost) + "  " +
                             platform::NumberToText(totals.KbIn, 8) + "  " +
                             platform::NumberToText(totals.KbOut, 8));
  platform::ConsoleWriteLine(std::string(74, '='));
  platform::ConsoleWriteLine();
}

// ---- Reading a log in windows ----------------------------------------------
//
// A log is read in the platform's windows of complete lines. The lines of a
// window are read in pieces, over the threads, into parsed calls; the calls
// are then taken in the order of the lines, on the calling thread, which
// writes the console lines and places the records. What reaches the console,
// the tree and the memory count is so exactly what a reading line by line
// gives.

// The calls a piece holds before it is taken and read on: lines are rarely
// shorter than this many bytes.
constexpr size_t kBytesPerCall = 32;

constexpr size_t kMostPieces = 4 * platform::kMostThreads;

// More date-check lines than this in one file get a word of their own.
constexpr int32_t kFewDateChecks = 3;

static_assert(platform::kMostWindowRoom <= kOffsetMask);

// A spare buffer of the scan serves when it is large enough.
std::unique_ptr<char[]> TakeBuffer(CostRuns::Spare* spare, size_t& bytes) {
  if (spare != nullptr && spare->Data && spare->Bytes >= bytes) {
    bytes = spare->Bytes;
    return std::move(spare->Data);
  }
  return std::unique_ptr<char[]>(new char[bytes]);
}

void GiveBack(CostRuns::Spare* spare, std::unique_ptr<char[]>& data, size_t bytes) {
  if (spare == nullptr || !data) return;
  spare->Data = std::move(data);
  spare->Bytes = bytes;
}

// A window of the room the platform gives the log, in a spare buffer where
// one serves.
void OpenWindow(platform::TextWindow& window, uint64_t fileSize, CostRuns::Spare* spare) {
  size_t room = platform::WindowRoom(fileSize);
  window.Data = TakeBuffer(spare, room);
  window.Room = room;
}

// The first line of a log is the mailer's header. One that reads as a call
// line (eight words, the first two a date and a time of the mailer's form)
// is most likely a call, as in a log cut with grep: the user hears of it.
// Gives whether it was named.
bool NoteCallAsFirstLine(const std::string& name, std::string_view line) {
  WordSpans words;
  if (SplitWords(line, words) != 8 || !IsPlainDateTime(words.Word[0], words.Word[1])) {
    return false;
  }
  // The line from its first word, in whole words as far as they fit.
  constexpr size_t kShown = 60;
  const char* const from = words.Word[0].data();
  size_t shown = words.Word[0].size();
  int fitted = 1;
  while (fitted < 8) {
    const std::string_view word = words.Word[fitted];
    const auto to = static_cast<size_t>(word.data() + word.size() - from);
    if (to > kShown) break;
    shown = to;
    ++fitted;
  }
  platform::Note(name + ": its first line reads as a call (\"" + std::string(from, shown) +
                 (fitted < 8 ? " ..." : "") +
                 "\"), but the first line of a cost log is the mailer's header and is never "
                 "taken; a log cut with grep loses its first call so");
  return true;
}

// The accepted calls of a piece whose records and nodes were counted and
// planned in order on the calling thread; the records, their runs' entries
// and the nodes are written later over the threads (Fill), and nothing
// reads them before.
struct Planned {
  const ParsedCall* Calls;
  size_t Count;  // calls read
  CostRecord* Records;  // the accepted ones', in order
  size_t Accepted;
  size_t Entry;      // their first entry in the log's run, with runs
  size_t PlanFrom;   // their plans in the committer's
  size_t PlanCount;
};

// Where the parsed calls go, in the order of the lines.
struct Committer {
  const ScanFilter& Filter;
  CostTree& Tree;
  CostRuns* Runs;  // the records of a scan of several logs, placed later
  Sums& Totals;
  const char* Data;
  size_t End;  // of the lines being taken
  int8_t Offset;
  bool Exact = false;
  int32_t DateChecks = 0;  // date-check lines written
  std::vector<DateCheckedCall> DateChecked{};  // the first of them
  int64_t Lines = 0;  // read, but for the first
  int64_t Taken = 0;  // call lines that passed the filters
  std::vector<void*> Items{};  // a piece's records for the tree
  std::vector<int32_t> Keys{};  // and their times
  std::unique_ptr<bool[]> Placed{};  // what the tree took of them
  size_t PlacedRoom = 0;
  // The pieces planned and not yet written, their plans, and the levels of
  // their nodes, at the place of the pieces' calls in the window's.
  std::vector<Planned> Pending{};
  std::vector<size_t> Groups{};  // where each thread's share of Pending begins
  std::vector<OrderedTree::AppendPlan> Plans{};
  const ParsedCall* CallBase = nullptr;
  std::unique_ptr<uint8_t[]> Levels{};
};

// Writes what a piece's plan left: the records, the entries of the runs
// and the nodes. Touches nothing but those, on any thread.
void Fill(const Committer& c, const Planned& job) {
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
    OrderedTree::FillAppends(c.Plans[job.PlanFrom + p], [&](size_t) {
      CostRecord* const r = job.Records + k++;
      return std::pair<void*, int32_t>{r, r->Timestamp};
    });
  }
}

// Records the pieces planned are shared out in at least, so that few threads
// meet in one page of fresh memory.
constexpr size_t kLeastFill = 8192;

// Writes every piece planned, over the threads when many is set, and joins
// their nodes to the tree: before anything reads the tree or the runs, or
// the calls of the pieces are read anew.
void FinishPlanned(Committer& c, bool many) {
  if (c.Pending.empty()) return;
  if (many) {
    // A window's records and nodes fill a few large pages of fresh memory,
    // which the host clears at the first touch: threads that touch one such
    // page at once each clear it, and all but one throw their work away.
    // The pieces are shared out in runs of kLeastFill records or more.
    std::vector<size_t>& groups = c.Groups;
    groups.clear();
    size_t inGroup = 0;
    for (size_t i = 0; i < c.Pending.size(); ++i) {
      if (i == 0 || inGroup >= kLeastFill) {
        groups.push_back(i);
        inGroup = 0;
      }
      inGroup += c.Pending[i].Accepted;
    }
    groups.push_back(c.Pending.size());
    platform::RunParallel(static_cast<int>(groups.size() - 1), [&c, &groups](int g) {
      const platform::StageScope stage(platform::Stage::Place);
      for (size_t i = groups[static_cast<size_t>(g)]; i < groups[static_cast<size_t>(g) + 1]; ++i) {
        Fill(c, c.Pending[i]);
      }
    });
  } else {
    const platform::StageScope stage(platform::Stage::Place);
    for (const Planned& job : c.Pending) Fill(c, job);
  }
  c.Pending.clear();
  if (!c.Plans.empty()) c.Tree.LinkAppends(c.Plans.data(), c.Plans.size());
  c.Plans.clear();
}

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
    uint8_t* const levels = c.Levels.get() + (piece.Calls - c.CallBase);
    for (size_t at = 0; at < piece.Accepted; at += OrderedTree::kMostPlanned) {
      const size_t count = std::min(piece.Accepted - at, OrderedTree::kMostPlanned);
      // The place of the last record is known before it is written.
      c.Plans.push_back(
          c.Tree.PlanAppends(count, levels + at, records + piece.Accepted - 1, piece.Last));
      ++job.PlanCount;
    }
  }
  c.Pending.push_back(job);
  return true;
}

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

// Reads the complete lines [begin, end) of the window in pieces over the
// threads, and takes their calls in order, each piece as soon as it is read.
// Meanwhile another thread does next, when given (the reading of the next
// window).
void ReadLines(const ParseContext& context, Committer& commit, std::vector<Piece>& pieces,
               ParsedCall* calls, size_t callRoom, size_t begin, size_t end,
               const std::function<void()>* next) {
  if (begin >= end) {
    if (next != nullptr) (*next)();
    return;
  }
  size_t ends[kMostPieces];
  const size_t count =
      platform::CutIntoRuns(context.Data, begin, end, std::min(pieces.size(), kMostPieces), ends);
  const size_t length = end - begin;
  size_t at = begin;
  size_t used = 0;
  for (size_t i = 0; i < count; ++i) {
    Piece& piece = pieces[i];
    piece.Begin = at;
    piece.End = ends[i];
    at = ends[i];
    // Calls for the piece's share of the room, one at least; a piece that
    // needs more is read on after its calls are taken.
    piece.Calls = calls + used;
    piece.Capacity = 1 + (callRoom - count) * (piece.End - piece.Begin) / length;
    used += piece.Capacity;
  }
  commit.End = end;
  const size_t tasks = count + (next != nullptr ? 1 : 0);
  platform::RunInOrder(
      static_cast<int>(tasks), static_cast<int>(tasks),
      [&](int i) {
        if (static_cast<size_t>(i) == count) return (*next)();
        Piece& piece = pieces[static_cast<size_t>(i)];
        ParsePiece(context, piece, piece.Begin);
      },
      [&](int i) {
        if (static_cast<size_t>(i) == count) return;
        Piece& piece = pieces[static_cast<size_t>(i)];
        Commit(commit, piece);
        while (piece.Stopped < piece.End) {
          // The piece's calls are read anew where they were.
          FinishPlanned(commit, false);
          ParsePiece(context, piece, piece.Stopped);
          Commit(commit, piece);
        }
      });
  // The window's calls are read anew in the next one.
  FinishPlanned(commit, true);
}

}  // namespace

LogFigures ScanCostLog(const std::string& givenName, uint8_t tag, const ScanFilter& filter,
                       CostTree& tree, CostRuns* runs) {
  const std::string name = Cut(givenName, kMaxPath);
  Sums totals{0, 0, 0, 0, 0};
  platform::EnterStage(platform::Stage::Open);

  platform::ConsoleWriteLine("\xFE Scanning Logfile (" + ProperCase(name) + ")");
  platform::TextFile file;
  OpenCostLog(name, givenName, file);

  // TZ cannot change while one file is read, so it is read once per file;
  // the same holds for the patterns of the address list.
  const int8_t offset = TimeZoneOffset();
  const AkaPatternList patterns =
      filter.AllAkas ? AkaPatternList{} : PrepareAkaList(filter.AkaList);
  // Two windows: the lines of one are read while the next is filled.
  const uint64_t size = platform::FileSizeNow(file);
  CostRuns::Spare* const spares = runs != nullptr ? runs->Spares : nullptr;
  platform::TextWindow windows[2];
  OpenWindow(windows[0], size, spares);
  // A window is cut into the same pieces at every thread count, as many as
  // the most threads take: the scan then takes the same memory on one
  // thread as on many.
  std::vector<Piece> pieces(kMostPieces);
  size_t callBytes = (windows[0].Room / kBytesPerCall + kMostPieces) * sizeof(ParsedCall);
  std::unique_ptr<char[]> callStore = TakeBuffer(spares != nullptr ? spares + 2 : nullptr, callBytes);
  // Parsed calls are plain data, made in this storage as they are written.
  auto* const calls = reinterpret_cast<ParsedCall*>(callStore.get());
  const size_t callRoom = callBytes / sizeof(ParsedCall);
  ParseContext context{windows[0].Data.get(), offset, &filter, &patterns, tag};
  Committer commit{filter, tree, runs, totals, windows[0].Data.get(), 0, offset};
  commit.CallBase = calls;
  if (runs == nullptr) commit.Levels.reset(new uint8_t[callRoom]);
  if (runs != nullptr && !runs->Exact) {
    // Room for a call in every shortest line, where the memory is not
    // scarce: the run never moves, and the room its calls do not take is
    // never touched.
    CostRuns::Run& run = runs->Files.emplace_back();
    run.Capacity = static_cast<size_t>(std::min<uint64_t>(
        size / kBytesPerCall, static_cast<uint64_t>(platform::LargestFreeBlock()) / 256));
    run.Room.reset(new CostRuns::Entry[run.Capacity]);
  }

  bool firstLine = true;
  bool hadFirstLine = false;
  size_t current = 0;
  platform::ReadWindow(file, nullptr, windows[0]);
  for (;;) {
    platform::TextWindow& window = windows[current];
    platform::TextWindow& next = windows[1 - current];
    const size_t end = window.Lines;
    size_t begin = 0;
    const bool read = !firstLine || end > 0 || window.AtEnd;
    if (firstLine && read) {
      // The first line of a file is never a call line.
      const size_t length = platform::TakeLine(window.Data.get(), begin, end);
      firstLine = false;
      hadFirstLine = begin > 0;
      // A scan of all tasks may read one log many times: it is named once.
      const bool noted = runs != nullptr && std::find(runs->FirstLinesNoted.begin(),
                                                      runs->FirstLinesNoted.end(),
                                                      name) != runs->FirstLinesNoted.end();
      if (!noted &&
          NoteCallAsFirstLine(name, std::string_view(window.Data.get(), std::min(length, kMaxLine))) &&
          runs != nullptr) {
        runs->FirstLinesNoted.push_back(name);
      }
    }
    const bool more = window.Error == 0 && !window.AtEnd;
    if (more && !next.Data) OpenWindow(next, size, spares != nullptr ? spares + 1 : nullptr);
    const std::function<void()> fill = [&] {
      if (more) platform::ReadWindow(file, &window, next);
    };
    if (read) {
      context.Data = window.Data.get();
      commit.Data = window.Data.get();
      ReadLines(context, commit, pieces, calls, callRoom, begin, end, more ? &fill : nullptr);
    } else {
      fill();
    }
    if (window.Error != 0) platform::StopOnFile(window.Error, "cannot read", file.HostPath);
    if (!more) break;
    current = 1 - current;
  }
  platform::CloseFile(file);
  if (spares != nullptr) {
    GiveBack(spares, windows[0].Data, windows[0].Room);
    GiveBack(spares + 1, windows[1].Data, windows[1].Room);
    GiveBack(spares + 2, callStore, callBytes);
  }
  if (commit.DateChecks > kFewDateChecks) {
    platform::Note(name + ": " + IntToStr(commit.DateChecks) +
                   " call lines whose date and time read back otherwise (the lines ending in "
                   "\"UnixDate UNIT\"); the mailer writes dd.mm.yy hh:mm:ss, two digits each, "
                   "of 1970 to 2037");
  }

  if (filter.Debug) WriteFileSummary(totals);
  return LogFigures{name, file.HostPath.empty() ? std::string() : platform::ShownPath(file.HostPath),
                    tag, commit.Lines + (hadFirstLine ? 1 : 0),
                    commit.Taken, commit.DateChecks, std::move(commit.DateChecked)};
}

}  // namespace tvx
