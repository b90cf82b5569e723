#include "driver/options.h"

#include "platform/console.h"
#include "platform/files.h"
#include "platform/startup.h"
#include "support/text.h"

namespace tvx {

namespace {

// The run's exit code after the help screen.
constexpr int kExitHelp = 1;

}  // namespace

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

namespace {

// Every option, as ParamValue and ParamPresent look for it.
constexpr const char* kOptionPrefixes[] = {"-DEBUG", "/DEBUG", "-L", "-?", "/?", "-A", "-CHNO",
                                           "-DF",    "-DT",    "-N", "-P", "-SALL"};

// The arguments that the run passes over without a word on the console:
// what matches no option, and a host directory given as an option.
void NoteUnusedArguments() {
  const int count = platform::ArgCount();
  for (int i = 1; i <= count; ++i) {
    const std::string arg = platform::ArgStr(i);
    if (i == 1 && !arg.empty() && arg[0] != '-' && arg[0] != '/') continue;
    if (arg.starts_with("/") && arg.size() > 1 && platform::IsDirectoryName(arg)) {
      platform::Note(arg +
                     " begins with \"/\", so it is read as an option, not as the configuration "
                     "directory; give the directory as the first argument in relative or drive "
                     "form (TVXCOST_DRIVES), or in TVX");
      continue;
    }
    const std::string upper = UpperCase(arg);
    bool matched = false;
    for (const char* prefix : kOptionPrefixes) matched = matched || upper.starts_with(prefix);
    if (!matched) platform::Note("\"" + arg + "\" matches no option and is ignored");
  }
}

// The start of the day that an -DF or -DT text names, with a word when the
// text is no plain day.
UnixTime DateBound(const char* option, const char* fallback) {
  std::string text = ParamValue(option);
  const bool given = !text.empty();
  if (!given) text = fallback;
  const UnixTime bound = DateTextToUnix(text);
  if (given && !IsDateTextDay(text)) {
    platform::Note(std::string(option) + text +
                   " is no day in the form dd.mm.yy (two digits each, 1970 to 2037); it is read "
                   "as the start of " +
                   UnixToDateText(bound).substr(0, 8));
  }
  return bound;
}

}  // namespace

void ReadStartOptions(RunOptions& options) {
  NoteUnusedArguments();
  options.Debug = ParamPresent("-DEBUG") || ParamPresent("/DEBUG");
  const std::string outLog = ParamValue("-L");
  options.OutLogName = Cut(outLog, kMaxArgName);
  NoteCutName(outLog, kMaxArgName, "is the name the report is made under");
  if (ParamPresent("-?") || ParamPresent("/?") || options.OutLogName.empty()) {
    WriteHelpScreen();
    platform::Exit(kExitHelp);
  }
  options.AkaList = ParamValue("-A");
  options.ChangeZeroMinutes = !ParamPresent("-CHNO");
  options.AllAkas = options.AkaList.empty();
  // The default range ends with the start of the last whole day that the
  // time holds, so that the calls of today are in it.
  options.DateFrom = DateBound("-DF", "01.01.70");
  options.DateTo = DateBound("-DT", "31.12.37");
  if (options.DateFrom > options.DateTo) {
    platform::Note("the date range from " + UnixToDateText(options.DateFrom).substr(0, 8) +
                   " to " + UnixToDateText(options.DateTo).substr(0, 8) +
                   " is empty, since its start lies after its end: no call is taken");
  }
  options.Task = TaskNumberFromInputs();
}

void ReadScanOptions(RunOptions& options) {
  options.PrivateLogName = ParamValue("-P");
  options.ScanAll = ParamPresent("-SALL");
}

}  // namespace tvx
