#include "driver/driver.h"

#include <memory>
#include <new>

#include "config/config.h"
#include "costlog/alltasks.h"
#include "costlog/scanner.h"
#include "driver/hostenv.h"
#include "driver/options.h"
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

}  // namespace

int RunProgram() {
  // What goes beyond the design is answered before its banner.
  const LongOptions longOptions = ReadLongOptions();
  if (longOptions.Help) {
    WriteLongHelp();
    return 0;
  }
  if (longOptions.Version) {
    WriteVersion();
    return 0;
  }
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
  ReadStartOptions(options);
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
  if (privateLog) {
    if (FileExists(options.PrivateLogName)) {
      ScanCostLog(options.PrivateLogName, kPrivateTag, filter, *tree);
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
    ScanAllTasks(Config().CostLogFile, ExpandPathTemplate, filter, *tree);
  } else {
    ScanCostLog(ExpandPathTemplate(Config().CostLogFile, options.Task), options.Task, filter,
                *tree);
  }

  // Writing the report over a file it was made from would lose that file.
  if (platform::IsReadThisRun(options.OutLogName)) {
    platform::ConsoleWriteLine("! TvxCost Logfile " + ProperCase(options.OutLogName) +
                               " is a file this run reads, not written");
    platform::ConsoleWriteLine();
    tree.reset();
    platform::Exit(platform::kAccessDenied);
  }

  platform::ConsoleWriteLine();
  if (options.Debug) platform::ConsoleWriteLine("\xFE Tarvex Cost Close");
  platform::ConsoleWriteLine("\xFE Writing TvxCost Logfile " + ProperCase(options.OutLogName) +
                             " ...");
  WriteCostReport(options.OutLogName, *tree);
  const int32_t freeAfterReport = platform::LargestFreeBlock();
  tree.reset();

  platform::ConsoleWriteLine();
  const auto used = static_cast<int32_t>(static_cast<uint32_t>(freeAtStart) -
                                         static_cast<uint32_t>(freeAfterReport));
  platform::ConsoleWriteLine("\xFE Used " + IntToStr(used) + " bytes, " +
                             IntToStr(platform::LargestFreeBlock()) + " bytes memory remaining");
  return 0;
}

}  // namespace tvx
