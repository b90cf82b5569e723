#include "driver/options.h"

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/startup.h"
#include "support/text.h"

namespace tvx {

namespace {

// The run's exit code after the help screen, and after an option that
// cannot be taken.
constexpr int kExitHelp = 1;
constexpr int kExitBadOption = 1;

// The options beyond the design's, as --help lists them.
constexpr const char* kLongHelp[] = {
    "Long options",
    "",
    "--help, -h              This help, and exit",
    "--version               Show the version and licence, and exit",
    "",
    "A value may also follow its option after a blank: -A 2:2454, -L report.txt.",
    "Dates are dd.mm.yy, dd.mm.yyyy or yyyy-mm-dd, days of 1970 to 2037.",
    "Log lines end with CR LF, CR or LF. Calls in one second are all counted,",
    "but a call that repeats one already read (a log read twice) only once.",
    "",
    "The manual page tells the rest: man tvxcost",
};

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

// The options that take a value, which may stand in the next argument.
constexpr const char* kValueOptions[] = {"-L", "-A", "-DF", "-DT", "-N", "-P"};

bool IsHelpShort(const std::string& arg) { return arg == "-h" || arg == "-H"; }

// The arguments that the run passes over without a word on the console:
// what matches no option and is no option's value.
void NoteUnusedArguments() {
  const int count = platform::ArgCount();
  std::vector<bool> values(static_cast<size_t>(count) + 1, false);
  for (const char* option : kValueOptions) {
    values[static_cast<size_t>(ParamValueArgument(option))] = true;
  }
  for (int i = 1; i <= count; ++i) {
    const std::string arg = platform::ArgStr(i);
    if (values[static_cast<size_t>(i)] || arg.starts_with("--") || IsHelpShort(arg)) continue;
    if (i == 1 && !arg.empty() && arg[0] != '-' && !IsOptionArgument(arg) &&
        (arg[0] != '/' || platform::IsDirectoryName(arg))) {
      continue;  // the configuration's directory
    }
    const std::string upper = UpperCase(arg);
    bool matched = false;
    for (const char* prefix : kOptionPrefixes) matched = matched || upper.starts_with(prefix);
    if (!matched) platform::Note("\"" + arg + "\" matches no option and is ignored");
  }
}

// The start of the day that an -DF or -DT text names; a text that names no
// day stops the run before anything is read.
UnixTime DateBound(const char* option, const char* fallback) {
  const std::string text = ParamValue(option);
  if (text.empty()) return DateTextToUnix(fallback);
  UnixTime bound = 0;
  if (!DateOptionToUnix(text, bound)) {
    platform::Note("\"" + text + "\" is no date for " + option +
                   ": give it as dd.mm.yy, dd.mm.yyyy or yyyy-mm-dd, a day of 1970 to 2037 (in "
                   "dd.mm.yy, 00 to 37 are 2000 to 2037)");
    platform::Exit(kExitBadOption);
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

LongOptions ReadLongOptions() {
  LongOptions options;
  const int count = platform::ArgCount();
  for (int i = 1; i <= count; ++i) {
    const std::string arg = platform::ArgStr(i);
    if (IsHelpShort(arg) || arg == "--help") {
      options.Help = true;
    } else if (arg == "--version") {
      options.Version = true;
    } else if (arg.starts_with("--")) {
      platform::Note("unknown option " + arg + "; tvxcost --help lists the options");
      platform::Exit(kExitBadOption);
    }
  }
  return options;
}

void WriteLongHelp() {
  WriteHelpScreen();
  for (const char* line : kLongHelp) platform::ConsoleWriteLine(line);
}

void WriteVersion() {
  platform::ConsoleWriteLine("tvxcost " TVX_VERSION);
  platform::ConsoleWriteLine("Free software under the MIT License: see the LICENSE file");
}

void ReadScanOptions(RunOptions& options) {
  options.PrivateLogName = ParamValue("-P");
  options.ScanAll = ParamPresent("-SALL");
}

}  // namespace tvx
