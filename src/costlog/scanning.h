// Shared between the scanner's own sources: the opening of a log with its
// wait, the reading of a piece of lines into calls, the taking of the calls
// in order, and the merge of logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "costlog/aka.h"
#include "costlog/costrecord.h"
#include "costlog/scanner.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "platform/lines.h"
#include "platform/memory.h"
#include "support/tree.h"
#include "unixdate/unixdate.h"

namespace tvx::scan {

// Opens the log, waiting while the mailer holds it; ends the program when it
// cannot be had. givenName is the name before its cut.
void OpenCostLog(const std::string& name, const std::string& givenName, platform::TextFile& file);

// Records are made in counted runs, one or many at a time; they stay to the
// end of the run, and one given back (a rejected call, a second already in
// the tree) gives back its count alone.
inline CostRecord* NewRecord() {
  return new (platform::AllocateRun(sizeof(CostRecord))) CostRecord{};
}
inline void DiscardRecord() { platform::ReleaseRun(sizeof(CostRecord)); }

// Whether the date and time words read back as themselves, unless they
// plainly do: a plain date and time of 1970 to 2037 always does; any other
// pair is converted back and compared. shown receives the text read back.
bool DateTextDiffers(std::string_view dateText, std::string_view timeText, int8_t offset,
                     UnixTime timestamp, char* shown, size_t& shownLength);

// Writes the date-check line when the date and time words were misread.
void CheckDateText(std::string_view dateWord, std::string_view timeWord, int8_t offset,
                   UnixTime timestamp);

using platform::kMaxLine;

// A call line as read from its words: the record, and where the line lies
// in the window with what is to be done with it.
struct ParsedCall {
  CostRecord Record;
  uint32_t Where;
};
constexpr uint32_t kAccepted = 1u << 31;   // passes the date and address filters
constexpr uint32_t kDateCheck = 1u << 30;  // the date check has a line to write
constexpr uint32_t kOffsetMask = kDateCheck - 1;

// What the reading of the lines needs, the same for every piece.
struct ParseContext {
  const char* Data;
  int8_t Offset;
  const ScanFilter* Filter;
  uint8_t Tag;
};

struct Piece {
  size_t Begin = 0;
  size_t End = 0;
  size_t Stopped = 0;  // where the reading stopped: End, or where Calls were full
  ParsedCall* Calls = nullptr;
  size_t Capacity = 0;
  size_t Count = 0;
  size_t Accepted = 0;
  size_t Lines = 0;  // read by the last reading
  // Of the calls read: how many have a date-check line, the sums of those
  // accepted, and whether the times of those rise strictly, from First to
  // Last.
  size_t DateChecks = 0;
  Sums Totals{0, 0, 0, 0, 0};
  bool Rising = true;
  UnixTime First = 0;
  UnixTime Last = 0;
};

// Reads the lines of piece from from on into its calls, until its end or
// until the calls are full. Touches nothing but the piece.
void ParsePiece(const ParseContext& context, Piece& piece, size_t from);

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
  // Those of the window before, written by tasks of this window's batch
  // (their calls in the other room), joined to the tree after it; with
  // what it appended, for the outputs.
  std::vector<Planned> Deferred{};
  std::vector<OrderedTree::AppendPlan> DeferredPlans{};
  std::vector<size_t> DeferredGroups{};
  std::vector<WindowCalls::Block> DeferredAppended{};
  bool DeferredAll = true;
  OrderedTreeNode* DeferredLast = nullptr;
  // The blocks of records that the window's planned pieces appended, and
  // whether they are all it placed in the tree.
  std::vector<WindowCalls::Block> Appended{};
  bool AppendedAll = true;
  std::vector<size_t> Groups{};  // where each thread's share of Pending begins
  std::vector<OrderedTree::AppendPlan> Plans{};
  const ParsedCall* CallBase = nullptr;
  uint8_t* Levels = nullptr;  // of the room CallBase begins
};

// Writes every piece planned, over the threads when many is set, and joins
// their nodes to the tree: before anything reads the tree or the runs, or
// the calls of the pieces are read anew. The pieces deferred must be
// written by then.
void FinishPlanned(Committer& c, bool many);
// Leaves the pieces planned to the next window's batch: the count of its
// tasks, each writing a share of them (WriteDeferred); JoinDeferred joins
// them to the tree once all are done.
int DeferPlanned(Committer& c);
void WriteDeferred(const Committer& c, int task);
void JoinDeferred(Committer& c);
// Takes the calls of a piece just read, after those of the pieces before.
void Commit(Committer& c, const Piece& piece);

// Places the runs' records in the tree, merged by time.
void PlaceRuns(CostRuns& runs, CostTree& tree);

}  // namespace tvx::scan
