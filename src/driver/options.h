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
// The options read right after the banner: debug, the report's name, the
// help screen (written, and the run ended with 1, when asked for or when
// no report name is given), the addresses, -CHNO, the dates and the task.
void ReadStartOptions(RunOptions& options);
// The options read at the scan's dispatch: the private log and -SALL.
void ReadScanOptions(RunOptions& options);

}  // namespace tvx
