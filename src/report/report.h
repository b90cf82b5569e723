// The outputs of a run's calls: the fixed-column cost report and the
// answers beyond it (the summary, the CSV, the JSON document and the page).
// A kind of output is its format alone (OutputFormat): it writes bytes to
// the sink it is handed, in steps that default to nothing. One place makes,
// finishes and renames into place the files of every output; one walk over
// the ordered calls hands the calls to all of them in time order.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "costlog/costrecord.h"
#include "costlog/scanner.h"
#include "nodelist/nodelist.h"
#include "unixdate/unixdate.h"

namespace tvx {

namespace platform {
struct OutFile;
}  // namespace platform

// What the run was asked for, as the outputs show it.
struct RunAsked {
  std::string Program;  // the program and its version, for the record
  UnixTime DateFrom = 0;
  UnixTime DateTo = 0;
  bool RangeGiven = false;  // -DF or -DT
  bool DateToGiven = false;  // -DT
  int PeriodStart = 1;  // the day the months begin with, 1 to 28
  bool HaveBudget = false;
  int64_t Budget = 0;  // a month's, in hundredths
  // Today, the host's local date; a year of 0 where the host cannot tell.
  int TodayYear = 0;
  int TodayMonth = 0;
  int TodayDay = 0;
  bool AllAddresses = true;
  std::vector<std::string> Addresses;  // the -A patterns
  enum class Scan { kTask, kAllTasks, kPrivate } Scope = Scan::kTask;
  uint8_t Task = 1;
  std::string PrivateLog;
  bool ZeroMinutesStay = false;  // -CHNO
};

// What the outputs are handed once the scan is over.
struct RunFacts {
  const RunAsked& Asked;
  const std::vector<LogFigures>& Logs;
  // The systems of the network's nodelist, where one was read.
  const Nodelist* Names = nullptr;
};

// Calls in report order, some at a time.
using CallBatch = std::span<const CostRecord* const>;

// The totals by month, year, net, node and task (outputs.h).
class CallTables;

// Where an output's bytes go: a created file (standard output among them),
// or memory.
struct OutputSink {
  platform::OutFile* File = nullptr;
  std::string* Memory = nullptr;
};
void SinkWrite(OutputSink& sink, const char* bytes, size_t length);
void SinkWrite(OutputSink& sink, std::string_view text);
// Room on the disk for bytes more, where the sink is a file that takes it.
void SinkReserve(OutputSink& sink, uint64_t bytes);

// What a kind takes from the walk beyond the calls; each takes what the one
// before it does.
enum class TablesNeeded : uint8_t {
  kNone,
  kTables,      // the totals by month, year, net, node and task
  kMonthNodes,  // those, and each month's most costly nodes
};

// A kind of output: its format. A step left empty writes nothing.
struct OutputFormat {
  TablesNeeded Needs = TablesNeeded::kNone;
  // The report: before the scan only its name is compared with the others';
  // its own faults show when it is made, where its console lines put them.
  bool NameCheckedOnly = false;
  // On standard output ("-"), written after the run's own console lines.
  bool AfterTheRun = false;
  // A check of the calls that writes no file (its name is empty).
  bool WritesNoFile = false;
  // After the scan, before anything is made: the output's name.
  std::function<void(const std::string& name)> AfterScan;
  // What comes before the calls.
  std::function<void(OutputSink& sink, const RunFacts& facts)> Before;
  // The calls in time order, batch by batch; where tables is given, its
  // parts are gathered beside the lines (CallTables::AddPart).
  std::function<void(OutputSink& sink, CallBatch calls, CallTables* tables)> Calls;
  // The same in two steps, for a kind whose Before needs nothing of the
  // scan, so that its calls may be written while the logs are read: the
  // lines of a batch built over the threads on the calling thread, then
  // put into the sink on any thread, before the next batch is built.
  std::function<void(CallBatch calls, CallTables* tables)> Build;
  std::function<void(OutputSink& sink)> Put;
  // The end: the totals and tables, where the kind needs them.
  std::function<void(OutputSink& sink, const RunFacts& facts, const CallTables* tables)> After;
  // Once its file is complete: what the user should hear of what it holds.
  std::function<void(const std::string& name)> Written;
  // At the end of a run that went well: 0, or the exit status of a check
  // that failed, after a line on standard error that says why.
  std::function<int()> Ending;
};

// The kinds.
OutputFormat ReportFormat();   // the fixed-column cost report
OutputFormat SummaryFormat();  // text tables of the totals
OutputFormat CsvFormat();      // a row per call
OutputFormat JsonFormat();     // the asked, the logs, the calls, the totals and tables
OutputFormat PageFormat();     // one HTML page with a chart
OutputFormat BudgetFormat();   // the check of the month under way against the budget

// An output the run is asked for.
struct AskedOutput {
  std::string Option;  // as the command line names it, for messages
  std::string Name;    // the file; "-" for standard output
  OutputFormat Format;
  std::string Later;   // what waits for the end of the run (AfterTheRun)
  // A fresh format of its kind, for the calls written while the logs are
  // read (nullptr: none is written so).
  OutputFormat (*Make)() = nullptr;
};
using AskedOutputs = std::vector<AskedOutput>;

// Puts the outputs in the order they are made and renamed into place: the
// report first, then those with a line per call (the first of them gathers
// the tables beside its lines), then the others, each in the order given.
void OrderOutputs(AskedOutputs& outputs);

// Before the first log is read: each output's name, and that it can be
// made.
void CheckOutputs(const AskedOutputs& outputs);
// After the scan, before anything is made.
void CheckOutputsAfterScan(const AskedOutputs& outputs);

// The outputs whose calls are written while the logs are read: each a
// regular file made beside its name before the scan, each block of lines
// written once its calls are in the tree after every call before them.
// Where a call goes elsewhere, or a file cannot be had, what was written so
// is dropped and the outputs are written from the tree at the end, as ever.
struct StreamedOutputs;
struct StreamEnd {
  void operator()(StreamedOutputs* stream) const;
};
using Stream = std::unique_ptr<StreamedOutputs, StreamEnd>;
// Before the scan (after CheckOutputs), for a scan into the tree: nullptr
// where no output can be written so.
Stream StartStream(AskedOutputs& outputs, int periodStart, const Nodelist* names, CostTree& tree);
// What the scan hears of each window read into the tree.
WindowTaken StreamTaker(StreamedOutputs& stream);

// Writes every output of the tree's calls: each made, the calls handed to
// all in one walk, each closed, and then all renamed into place together,
// so that a failure of any leaves every earlier file as it was. Returns
// when all are in place. What stream wrote is taken where it holds.
void WriteOutputs(AskedOutputs& outputs, const RunFacts& facts, CostTree& tree,
                  Stream stream = nullptr);

// The outputs that come after the run's own console lines.
void WriteAfterTheRun(AskedOutputs& outputs);
// What the run ends with once everything is written: 0, or the first
// status that a check gives.
int EndingStatus(const AskedOutputs& outputs);

// The report of the tree's calls alone, under the given name.
void WriteCostReport(const std::string& name, CostTree& tree);

// What a format writes of the tree's calls, in memory.
std::string FormatInMemory(const OutputFormat& format, const RunFacts& facts, CostTree& tree);

}  // namespace tvx
