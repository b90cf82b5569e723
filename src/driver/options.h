// The run's settings from the command line and TASK, read once, and the
// help screens.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "report/report.h"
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

  // As the command line gives them, for the steps after the banner.
  bool HelpAsked = false;  // -? or /?
  std::string OutLogGiven;  // the -L value as given
  // What the steps after the banner say of options given more than once.
  std::vector<std::string> Repeated;
  std::string DateFromText;
  std::string DateToText;

  // The long options: they begin with "--", which no DOS option matches.
  bool Help = false;
  bool Version = false;
  bool Quiet = false;
  std::string NodelistName;  // the nodelist that the user names, in place of the configured one
  std::string PeriodStartText;
  int PeriodStart = 1;  // the day the months of the answers begin with
  std::string BudgetText;
  bool HaveBudget = false;
  int64_t Budget = 0;  // a month's, in hundredths
  // Every output asked for, the report's name among them once it is cut,
  // in the order they are made.
  AskedOutputs Outputs;
  bool AnyAnswer = false;  // an output beyond the report
};

// How a long option takes its value.
enum class ValueForm : uint8_t {
  kNone,
  kFile,          // after "=", or as the next argument
  kOptionalFile,  // after "="; without one, standard output
  kValue,         // a number or an amount, after "=" or as the next argument
};

// One long option: its name, how it takes its value, what it asks for (an
// output, a file to read or a setting: one of the three) and how the help
// shows it.
struct LongOption {
  const char* Name;
  const char* Alias;  // a short name, either case, or nullptr
  ValueForm Form;
  OutputFormat (*Output)();
  std::string RunOptions::*Text;  // the file to read, or the value
  bool RunOptions::*Flag;
  bool Answer;  // asked for, it makes -L no longer required
  const char* Usage;  // the option as the help shows it
  // Its help: lines separated by "\n"; one that begins with "eg. " is an
  // example.
  const char* Help;
};

// The long options, in the order the help lists them.
std::span<const LongOption> LongOptions();
// Takes the long options of the command line into options: an unknown
// one, or an output given twice or without its file, ends the run with a
// note and exit code 1.
void ReadLongOptions(RunOptions& options);
// The long options' lines of the long help.
void WriteLongOptionLines();
// The long options whose file may be the next argument, as a list in
// words ("A, B and C").
std::string FileOptionsText();
// The long options that ask for an output, as the help writes them, in
// words ("A, B or C").
std::string OutputOptionsText();

// Reads every argument and TASK once. An unknown long option, or an output
// given twice or without its file, ends the run with a note and exit code
// 1 (before the banner).
RunOptions ReadCommandLine();
// The steps after the banner, in their order: the arguments that match no
// option, the report's name (the help screen, and the run ended with 1,
// when asked for or when no report name is given while the report is the
// run's only output), the dates.
void TakeStartOptions(RunOptions& options);

void WriteHelpScreen();
// The help screen, then the long options and where the manual is.
void WriteLongHelp();
// "tvxcost" and the version, and the licence.
void WriteVersion();

}  // namespace tvx
