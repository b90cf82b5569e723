// The outputs of a run's calls: the fixed-column cost report and the
// answers beyond it (the summary, the CSV, the JSON document and the page).
// Each kind is one file behind the same steps (Output); one walk over the
// ordered calls hands the calls to all of them in time order.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "costlog/costrecord.h"
#include "costlog/scanner.h"
#include "nodelist/nodelist.h"
#include "unixdate/unixdate.h"

namespace tvx {

// The outputs the command line asks for, each a file name: empty when not
// asked for, "-" for standard output.
struct OutputsAsked {
  std::string Report;  // -L
  std::string Summary;
  std::string Csv;
  std::string Json;
  std::string Html;
};

// What the run was asked for, as the outputs show it.
struct RunAsked {
  std::string Program;  // the program and its version, for the record
  UnixTime DateFrom = 0;
  UnixTime DateTo = 0;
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

// One output of the run: its kind's steps over a state of its own, taken
// in this order. A step that a kind does not need is left empty.
struct Output {
  std::string Option;  // as the command line names it: -L, --csv, ...
  std::string Name;    // the file; "-" for standard output
  bool NeedsTables = false;
  bool NeedsMonthNodes = false;  // the tables' months with their most costly nodes
  // Before the first log is read.
  std::function<void()> Check;
  // Once the scan is over: makes the file and writes what comes before the
  // calls.
  std::function<void(const RunFacts& facts)> Open;
  // The calls in time order, batch by batch; where tables is given, its
  // parts are gathered beside the lines (CallTables::AddPart).
  std::function<void(CallBatch calls, CallTables* tables)> Calls;
  bool GathersTables = false;  // Calls takes the tables' parts beside its lines
  // The end: the totals and tables are written and the file is complete
  // beside its name.
  std::function<void(const RunFacts& facts, const CallTables* tables)> Finish;
  // Puts the file in place, with the others.
  std::function<void()> PutInPlace;
  // After the run's own console lines: an answer on standard output that
  // comes after them.
  std::function<void()> AfterRun;
};
using Outputs = std::vector<Output>;

// The outputs asked for, in the order they are made and put in place: the
// report, the CSV, the JSON document, the summary and the page.
Outputs MakeOutputs(const OutputsAsked& asked);

// Each output's check before the scan.
void CheckOutputs(Outputs& outputs);

// After the scan: the report is not written over a file that the run read
// (a console line says so).
void RefuseLostFiles(const Outputs& outputs);

// Every output of the tree's calls: each made, the calls handed to all in
// one walk, each finished, and then all put in place, so that a failure of
// any leaves every earlier file as it was. Returns when all are closed.
void WriteCostReport(Outputs& outputs, const RunFacts& facts, CostTree& tree);

// The outputs' steps after the run's own console lines.
void WriteAfterRun(Outputs& outputs);

}  // namespace tvx
