#include "driver/driver.h"

#include <memory>
#include <new>
#include <string>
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

// An output of the run by the option that names it.
struct NamedOutput {
  std::string Option;
  std::string Name;
};

// The outputs beyond the report are never written over a file that the run
// reads, nor two outputs over one file.
void CheckOutputNames(const std::vector<NamedOutput>& outputs) {
  for (const NamedOutput& out : outputs) {
    if (out.Option == "-L" || out.Name == "-") continue;
    if (platform::IsReadThisRun(out.Name)) {
      platform::Note(out.Option + " names " + out.Name +
                     ", a file this run reads: it is not written");
      platform::Stop(platform::kAccessDenied);
    }
  }
  for (size_t i = 0; i < outputs.size(); ++i) {
    for (size_t j = i + 1; j < outputs.size(); ++j) {
      if (!platform::SameOutput(outputs[i].Name, outputs[j].Name)) continue;
      platform::Note(outputs[i].Name == "-"
                         ? outputs[i].Option + " and " + outputs[j].Option +
                               " both write to standard output: give one of them a file"
                         : outputs[j].Option + " names the same file as " + outputs[i].Option +
                               " (" + outputs[j].Name + "): give each output a file of its own");
      platform::Stop(platform::kAccessDenied);
    }
  }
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
  platform::ConsoleOnStandardError(longOptions.AnyToStandardOutput() || ParamValue("-L") == "-");
  platform::SetConsoleQuiet(longOptions.Quiet);
  StartConfig();
  const int32_t freeAtStart = platform::LargestFreeBlock();

  platform::SetTextColor(platform::kCyan);
  platform::ConsoleWriteLine();
  platform::ConsoleWriteLine("\xFE Tarvex Cost-Calculator " + kVersion);
  platform::ConsoleWriteLine("\xFE Free software by the tvxcost developers");
  platform::ConsoleWriteLine("\xFE Running under " + HostEnvironmentText());
  platform::ConsoleWriteLine("\xFE " + IntToStr(freeAtStart / 1024) + "K Memory Available");
  platform::ConsoleWriteLine();
  platform::SetTextColor(platform::kLightGrey);

  RunOptions options;
  ReadStartOptions(options, !longOptions.AnyOutput());
  const bool report = !options.OutLogName.empty();
  LoadMailerConfig(false);

  TreeHolder tree(MakeTree());
  ReadScanOptions(options);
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

  // Writing the report over a file it was made from would lose that file.
  if (report && options.OutLogName != "-" && platform::IsReadThisRun(options.OutLogName)) {
    platform::ConsoleWriteLine("! TvxCost Logfile " + ProperCase(options.OutLogName) +
                               " is a file this run reads, not written");
    platform::ConsoleWriteLine();
    tree.reset();
    platform::Exit(platform::kAccessDenied);
  }

  std::vector<NamedOutput> named;
  if (report) named.push_back({"-L", options.OutLogName});
  for (const NamedOutput& out : {NamedOutput{"--summary", longOptions.SummaryName},
                                 NamedOutput{"--csv", longOptions.CsvName},
                                 NamedOutput{"--json", longOptions.JsonName},
                                 NamedOutput{"--html", longOptions.HtmlName}}) {
    if (!out.Name.empty()) named.push_back(out);
  }
  CheckOutputNames(named);

  platform::ConsoleWriteLine();
  if (options.Debug) platform::ConsoleWriteLine("\xFE Tarvex Cost Close");
  if (report) {
    platform::ConsoleWriteLine("\xFE Writing TvxCost Logfile " + ProperCase(options.OutLogName) +
                               " ...");
  }
  // Every output is made before the walk and put in place after it, so
  // that a failure of any leaves each earlier file as it was.
  CostReportFile reportFile;
  if (report) reportFile = OpenCostReport(options.OutLogName);
  const RunAsked asked = AskedOf(options);
  CsvOutputFile csv;
  if (!longOptions.CsvName.empty()) csv = OpenCsvOutput(longOptions.CsvName);
  JsonOutputFile json;
  if (!longOptions.JsonName.empty()) json = OpenJsonOutput(longOptions.JsonName, asked, logs);
  // The summary on standard output comes after the run's own lines.
  const bool summaryLast = longOptions.SummaryName == "-";
  std::unique_ptr<platform::OutFile> summaryFile, htmlFile;
  if (!longOptions.SummaryName.empty() && !summaryLast) {
    summaryFile = std::make_unique<platform::OutFile>();
    OpenOutput(longOptions.SummaryName, *summaryFile);
  }
  if (!longOptions.HtmlName.empty()) {
    htmlFile = std::make_unique<platform::OutFile>();
    OpenOutput(longOptions.HtmlName, *htmlFile);
  }
  std::unique_ptr<CallTables> tables;
  if (json || htmlFile || !longOptions.SummaryName.empty()) tables = std::make_unique<CallTables>();
  // The tables are gathered beside the lines of the JSON document or the
  // CSV where there are any, else on their own.
  std::vector<CallWriter> writers;
  if (reportFile) writers.push_back(CostReportLines(*reportFile));
  if (json) writers.push_back(JsonCalls(*json, tables.get()));
  if (csv) writers.push_back(CsvLines(*csv, json ? nullptr : tables.get()));
  if (tables && !json && !csv) writers.push_back(tables->Writer());
  WalkCalls(*tree, writers);
  // All written out before any is put in place.
  if (reportFile) FinishCostReport(*reportFile);
  if (csv) FinishCsvOutput(*csv);
  if (json) FinishJsonOutput(*json, *tables);
  if (summaryFile) {
    platform::WriteText(*summaryFile, SummaryText(asked, *tables));
    platform::FinishOutFile(*summaryFile);
  }
  if (htmlFile) {
    platform::WriteText(*htmlFile, HtmlPage(asked, logs, *tables));
    platform::FinishOutFile(*htmlFile);
  }
  if (reportFile) CloseCostReport(*reportFile);
  if (csv) CloseCsvOutput(*csv);
  if (json) CloseJsonOutput(*json);
  if (summaryFile) platform::CloseOutFile(*summaryFile);
  if (htmlFile) platform::CloseOutFile(*htmlFile);
  const int32_t freeAfterReport = platform::LargestFreeBlock();
  tree.reset();

  platform::ConsoleWriteLine();
  const auto used = static_cast<int32_t>(static_cast<uint32_t>(freeAtStart) -
                                         static_cast<uint32_t>(freeAfterReport));
  platform::ConsoleWriteLine("\xFE Used " + IntToStr(used) + " bytes, " +
                             IntToStr(platform::LargestFreeBlock()) + " bytes memory remaining");
  if (summaryLast) {
    platform::OutFile out;
    platform::CreateStandardOutput(out);
    platform::WriteText(out, SummaryText(asked, *tables));
    platform::CloseOutFile(out);
  }
  return 0;
}

}  // namespace tvx
