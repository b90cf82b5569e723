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
#include "nodelist/nodelist.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/startup.h"
#include "report/report.h"
#include "support/text.h"

namespace tvx {

namespace {

// Version text; its last character is code page 437 byte 226.
const std::string kVersion = "v" TVX_VERSION "\xE2";
constexpr uint8_t kPrivateTag = 255;
constexpr int kLastTask = 250;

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

// The -A list is taken apart here alone, for the scan and for the answers.
ScanFilter FilterOf(const RunOptions& options) {
  return ScanFilter{options.DateFrom, options.DateTo, options.AkaList,
                    options.AllAkas ? AkaPatternList{} : PrepareAkaList(options.AkaList),
                    options.AllAkas, options.ChangeZeroMinutes, options.Debug};
}

RunAsked AskedOf(const RunOptions& options, const ScanFilter& filter) {
  RunAsked asked;
  asked.Program = "tvxcost " TVX_VERSION;
  asked.DateFrom = options.DateFrom;
  asked.DateTo = options.DateTo;
  asked.RangeGiven = !options.DateFromText.empty() || !options.DateToText.empty();
  asked.DateToGiven = !options.DateToText.empty();
  asked.PeriodStart = options.PeriodStart;
  asked.HaveBudget = options.HaveBudget;
  asked.Budget = options.Budget;
  const platform::HostDate today = platform::Today();
  asked.TodayYear = today.Year;
  asked.TodayMonth = today.Month;
  asked.TodayDay = today.Day;
  asked.AllAddresses = options.AllAkas;
  if (!options.AllAkas) asked.Addresses = filter.AkaPatterns.Patterns;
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
bool AnyOnStandardOutput(const RunOptions& options) {
  for (const AskedOutput& out : options.Outputs) {
    if (platform::IsStandardOutput(out.Name)) return true;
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
  for (std::string& name : names) name = Cut(name, platform::kMaxPath);
  platform::PlanToReadAll(names);
}

// The files that the configuration and the command line name as inputs,
// whether or not this run reads them: every task's cost log by the
// template, the private log, the nodelists. No output is made over one.
void NameInputs(const RunOptions& options) {
  std::vector<std::string> names;
  const std::string& logs = Config().CostLogFile;
  if (!logs.empty()) {
    names = AllTaskLogNames(logs, ExpandPathTemplate);
    for (int task = 1; task <= kLastTask; ++task) {
      names.push_back(ExpandPathTemplate(logs, static_cast<uint8_t>(task)));
    }
  }
  if (options.PrivateLogName.size() > 1) names.push_back(options.PrivateLogName);
  if (!options.NodelistName.empty()) names.push_back(options.NodelistName);
  for (std::string& list : ConfiguredNodelistFiles(Config().Nodelist)) names.push_back(list);
  for (std::string& name : names) name = Cut(name, platform::kMaxPath);
  platform::NameAsInputs(names);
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
std::vector<LogFigures> ScanLogs(const RunOptions& options, const ScanFilter& filter,
                                 TreeHolder& tree, const WindowTaken* taken) {
  const bool privateLog = options.PrivateLogName.size() > 1;
  if (!privateLog && Config().CostLogFile.empty()) {
    platform::Note("the configuration " + ConfigFileName() +
                   " has no COSTLOGFILE line, so it names no cost log (such as COSTLOGFILE "
                   "C:\\NET\\COST$T.LOG)");
  }
  std::vector<LogFigures> logs;
  if (privateLog) {
    if (FileExists(options.PrivateLogName)) {
      logs.push_back(ScanCostLog(options.PrivateLogName, kPrivateTag, filter, *tree, nullptr, taken));
    } else {
      NoteCutName(options.PrivateLogName, kMaxArgName, "was not found");
      const platform::HostName host = platform::ResolveName(options.PrivateLogName);
      const std::string words = platform::FailureWords();
      // An unmapped drive has had its own word.
      if (!host.Path.empty()) {
        platform::Note("the private log " + options.PrivateLogName +
                       " was not found: looked for " + platform::ShownPath(host.Path) +
                       (words.empty() ? std::string() : ": " + words));
      }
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
                               options.Task, filter, *tree, nullptr, taken));
  }
  return logs;
}

}  // namespace

int RunProgram() {
  RunOptions options = ReadCommandLine();
  // The long options are answered before the banner.
  if (options.Help) {
    WriteLongHelp();
    return 0;
  }
  if (options.Version) {
    WriteVersion();
    return 0;
  }
  // An output on standard output takes it for itself: the console's lines
  // go to standard error, so that the output can be piped.
  platform::ConsoleOnStandardError(AnyOnStandardOutput(options));
  platform::SetConsoleQuiet(options.Quiet);
  StartConfig(options.Task);
  const int32_t freeAtStart = platform::LargestFreeBlock();
  WriteBanner(freeAtStart);

  TakeStartOptions(options);
  LoadMailerConfig(false);
  // The answers name the systems called; the report alone needs no names.
  Nodelist names;
  if (options.AnyAnswer) {
    names = options.NodelistName.empty() ? ReadConfiguredNodelist(Config().Nodelist)
                                         : ReadNamedNodelist(options.NodelistName);
  }
  // The outputs beyond the report are checked before any log is read; the
  // report takes part in the comparison of the names only.
  PlanScan(options);
  NameInputs(options);
  CheckOutputs(options.Outputs);

  TreeHolder tree(MakeTree());
  const ScanFilter filter = FilterOf(options);
  // A scan of one log into the tree writes the outputs as it goes, as long
  // as the calls come in order.
  const bool oneLog = options.PrivateLogName.size() > 1 || !options.ScanAll;
  Stream stream =
      oneLog ? StartStream(options.Outputs, options.PeriodStart, &names, *tree) : nullptr;
  const WindowTaken taken = stream != nullptr ? StreamTaker(*stream) : WindowTaken();
  const std::vector<LogFigures> logs =
      ScanLogs(options, filter, tree, stream != nullptr ? &taken : nullptr);
  CheckOutputsAfterScan(options.Outputs);

  platform::ConsoleWriteLine();
  if (options.Debug) platform::ConsoleWriteLine("\xFE Tarvex Cost Close");
  if (!options.OutLogName.empty()) {
    platform::ConsoleWriteLine("\xFE Writing TvxCost Logfile " + ProperCase(options.OutLogName) +
                               " ...");
  }
  const RunAsked asked = AskedOf(options, filter);
  // The report, and every other output beside it in the same walk.
  WriteOutputs(options.Outputs, RunFacts{asked, logs, &names}, *tree, std::move(stream));
  const int32_t freeAfterReport = platform::LargestFreeBlock();
  tree.reset();

  platform::ConsoleWriteLine();
  const auto used = static_cast<int32_t>(static_cast<uint32_t>(freeAtStart) -
                                         static_cast<uint32_t>(freeAfterReport));
  platform::ConsoleWriteLine("\xFE Used " + IntToStr(used) + " bytes, " +
                             IntToStr(platform::LargestFreeBlock()) + " bytes memory remaining");
  WriteAfterTheRun(options.Outputs);
  // A check of the answers (the budget) may end a run that went well with
  // a status of its own.
  return EndingStatus(options.Outputs);
}

}  // namespace tvx
