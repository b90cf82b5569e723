#include "driver/driver.h"

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "costlog/aka.h"
#include "costlog/alltasks.h"
#include "costlog/scanner.h"
#include "driver/hostenv.h"
#include "driver/options.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/startup.h"
#include "report/outputs.h"
#include "report/report.h"
#include "support/text.h"

namespace tvx {

namespace {

// Version text; its last character is code page 437 byte 226.
const std::string kVersion = "v" TVX_VERSION "\xE2";
constexpr uint8_t kPrivateTag = 255;

CostTree* MakeTree() {
  void* block = platform::Allocate(sizeof(CostTree));
  return new (block) CostTree();
}

void DisposeTree(CostTree* tree) {
  tree->~CostTree();
  platform::Release(tree, sizeof(CostTree));
}

// Disposes of the tree also when a stop unwinds the run (under a test's exit
// hook); the program's own end never returns through here.
struct TreeDisposer {
  void operator()(CostTree* tree) const { DisposeTree(tree); }
};
using TreeHolder = std::unique_ptr<CostTree, TreeDisposer>;

ScanFilter FilterOf(const RunOptions& options) {
  return ScanFilter{options.DateFrom,  options.DateTo,           options.AkaList,
                    options.AllAkas,   options.ChangeZeroMinutes, options.Debug};
}

RunAsked AskedOf(const RunOptions& options) {
  RunAsked asked;
  asked.Program = "tvxcost " TVX_VERSION;
  asked.DateFrom = options.DateFrom;
  asked.DateTo = options.DateTo;
  asked.AllAddresses = options.AllAkas;
  if (!options.AllAkas) asked.Addresses = PrepareAkaList(options.AkaList).Patterns;
  asked.Task = options.Task;
  if (options.PrivateLogName.size() > 1) {
    asked.Scope = RunAsked::Scan::kPrivate;
    asked.PrivateLog = options.PrivateLogName;
  } else if (options.ScanAll) {
    asked.Scope = RunAsked::Scan::kAllTasks;
  }
  asked.ZeroMinutesStay = !options.ChangeZeroMinutes;
  return asked;
}

// Whether an output goes to standard output, by "-" or another name of it.
bool AnyOnStandardOutput(const LongOptions& longOptions) {
  for (const std::string& name : {ParamValue("-L"), longOptions.SummaryName, longOptions.CsvName,
                                  longOptions.JsonName, longOptions.HtmlName}) {
    if (!name.empty() && platform::IsStandardOutput(name)) return true;
  }
  return false;
}

// The logs that the scan is going to read, as it opens them, so that the
// check of the outputs knows them before any is read.
void PlanScan(const RunOptions& options) {
  std::vector<std::string> names;
  if (options.PrivateLogName.size() > 1) {
    names.push_back(options.PrivateLogName);
  } else if (options.ScanAll && !Config().CostLogFile.empty()) {
    names = AllTaskLogNames(Config().CostLogFile, ExpandPathTemplate);
  } else {
    names.push_back(ExpandPathTemplate(Config().CostLogFile, options.Task));
  }
  for (const std::string& name : names) platform::PlanToRead(Cut(name, platform::kMaxPath));
}

void WriteBanner(int32_t freeAtStart) {
  platform::SetTextColor(platform::kCyan);
  platform::ConsoleWriteLine();
  platform::ConsoleWriteLine("\xFE Tarvex Cost-Calculator " + kVersion);
  platform::ConsoleWriteLine("\xFE Free software by the tvxcost developers");
  platform::ConsoleWriteLine("\xFE Running under " + HostEnvironmentText());
  platform::ConsoleWriteLine("\xFE " + IntToStr(freeAtStart / 1024) + "K Memory Available");
  platform::ConsoleWriteLine();
  platform::SetTextColor(platform::kLightGrey);
}

// Reads the private log, every task's or the current task's into tree.
std::vector<LogFigures> ScanLogs(const RunOptions& options, TreeHolder& tree) {
  const ScanFilter filter = FilterOf(options);
  const bool privateLog = options.PrivateLogName.size() > 1;
  if (!privateLog && Config().CostLogFile.empty()) {
    platform::Note("the configuration " + ConfigFileName() +
                   " has no COSTLOGFILE line, so it names no cost log (such as COSTLOGFILE "
                   "C:\\NET\\COST$T.LOG)");
  }
  std::vector<LogFigures> logs;
  if (privateLog) {
    if (FileExists(options.PrivateLogName)) {
      logs.push_back(ScanCostLog(options.PrivateLogName, kPrivateTag, filter, *tree));
    } else {
      NoteCutName(options.PrivateLogName, kMaxArgName, "was not found");
      platform::ConsoleWriteLine("! Privat CostLog not found (" + options.PrivateLogName + ")");
      platform::ConsoleWriteLine();
      tree.reset();
      platform::Exit(platform::kFileNotFound);
    }
    // Without a template there is nothing to scan for any task: the run
    // stops as the current task's scan of the empty name does.
  } else if (options.ScanAll && !Config().CostLogFile.empty()) {
    logs = ScanAllTasks(Config().CostLogFile, ExpandPathTemplate, filter, *tree);
  } else {
    logs.push_back(ScanCostLog(ExpandPathTemplate(Config().CostLogFile, options.Task),
                               options.Task, filter, *tree));
  }
  return logs;
}

// The files of a run's outputs while they are written.
struct OpenOutputs {
  CostReportFile Report;
  CsvOutputFile Csv;
  JsonOutputFile Json;
  std::unique_ptr<platform::OutFile> Summary, Html;
  std::unique_ptr<CallTables> Tables;
};

// Writes every output the run asks for; every one is made before the walk
// and put in place after it, so that a failure of any leaves each earlier
// file as it was. Gives the tables, for a summary on standard output.
std::unique_ptr<CallTables> WriteOutputs(const RunOptions& options,
                                         const LongOptions& longOptions, const RunAsked& asked,
                                         const std::vector<LogFigures>& logs, CostTree& tree) {
  OpenOutputs out;
  if (!options.OutLogName.empty()) out.Report = OpenCostReport(options.OutLogName);
  if (!longOptions.CsvName.empty()) out.Csv = OpenCsvOutput(longOptions.CsvName);
  if (!longOptions.JsonName.empty()) {
    out.Json = OpenJsonOutput(longOptions.JsonName, asked, logs);
  }
  // The summary on standard output comes after the run's own lines.
  if (!longOptions.SummaryName.empty() && longOptions.SummaryName != "-") {
    out.Summary = std::make_unique<platform::OutFile>();
    OpenOutput(longOptions.SummaryName, *out.Summary);
  }
  if (!longOptions.HtmlName.empty()) {
    out.Html = std::make_unique<platform::OutFile>();
    OpenOutput(longOptions.HtmlName, *out.Html);
  }
  if (out.Json || out.Html || !longOptions.SummaryName.empty()) {
    out.Tables = std::make_unique<CallTables>();
  }
  // The tables are gathered beside the lines of the JSON document or the
  // CSV where there are any, else on their own.
  std::vector<CallWriter> writers;
  if (out.Report) writers.push_back(CostReportLines(*out.Report));
  if (out.Json) writers.push_back(JsonCalls(*out.Json, out.Tables.get()));
  if (out.Csv) writers.push_back(CsvLines(*out.Csv, out.Json ? nullptr : out.Tables.get()));
  if (out.Tables && !out.Json && !out.Csv) writers.push_back(out.Tables->Writer());
  WalkCalls(tree, writers);
  // All written out before any is put in place.
  if (out.Report) FinishCostReport(*out.Report);
  if (out.Csv) FinishCsvOutput(*out.Csv);
  if (out.Json) FinishJsonOutput(*out.Json, *out.Tables);
  if (out.Summary) {
    platform::WriteText(*out.Summary, SummaryText(asked, *out.Tables));
    platform::FinishOutFile(*out.Summary);
  }
  if (out.Html) {
    platform::WriteText(*out.Html, HtmlPage(asked, logs, *out.Tables));
    platform::FinishOutFile(*out.Html);
  }
  platform::PutInPlaceTogether();
  return std::move(out.Tables);
}

}  // namespace

int RunProgram() {
  // The long options are answered before the banner.
  const LongOptions longOptions = ReadLongOptions();
  if (longOptions.Help) {
    WriteLongHelp();
    return 0;
  }
  if (longOptions.Version) {
    WriteVersion();
    return 0;
  }
  // An output on standard output takes it for itself: the console's lines
  // go to standard error, so that the output can be piped.
  platform::ConsoleOnStandardError(AnyOnStandardOutput(longOptions));
  platform::SetConsoleQuiet(longOptions.Quiet);
  StartConfig();
  const int32_t freeAtStart = platform::LargestFreeBlock();
  WriteBanner(freeAtStart);

  RunOptions options;
  ReadStartOptions(options, !longOptions.AnyOutput());
  const bool report = !options.OutLogName.empty();
  LoadMailerConfig(false);

  TreeHolder tree(MakeTree());
  ReadScanOptions(options);
  // The outputs beyond the report are checked before any log is read; the
  // report takes part in the comparison of the names only.
  PlanScan(options);
  if (report) platform::CheckOutput("-L", options.OutLogName, true);
  for (const auto& [option, name] : {std::pair{"--summary", longOptions.SummaryName},
                                     std::pair{"--csv", longOptions.CsvName},
                                     std::pair{"--json", longOptions.JsonName},
                                     std::pair{"--html", longOptions.HtmlName}}) {
    if (!name.empty()) platform::CheckOutput(option, name);
  }
  const std::vector<LogFigures> logs = ScanLogs(options, tree);

  // Writing the report over a file it was made from would lose that file.
  if (report && options.OutLogName != "-" && platform::IsReadThisRun(options.OutLogName)) {
    platform::ConsoleWriteLine("! TvxCost Logfile " + ProperCase(options.OutLogName) +
                               " is a file this run reads, not written");
    platform::ConsoleWriteLine();
    tree.reset();
    platform::Exit(platform::kAccessDenied);
  }

  platform::ConsoleWriteLine();
  if (options.Debug) platform::ConsoleWriteLine("\xFE Tarvex Cost Close");
  if (report) {
    platform::ConsoleWriteLine("\xFE Writing TvxCost Logfile " + ProperCase(options.OutLogName) +
                               " ...");
  }
  const RunAsked asked = AskedOf(options);
  const std::unique_ptr<CallTables> tables =
      WriteOutputs(options, longOptions, asked, logs, *tree);
  const int32_t freeAfterReport = platform::LargestFreeBlock();
  tree.reset();

  platform::ConsoleWriteLine();
  const auto used = static_cast<int32_t>(static_cast<uint32_t>(freeAtStart) -
                                         static_cast<uint32_t>(freeAfterReport));
  platform::ConsoleWriteLine("\xFE Used " + IntToStr(used) + " bytes, " +
                             IntToStr(platform::LargestFreeBlock()) + " bytes memory remaining");
  if (longOptions.SummaryName == "-") {
    platform::OutFile out;
    platform::CreateStandardOutput(out);
    platform::WriteText(out, SummaryText(asked, *tables));
    platform::CloseOutFile(out);
  }
  return 0;
}

}  // namespace tvx
