// Inside the outputs: each kind's Output, the walk that hands them the
// calls, the tables gathered in it and the texts the kinds share. Each file
// is made beside its name and put in place when complete, or goes to
// standard output ("-").
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "costlog/costrecord.h"
#include "costlog/scanner.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "report/report.h"
#include "support/numbers.h"
#include "unixdate/unixdate.h"

namespace tvx {

// A taker of the walk's batches.
using CallWriter = std::function<void(CallBatch calls)>;
// Walks the tree in time order and hands its calls to each writer in
// batches, to the writers in their order.
void WalkCalls(CostTree& tree, const std::vector<CallWriter>& writers);

// A format and where it writes, for the walk.
struct FormatAt {
  const OutputFormat* Format;
  OutputSink* Sink;
};
// The tables that the formats need, for the walk (nullptr: none).
std::unique_ptr<CallTables> TablesFor(const std::vector<FormatAt>& formats, const RunAsked& asked);
// The writers of the formats' Calls steps, to hand the calls to in batches;
// the tables' parts are gathered beside the lines of the first of them, or
// on their own where none has lines.
std::vector<CallWriter> WritersFor(const std::vector<FormatAt>& formats, CallTables* tables);
// Hands the tree's calls to each format's Calls step in one walk; the
// tables' parts are gathered beside the lines of the first of them, or on
// their own where none has lines.
void HandCalls(const std::vector<FormatAt>& formats, CallTables* tables, CostTree& tree);

// The outputs written while the logs are read (report.h).
struct StreamedOutputs {
  struct File {
    AskedOutput* Output = nullptr;
    OutputFormat Format;  // a fresh one of its kind, its state the stream's
    platform::OutFile Out;
    OutputSink Sink;
  };
  CostTree* Tree = nullptr;
  std::vector<std::unique_ptr<File>> Files;
  std::unique_ptr<CallTables> Tables;  // for every output, gathered as the calls pass
  // Whether every call so far went after all before it; the last handed on.
  bool InOrder = true;
  OrderedTreeNode* Last = nullptr;
  std::vector<const CostRecord*> Batch;
  // Destroyed first: the files outlive what writes them.
  std::optional<platform::BackgroundJob> Writing;
};
// Once the scan is over: whether what the stream wrote holds, every call
// of the tree handed on; its writes from then on stop the run as any
// output's.
bool StreamHolds(StreamedOutputs& stream);
// The stream's file of an output, or nullptr.
StreamedOutputs::File* StreamedFile(StreamedOutputs& stream, const AskedOutput& out);

// Sums of calls without a wrap.
struct ExactSums {
  int64_t Calls = 0;
  int64_t Minutes = 0;
  int64_t Cost = 0;  // hundredths
  int64_t KbIn = 0;
  int64_t KbOut = 0;
  void Add(const CostRecord& call) {
    ++Calls;
    Minutes += call.Minutes;
    Cost += call.Cost;
    KbIn += call.KbIn;
    KbOut += call.KbOut;
  }
  void Add(const ExactSums& more) {
    Calls += more.Calls;
    Minutes += more.Minutes;
    Cost += more.Cost;
    KbIn += more.KbIn;
    KbOut += more.KbOut;
  }
};

// One row of a table: its key as text (1994-03, 1994, 2:2454, 2:2454/101,
// 3 or PVT) and its sums.
struct TableRow {
  std::string Key;
  ExactSums Sums;
};

// The nodes shown one by one in the table by node; the rest are one row.
constexpr size_t kTopNodes = 20;
// The systems that the page names for each month.
constexpr size_t kMonthSystems = 3;

// The totals of the calls by month, year, net, node and task, gathered as
// the batches pass, over the threads: their memory grows with the months
// and addresses (once for each thread), not with the calls. The sums are
// the same at every thread count.
class CallTables {
 public:
  // The calls' local times at the TZ offset of now; the months begin with
  // periodStart (1 to 28), as a phone bill's.
  explicit CallTables(int periodStart = 1);
  ~CallTables();
  CallTables(const CallTables&) = delete;
  CallTables& operator=(const CallTables&) = delete;

  // The writer of the walk that gathers them.
  CallWriter Writer();
  void Add(CallBatch calls);
  // The same in parts that may run at once, beside other work on the batch:
  // part k of the batch into part k, for k below Parts(), after Forget()
  // has dropped what was merged of the batches before.
  int Parts() const { return static_cast<int>(parts_.size()); }
  void Forget();
  void AddPart(CallBatch calls, int k);

  const ExactSums& Totals() const;
  // The times of the earliest and the latest call, where Totals() counts
  // any.
  UnixTime FirstCall() const;
  UnixTime LastCall() const;
  std::vector<TableRow> ByMonth() const;
  std::vector<TableRow> ByYear() const;
  std::vector<TableRow> ByNet() const;
  // The most costly nodes, at most kTopNodes (the higher cost first, then
  // more calls, then the lower address); rest gets the others, restNodes
  // their number.
  std::vector<TableRow> ByNode(ExactSums& rest, int64_t& restNodes) const;
  // In the order of the tasks, PVT last.
  std::vector<TableRow> ByTask() const;
  // The months from the first to the last with calls, every month between
  // them with its sums (none: zero).
  std::vector<TableRow> MonthSpan() const;
  // The months that hold calls, each with its first and last day, in their
  // order.
  struct Period {
    std::string Key;  // as ByMonth has it
    int64_t FirstDay = 0;
    int64_t LastDay = 0;
    ExactSums Sums;
  };
  std::vector<Period> Periods() const;
  int PeriodStart() const { return periodStart_; }
  // The most costly days (yyyy-mm-dd), at most most: the higher cost first,
  // then more calls, then the earlier day.
  std::vector<TableRow> TopDays(size_t most) const;
  // The calls by the hour of the week: Monday 0:00 to 1:00 first, Sunday
  // 23:00 to 24:00 last, by the local times as logged.
  const std::array<ExactSums, 7 * 24>& WeekHours() const;
  // The most costly nodes of each month too, at most most of them, for
  // the months' systems: asked for before the first batch.
  void GatherMonthNodes(size_t most);
  // Of each month (its key as ByMonth has it), its most costly nodes in
  // the order of ByNode; after the last batch.
  std::map<std::string, std::vector<TableRow>> TopNodesByMonth() const;

  struct Part;  // what one thread gathers
  struct Merged;

 private:
  const Merged& All() const;
  int8_t offset_ = 0;
  int periodStart_ = 1;
  std::vector<std::unique_ptr<Part>> parts_;
  mutable std::unique_ptr<Merged> merged_;
};

// The month under way: today lies in the last month that holds calls, and
// the range asked does not end before today. What it cost so far, and what
// it comes to by its end at that rate (the cost so far for each day gone,
// today counted).
struct MonthUnderWay {
  bool Is = false;
  CallTables::Period Month;
  int64_t Days = 0;      // of the month
  int64_t DaysGone = 0;  // of them, today counted
  int64_t Estimate = 0;  // hundredths
};
MonthUnderWay UnderWayOf(const RunAsked& asked, const CallTables& tables);

// A budget's verdict: the month it judges (the one under way, else the last
// that holds calls) and by how much it, or its estimate, goes over.
struct BudgetVerdict {
  bool Judged = false;  // a budget is asked and some month holds calls
  bool UnderWay = false;
  CallTables::Period Month;
  int64_t Over = 0;          // hundredths over the budget; 0 or less: within it
  int64_t EstimateOver = 0;  // the same of the estimate, while under way
};
BudgetVerdict JudgeBudget(const RunAsked& asked, const CallTables& tables);
// A month's span in words: "1995-01-14 to 1995-02-13".
std::string SpanText(const CallTables::Period& month);
// Hundredths against the budget: "left 12.34", "over 5.00".
std::string AgainstBudget(int64_t budget, int64_t cost);

// What the summary and the page write under a month's row: its span where
// the months begin on another day than the 1st, and where a budget is
// asked what it left or went over by ("1995-01-14 to 1995-02-13; budget
// 50.00, left 12.34"); empty where there is nothing to say.
std::string MonthNote(const RunAsked& asked, const CallTables::Period& month);
// The month under way in a sentence: its span, the cost so far in the days
// gone, the estimate by its end and, with a budget, how that stands; empty
// where no month is under way.
std::string UnderWayText(const RunAsked& asked, const CallTables& tables);
// The days of the week from Monday, and an hour of the day: "09:00-10:00".
inline constexpr const char* kWeekdays[7] = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                            "Friday", "Saturday", "Sunday"};
std::string HourText(int hour);
// The days shown one by one in the table of the most costly days.
constexpr size_t kTopDays = 10;

// Texts the outputs share.
// A local date as ISO 8601, yyyy-mm-dd.
std::string IsoDate(int8_t offset, UnixTime t);
// The range and filters of the run in a line of words.
std::string AskedText(const RunAsked& asked);
// A node's system and where it is, as the summary and the page name it:
// "Point Of Presence, Town"; the one alone where the other is empty.
std::string SystemAndPlace(const NodeEntry& entry);
// A host path as the answers write it: as it is where it is valid UTF-8;
// else each byte that is no part of a UTF-8 character as %XX and every
// "%" as %25, as file: URIs write them.
std::string HostPathText(const std::string& path);
// A text cut into lines of at most width characters at its blanks (a word
// longer than a line at the line's end); the lines after the first begin
// with indent blanks.
std::vector<std::string> WrappedLines(const std::string& text, size_t width, size_t indent);


// The summary's tables as fixed-width text, the host's line ends; the
// nodes' systems under them where names holds a nodelist.
std::string SummaryText(const RunAsked& asked, const CallTables& tables,
                        const Nodelist* names = nullptr);

// The page: the range and filters, the chart of cost per month, the tables
// and the logs read, as one HTML file that needs nothing from elsewhere.
std::string HtmlPage(const RunAsked& asked, const std::vector<LogFigures>& logs,
                     const CallTables& tables, const Nodelist* names = nullptr);

}  // namespace tvx
