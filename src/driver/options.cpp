#include "driver/options.h"

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "costlog/aka.h"
#include "platform/startup.h"
#include "support/text.h"

namespace tvx {

namespace {

// The run's exit code after the help screen, and after an option that
// cannot be taken.
constexpr int kExitHelp = 1;
constexpr int kExitBadOption = 1;

// What the long help says after the long options' own lines.
constexpr const char* kLongHelp[] = {
    "",
    "FILE - is standard output (also -L-); the console lines then go to standard",
    "error. With one of these outputs -L may be left out: the report is written",
    "only when -L is given.",
    "",
    "A value may also follow its option after a blank or \"=\": -A 2:2454, -L=r.txt,",
    "-L - (standard output). Every -A counts; of the other options the first.",
    "A value is used whole, up to 255 characters. -- ends the options.",
    nullptr,  // the long options that take their FILE in the next argument
    "next argument.",
    "Dates are dd.mm.yy, dd.mm.yyyy or yyyy-mm-dd, days of 1970 to 2037, read day",
    "first whatever the separator: -DF03/01/1995 is the 3rd of January 1995.",
    "Log lines end with CR LF, CR or LF. Calls in one second are all counted,",
    "but a call that repeats one already read (a log read twice) only once.",
    "",
    "Environment",
    "TVX                     The mailer's directory: a path, or a DOS one such as",
    "                        C:\\TARVEX with TVXCOST_DRIVES; unset, the program's own",
    "TVXCOST_DRIVES          The DOS drives as directories: C=/srv/fido/c;D=/mnt/d",
    "TVXCOST_THREADS         The threads to work on; unset, one for each processor",
    "TASK                    The task number where -N is not given",
    "TZ                      The zone of the logs' times, in DOS names (CET-1,",
    "                        EST05EDT); the times shown are the logs' own",
    "NO_COLOR                Set and not empty: no colours, even on a terminal",
    "",
    "Exit status: 0 done, 1 the help or a fault of the command line, 2 no",
    "configuration or no private log, 3 a path not found, 4 a month over the",
    "budget or heading over it, 5 access denied, 101 the disk full, 162 an",
    "input/output error, 163 a file held locked, 203 out of memory.",
    "",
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

// The longest value of an option that the run takes.
constexpr size_t kMaxValue = kMaxText;

// The arguments that the run passes over without a word on the console:
// what matches no option and is no option's value, and what comes after
// "--".
void NoteUnusedArguments() {
  const std::vector<ArgumentRole> roles = ArgumentRoles();
  const int count = platform::ArgCount();
  for (int i = 1; i <= count; ++i) {
    const std::string arg = platform::ArgStr(i);
    const ArgumentRole role = roles[static_cast<size_t>(i)];
    if (role == ArgumentRole::kAfterEnd) {
      platform::Note("\"" + arg + "\" comes after --, which ends the options, and is ignored");
      continue;
    }
    if (role != ArgumentRole::kOther) continue;
    if (i == 1 && !arg.empty() && arg[0] != '-' && !IsOptionArgument(arg)) {
      if (arg[0] != '/' || platform::IsDirectoryName(arg)) continue;  // the configuration's directory
      platform::Note("\"" + arg + "\" is no directory, so it cannot name the configuration's; it "
                     "is ignored");
      continue;
    }
    platform::Note("\"" + arg + "\" matches no option and is ignored");
  }
}

// The -A patterns that no address begins with: they take no call.
void NoteAddressesOfNoCall(const std::string& list) {
  for (const std::string& pattern : PrepareAkaList(list).Patterns) {
    if (AkaPatternCanMatch(pattern)) continue;
    platform::Note("-A " + pattern + " matches no address: an address reads zone:net/node.point, "
                   "as 2:2454/101.0, and a pattern is the beginning of one");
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

// Whether two values of an option given twice mean one thing: the same
// task number, the same day, a name in another case.
bool SameValue(const std::string& option, const std::string& a, const std::string& b) {
  if (option == "-N") {
    uint8_t first = 1, second = 1;
    ApplyTaskNumberRule(first, a);
    ApplyTaskNumberRule(second, b);
    return first == second && a.empty() == b.empty();
  }
  if (option == "-DF" || option == "-DT") {
    UnixTime first = 0, second = 0;
    if (DateOptionToUnix(a, first) && DateOptionToUnix(b, second)) return first == second;
    return a == b;
  }
  return UpperCase(a) == UpperCase(b);
}

// Takes the first value of an option that takes one; says so when a later
// use gives another.
std::string FirstValue(const char* option, std::vector<std::string>& repeated) {
  const std::vector<OptionUse> uses = ParamUses(option);
  if (uses.empty()) return std::string();
  for (size_t i = 1; i < uses.size(); ++i) {
    if (!SameValue(option, uses.front().Value, uses[i].Value)) {
      repeated.push_back(std::string(option) + " is given more than once: the first value, \"" +
                         uses.front().Value + "\", is used");
      break;
    }
  }
  return uses.front().Value;
}

}  // namespace

RunOptions ReadCommandLine() {
  RunOptions options;
  ReadLongOptions(options);
  options.Debug = ParamPresent("-DEBUG") || ParamPresent("/DEBUG");
  options.OutLogGiven = FirstValue("-L", options.Repeated);
  options.OutLogName = options.OutLogGiven;
  if (!options.OutLogName.empty()) {
    options.Outputs.push_back(
        AskedOutput{"-L", options.OutLogName, ReportFormat(), {}, ReportFormat});
  }
  OrderOutputs(options.Outputs);
  options.HelpAsked = ParamPresent("-?") || ParamPresent("/?");
  // Every -A counts, in the order given, as if joined by ";".
  for (const OptionUse& use : ParamUses("-A")) {
    if (use.Value.empty()) continue;
    options.AkaList += (options.AkaList.empty() ? "" : ";") + use.Value;
  }
  options.ChangeZeroMinutes = !ParamPresent("-CHNO");
  options.AllAkas = options.AkaList.empty();
  options.DateFromText = FirstValue("-DF", options.Repeated);
  options.DateToText = FirstValue("-DT", options.Repeated);
  FirstValue("-N", options.Repeated);
  options.Task = TaskNumberFromInputs();
  options.PrivateLogName = FirstValue("-P", options.Repeated);
  options.ScanAll = ParamPresent("-SALL");
  return options;
}

void TakeStartOptions(RunOptions& options) {
  NoteUnusedArguments();
  for (const std::string& note : options.Repeated) platform::Note(note);
  // A value is used whole, or not at all: a cut one would name another
  // file or other addresses.
  for (const char* option : kValueOptions) {
    for (const OptionUse& use : ParamUses(option)) {
      if (use.Value.size() <= kMaxValue) continue;
      platform::Note(std::string("the value of ") + option + " has " + IntToStr(static_cast<int32_t>(use.Value.size())) +
                     " characters, more than the " + IntToStr(kMaxValue) + " that are taken");
      platform::Exit(kExitBadOption);
    }
  }
  if (options.AkaList.size() > kMaxValue) {
    platform::Note("the -A patterns have " + IntToStr(static_cast<int32_t>(options.AkaList.size())) +
                   " characters together, more than the " + IntToStr(kMaxValue) +
                   " that are taken: give fewer of them, or shorter ones (2:2454 takes every "
                   "node of the net)");
    platform::Exit(kExitBadOption);
  }
  // The report is required while it is the run's only output.
  if (options.HelpAsked || (options.OutLogName.empty() && !options.AnyAnswer)) {
    if (platform::ArgCount() == 0) {
      // A first try without arguments learns where the rest is told.
      platform::Note("tvxcost --help lists the long options too, and " + platform::ManualPlace() +
                     " tells the rest");
    } else if (!options.HelpAsked) {
      platform::Note("no output is asked for: give -L with a file for the report (-L- for "
                     "standard output), or " + OutputOptionsText());
    }
    WriteHelpScreen();
    platform::Exit(kExitHelp);
  }
  // A one-character name is no private log.
  if (options.PrivateLogName.size() == 1) {
    platform::Note("-P" + options.PrivateLogName +
                   " is skipped: a private log's name has two characters at least, so the "
                   "task's own log is read");
  }
  NoteAddressesOfNoCall(options.AkaList);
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
  platform::ConsoleWriteLine("Long options");
  platform::ConsoleWriteLine();
  WriteLongOptionLines();
  for (const char* line : kLongHelp) {
    platform::ConsoleWriteLine(line != nullptr ? line
                                               : FileOptionsText() +
                                                     " take their FILE after \"=\" or as the");
  }
  platform::ConsoleWriteLine("The manual tells the rest: " + platform::ManualPlace());
}

void WriteVersion() {
  platform::ConsoleWriteLine("tvxcost " TVX_VERSION);
  platform::ConsoleWriteLine("Free software under the MIT License: see the LICENSE file");
}

}  // namespace tvx
