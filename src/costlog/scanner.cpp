// The scan of one log: the file read in windows, each window's lines read
// in pieces over the threads and their calls taken in order, the note of a
// first line that reads as a call, and the log's figures.
#include "costlog/scanner.h"

#include <algorithm>
#include <functional>
#include <memory>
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
platform::WindowData TakeBuffer(CostRuns::Spare* spare, size_t& bytes) {
  if (spare != nullptr && spare->Data && spare->Bytes >= bytes) {
    bytes = spare->Bytes;
    return std::move(spare->Data);
  }
  return platform::NewWindowData(bytes);
}

void GiveBack(CostRuns::Spare* spare, platform::WindowData& data, size_t bytes) {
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

// Reads the complete lines [begin, end) of the window in pieces over the
// threads, and takes their calls in order, each piece as soon as it is read.
// Meanwhile other threads write the deferred pieces of the window before
// (deferred tasks) and do next, when given (the reading of the next
// window).
void ReadLines(const ParseContext& context, Committer& commit, std::vector<Piece>& pieces,
               ParsedCall* calls, size_t callRoom, size_t begin, size_t end,
               const std::function<void()>* next, int deferred) {
  size_t ends[kMostPieces];
  size_t count = 0;
  if (begin < end) {
    count = platform::CutIntoRuns(context.Data, begin, end, std::min(pieces.size(), kMostPieces), ends);
  }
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
  // The deferred tasks come first: they are taken first, and done before
  // any piece is taken in, so that nothing waits for them.
  const auto first = static_cast<size_t>(deferred);
  const size_t tasks = first + count + (next != nullptr ? 1 : 0);
  if (tasks == 0) return;
  platform::RunInOrder(
      static_cast<int>(tasks), static_cast<int>(tasks),
      [&](int task) {
        const auto i = static_cast<size_t>(task);
        if (i < first) return WriteDeferred(commit, task);
        if (i - first == count) return (*next)();
        Piece& piece = pieces[i - first];
        ParsePiece(context, piece, piece.Begin);
      },
      [&](int task) {
        const auto i = static_cast<size_t>(task);
        if (i < first || i - first == count) return;
        Piece& piece = pieces[i - first];
        Commit(commit, piece);
        while (piece.Stopped < piece.End) {
          // The piece's calls are read anew where they were.
          FinishPlanned(commit, false);
          ParsePiece(context, piece, piece.Stopped);
          Commit(commit, piece);
        }
      });
}

}  // namespace

LogFigures ScanCostLog(const std::string& givenName, uint8_t tag, const ScanFilter& filter,
                       CostTree& tree, CostRuns* runs, const WindowTaken* taken) {
  const std::string name = Cut(givenName, kMaxPath);
  Sums totals{0, 0, 0, 0, 0};
  platform::EnterStage(platform::Stage::Open);

  platform::ConsoleWriteLine("\xFE Scanning Logfile (" + ProperCase(name) + ")");
  platform::TextFile file;
  OpenCostLog(name, givenName, file);

  // TZ cannot change while one file is read, so it is read once per file.
  const int8_t offset = TimeZoneOffset();
  // Two windows: the lines of one are read while the next is filled.
  const uint64_t size = platform::FileSizeNow(file);
  CostRuns::Spare* const spares = runs != nullptr ? runs->Spares : nullptr;
  platform::TextWindow windows[2];
  OpenWindow(windows[0], size, spares);
  // A window is cut into the same pieces at every thread count, as many as
  // the most threads take: the scan then takes the same memory on one
  // thread as on many.
  std::vector<Piece> pieces(kMostPieces);
  // Two rooms of parsed calls, a window's each: the records of one are
  // written while the next is read.
  size_t callBytes = (windows[0].Room / kBytesPerCall + kMostPieces) * sizeof(ParsedCall);
  size_t moreBytes = callBytes;
  platform::WindowData callStores[2] = {
      TakeBuffer(spares != nullptr ? spares + 2 : nullptr, callBytes),
      TakeBuffer(spares != nullptr ? spares + 3 : nullptr, moreBytes)};
  // Parsed calls are plain data, made in this storage as they are written.
  ParsedCall* const calls[2] = {reinterpret_cast<ParsedCall*>(callStores[0].get()),
                                reinterpret_cast<ParsedCall*>(callStores[1].get())};
  const size_t callRoom = std::min(callBytes, moreBytes) / sizeof(ParsedCall);
  ParseContext context{windows[0].Data.get(), offset, &filter, tag};
  Committer commit{filter, tree, runs, totals, windows[0].Data.get(), 0, offset};
  std::unique_ptr<uint8_t[]> levels[2];
  if (runs == nullptr) {
    levels[0].reset(new uint8_t[callRoom]);
    levels[1].reset(new uint8_t[callRoom]);
  }
  if (runs != nullptr && !runs->Exact) {
    // Room for a call in every shortest line, where the memory is not
    // scarce: the run never moves, and the room its calls do not take is
    // never touched.
    CostRuns::Run& run = runs->Files.emplace_back();
    run.Capacity = static_cast<size_t>(std::min<uint64_t>(
        size / kBytesPerCall, static_cast<uint64_t>(platform::LargestFreeBlock()) / 256));
    run.Room.reset(new CostRuns::Entry[run.Capacity]);
  }

  // What the outputs hear of a window once its calls are in the tree.
  const auto tell = [&](const std::vector<WindowCalls::Block>& blocks, bool all,
                        OrderedTreeNode* last) {
    if (taken != nullptr && runs == nullptr) (*taken)(WindowCalls{&blocks, all, last});
  };
  int deferred = 0;
  bool told = true;  // the window before, deferred, is told of
  platform::EnterStage(platform::Stage::Between);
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
      commit.CallBase = calls[current];
      commit.Levels = levels[current].get();
      ReadLines(context, commit, pieces, calls[current], callRoom, begin, end,
                more ? &fill : nullptr, deferred);
      JoinDeferred(commit);
      if (!told) tell(commit.DeferredAppended, commit.DeferredAll, commit.DeferredLast);
      told = true;
      if (more) {
        // The window's records are written in the next one's batch.
        deferred = DeferPlanned(commit);
        told = false;
      } else {
        FinishPlanned(commit, true);
        tell(commit.Appended, commit.AppendedAll, tree.Last());
      }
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
    GiveBack(spares + 2, callStores[0], callBytes);
    GiveBack(spares + 3, callStores[1], moreBytes);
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
