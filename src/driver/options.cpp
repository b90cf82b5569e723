#include "driver/options.h"

#include "platform/platform.h"
#include "support/text.h"

namespace tvx {

void WriteHelpScreen() {
  static const char* const kLines[] = {
      "Command Line Parameters",
      "",
      "eg. TVXCOST [<TARVEX.CFG>] {-N<Task>|-SALL|-P<Log>} -L<OutLog> [-A<Akas>] [-?]",
      "",
      "-N<task>    or %TASK% will used",
      "-A<AKAStr;AKAStr...>    one or more AKA's",
      "-DF<tt.mm.jj>           Date from",
      "-DT<tt.mm.jj>           Date to",
      "-SALL                   Scan all Costfiles",
      "-L<OutLog>              Set Output Logfile",
      "-P<PrivatCostLog>       Scan Privat Tarvex Costlogfile",
      "-CHNO                   Do not change 0 minutes to 1 minutes",
      "",
  };
  for (const char* line : kLines) platform::ConsoleWriteLine(line);
}

void ReadStartOptions(RunOptions& options) {
  options.Debug = ParamPresent("-DEBUG") || ParamPresent("/DEBUG");
  options.OutLogName = Cut(ParamValue("-L"), kMaxArgName);
  if (ParamPresent("-?") || ParamPresent("/?") || options.OutLogName.empty()) {
    WriteHelpScreen();
    platform::Exit(1);
  }
  options.AkaList = ParamValue("-A");
  options.ChangeZeroMinutes = !ParamPresent("-CHNO");
  options.AllAkas = options.AkaList.empty();
  std::string from = ParamValue("-DF");
  if (from.empty()) from = "01.01.70";
  options.DateFrom = DateTextToUnix(from);
  std::string to = ParamValue("-DT");
  if (to.empty()) to = "31.12.99";
  options.DateTo = DateTextToUnix(to);
  options.Task = TaskNumberFromInputs();
}

void ReadScanOptions(RunOptions& options) {
  options.PrivateLogName = ParamValue("-P");
  options.ScanAll = ParamPresent("-SALL");
}

}  // namespace tvx
