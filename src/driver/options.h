// The run's settings from the command line and TASK, and the help screen.
#pragma once

#include <cstdint>
#include <string>

#include "unixdate/unixdate.h"

namespace tvx {

struct RunOptions {
  bool Debug = false;
  std::string OutLogName;
  std::string AkaList;
  bool AllAkas = true;
  bool ChangeZeroMinutes = true;
  UnixTime DateFrom = 0;
  UnixTime DateTo = 0;
  uint8_t Task = 1;
  std::string PrivateLogName;
  bool ScanAll = false;
};

void WriteHelpScreen();
// Steps 1 to 9; writes the help screen and exits with 1 when asked to.
void ReadStartOptions(RunOptions& options);
// Steps 10 and 11, at the scan dispatch.
void ReadScanOptions(RunOptions& options);

}  // namespace tvx
