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

// The long options: they begin with "--", which no DOS option matches;
// "-h" is --help.
struct LongOptions {
  bool Help = false;
  bool Version = false;
  bool Quiet = false;
  // The outputs beyond the report: empty when not asked for, "-" for
  // standard output.
  std::string SummaryName;
  std::string CsvName;
  std::string JsonName;
  std::string HtmlName;
  bool AnyOutput() const {
    return !SummaryName.empty() || !CsvName.empty() || !JsonName.empty() || !HtmlName.empty();
  }
};
// Reads them; one that is unknown ends the run with a note and exit code 1.
LongOptions ReadLongOptions();
// The help screen, then the long options and where the manual is.
void WriteLongHelp();
// "tvxcost" and the version, and the licence.
void WriteVersion();
// The options read right after the banner: debug, the report's name, the
// help screen (written, and the run ended with 1, when asked for or when
// no report name is given while the report is the run's only output), the
// addresses, -CHNO, the dates and the task.
void ReadStartOptions(RunOptions& options, bool reportRequired = true);
// The options read at the scan's dispatch: the private log and -SALL.
void ReadScanOptions(RunOptions& options);

}  // namespace tvx
