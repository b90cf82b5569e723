// The outputs beyond the fixed report: the totals by month, year, net, node
// and task as text tables, the calls as CSV, everything as one JSON
// document, and a page with a chart. Each is a writer of the one walk, or
// reads the totals gathered in it; each file is made beside its name and
// put in place when complete, or goes to standard output ("-").
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "costlog/costrecord.h"
#include "costlog/scanner.h"
#include "platform/files.h"
#include "report/report.h"
#include "unixdate/unixdate.h"

namespace tvx {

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

// The totals of the calls by month, year, net, node and task, gathered as
// the batches pass, over the threads: their memory grows with the months
// and addresses (once for each thread), not with the calls. The sums are
// the same at every thread count.
class CallTables {
 public:
  // The calls' local times at the TZ offset of now.
  CallTables();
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

  struct Part;  // what one thread gathers
  struct Merged;

 private:
  const Merged& All() const;
  int8_t offset_ = 0;
  std::vector<std::unique_ptr<Part>> parts_;
  mutable std::unique_ptr<Merged> merged_;
};

// Texts the outputs share.
// An amount in hundredths as a decimal number with two places and ".":
// -105 is -1.05.
std::string DecimalAmount(int64_t hundredths);
// A local date as ISO 8601, yyyy-mm-dd.
std::string IsoDate(int8_t offset, UnixTime t);
// The range and filters of the run in a line of words.
std::string AskedText(const RunAsked& asked);

// Makes the file of an output, beside its name, or takes standard output
// for "-"; stops the program when it cannot be made.
void OpenOutput(const std::string& name, platform::OutFile& file);

// The summary's tables as fixed-width text, CR LF line ends.
std::string SummaryText(const RunAsked& asked, const CallTables& tables);

// The calls as CSV: a header row, one row per call in report order.
struct CsvOutput;
struct CsvOutputEnd {
  void operator()(CsvOutput* csv) const;
};
using CsvOutputFile = std::unique_ptr<CsvOutput, CsvOutputEnd>;
CsvOutputFile OpenCsvOutput(const std::string& name);
// The tables, when given, are gathered beside the lines.
CallWriter CsvLines(CsvOutput& csv, CallTables* tables = nullptr);
// Writes what is buffered; the close puts the file in place.
void FinishCsvOutput(CsvOutput& csv);
void CloseCsvOutput(CsvOutput& csv);

// The JSON document: what was asked and read at its open, the calls as the
// walk passes, the totals and tables at its close.
struct JsonOutput;
struct JsonOutputEnd {
  void operator()(JsonOutput* json) const;
};
using JsonOutputFile = std::unique_ptr<JsonOutput, JsonOutputEnd>;
JsonOutputFile OpenJsonOutput(const std::string& name, const RunAsked& asked,
                              const std::vector<LogFigures>& logs);
CallWriter JsonCalls(JsonOutput& json, CallTables* tables = nullptr);
// Writes the totals and tables and what is buffered; the close puts the
// file in place.
void FinishJsonOutput(JsonOutput& json, const CallTables& tables);
void CloseJsonOutput(JsonOutput& json);

// The page: the range and filters, the chart of cost per month, the tables
// and the logs read, as one HTML file that needs nothing from elsewhere.
std::string HtmlPage(const RunAsked& asked, const std::vector<LogFigures>& logs,
                     const CallTables& tables);

// One call's CSV row and JSON array, without a line end.
std::string CsvRowText(const CostRecord& call);
std::string JsonCallText(const CostRecord& call);

}  // namespace tvx
