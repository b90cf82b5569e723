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

// The long options, as --help lists them.
constexpr const char* kLongHelp[] = {
    "Long options",
    "",
    "--help, -h              This help, and exit",
    "--version               Show the version and licence, and exit",
    "--summary[=FILE]        Totals by month, year, net, node and task as tables;",
    "                        to standard output without FILE",
    "                          eg. tvxcost -SALL --summary",
    "--csv=FILE              The calls as CSV, one row per call",
    "                          eg. tvxcost -SALL --csv=calls.csv",
    "--json=FILE             Asked, logs read, calls, totals and tables as JSON",
    "                          eg. tvxcost -N3 -DF2025-01-01 --json=- | jq .totals",
    "--html=FILE             A page with a chart of cost per month and the tables",
    "                          eg. tvxcost -SALL --html=costs.html",
    "--quiet                 No console lines but the \"! \" stops and date checks",
    "                          eg. tvxcost -SALL -Lcosts.txt --quiet",
    "",
    "FILE - is standard output (also -L-); the console lines then go to standard",
    "error. With one of these outputs -L may be left out: the report is written",
    "only when -L is given.",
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
  // Asked for, so shown also when the console is quiet.
  for (const char* line : kLines) platform::ConsoleWriteKept(line);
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
UnixTime DateBound(const char* option, const std::string& text, const char* fallback) {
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

// Takes the file name of an output option (--csv=FILE); gives false when
// arg is not that option. A missing name or a second one stops the run.
bool TakeOutputName(const std::string& arg, const std::string& option, bool nameOptional,
                    std::string& name) {
  if (arg != option && !arg.starts_with(option + "=")) return false;
  const std::string value = arg.size() > option.size() ? arg.substr(option.size() + 1) : "";
  if (!name.empty()) {
    platform::Note(option + " is given twice; give each output once");
    platform::Exit(kExitBadOption);
  }
  if (value.empty() && !(nameOptional && arg == option)) {
    platform::Note(option + " needs a file name, as " + option +
                   "=FILE (- for standard output)");
    platform::Exit(kExitBadOption);
  }
  name = value.empty() ? "-" : value;
  return true;
}

RunOptions ReadLongOptions() {
  RunOptions options;
  const int count = platform::ArgCount();
  for (int i = 1; i <= count; ++i) {
    const std::string arg = platform::ArgStr(i);
    if (IsHelpShort(arg) || arg == "--help") {
      options.Help = true;
    } else if (arg == "--version") {
      options.Version = true;
    } else if (arg == "--quiet") {
      options.Quiet = true;
    } else if (TakeOutputName(arg, "--summary", true, options.Outputs.Summary) ||
               TakeOutputName(arg, "--csv", false, options.Outputs.Csv) ||
               TakeOutputName(arg, "--json", false, options.Outputs.Json) ||
               TakeOutputName(arg, "--html", false, options.Outputs.Html)) {
      continue;
    } else if (arg.starts_with("--")) {
      platform::Note("unknown option " + arg + "; tvxcost --help lists the options");
      platform::Exit(kExitBadOption);
    }
  }
  return options;
}

}  // namespace

RunOptions ReadCommandLine() {
  RunOptions options = ReadLongOptions();
  options.Debug = ParamPresent("-DEBUG") || ParamPresent("/DEBUG");
  options.OutLogGiven = ParamValue("-L");
  options.OutLogName = Cut(options.OutLogGiven, kMaxArgName);
  options.Outputs.Report = options.OutLogName;
  options.HelpAsked = ParamPresent("-?") || ParamPresent("/?");
  options.AkaList = ParamValue("-A");
  options.ChangeZeroMinutes = !ParamPresent("-CHNO");
  options.AllAkas = options.AkaList.empty();
  options.DateFromText = ParamValue("-DF");
  options.DateToText = ParamValue("-DT");
  options.Task = TaskNumberFromInputs();
  options.PrivateLogName = ParamValue("-P");
  options.ScanAll = ParamPresent("-SALL");
  return options;
}

void TakeStartOptions(RunOptions& options) {
  NoteUnusedArguments();
  NoteCutName(options.OutLogGiven, kMaxArgName, "is the name the report is made under");
  // The report is required while it is the run's only output.
  if (options.HelpAsked || (options.OutLogName.empty() && !options.AnyAnswer())) {
    WriteHelpScreen();
    platform::Exit(kExitHelp);
  }
  // The default range ends with the start of the last whole day that the
  // time holds, so that the calls of today are in it.
  options.DateFrom = DateBound("-DF", options.DateFromText, "01.01.70");
  options.DateTo = DateBound("-DT", options.DateToText, "31.12.37");
  if (options.DateFrom > options.DateTo) {
    platform::Note("the date range from " + UnixToDateText(options.DateFrom).substr(0, 8) +
                   " to " + UnixToDateText(options.DateTo).substr(0, 8) +
                   " is empty, since its start lies after its end: no call is taken");
  }
}

void WriteLongHelp() {
  WriteHelpScreen();
  for (const char* line : kLongHelp) platform::ConsoleWriteLine(line);
}

void WriteVersion() {
  platform::ConsoleWriteLine("tvxcost " TVX_VERSION);
  platform::ConsoleWriteLine("Free software under the MIT License: see the LICENSE file");
}

}  // namespace tvx
