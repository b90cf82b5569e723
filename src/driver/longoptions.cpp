// The table of the long options, and what comes of it: their reading, their
// lines of --help and the list of the outputs they ask for.
#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "driver/options.h"
#include "platform/console.h"
#include "platform/startup.h"
#include "support/text.h"

namespace tvx {

namespace {

// The exit code of an option that cannot be taken.
constexpr int kExitBadOption = 1;

constexpr LongOption kLongOptions[] = {
    {"--help", "-h", ValueForm::kNone, nullptr, nullptr, &RunOptions::Help, false, "--help, -h",
     "This help, and exit"},
    {"--version", nullptr, ValueForm::kNone, nullptr, nullptr, &RunOptions::Version, false,
     "--version", "Show the version and licence, and exit"},
    {"--summary", nullptr, ValueForm::kOptionalFile, SummaryFormat, nullptr, nullptr, true,
     "--summary[=FILE]",
     "Totals by month, year, net, node and task as tables;\n"
     "to standard output without FILE\n"
     "eg. tvxcost -SALL --summary"},
    {"--csv", nullptr, ValueForm::kFile, CsvFormat, nullptr, nullptr, true, "--csv=FILE",
     "The calls as CSV, one row per call\n"
     "eg. tvxcost -SALL --csv=calls.csv"},
    {"--json", nullptr, ValueForm::kFile, JsonFormat, nullptr, nullptr, true, "--json=FILE",
     "Asked, logs read, calls, totals and tables as JSON\n"
     "eg. tvxcost -N3 -DF2025-01-01 --json=- | jq .totals"},
    {"--html", nullptr, ValueForm::kFile, PageFormat, nullptr, nullptr, true, "--html=FILE",
     "A page with a chart of cost per month and the tables\n"
     "eg. tvxcost -SALL --html=costs.html"},
    {"--nodelist", nullptr, ValueForm::kFile, nullptr, &RunOptions::NodelistName, nullptr, false,
     "--nodelist=FILE",
     "The nodelist that names the systems in the answers,\n"
     "in place of the configuration's NODELIST\n"
     "eg. tvxcost -SALL --summary --nodelist=NODELIST.287"},
    {"--period-start", nullptr, ValueForm::kValue, nullptr, &RunOptions::PeriodStartText, nullptr,
     false, "--period-start=DAY",
     "The day, 1 to 28, that the months of the answers begin\n"
     "with, as a phone bill's (default 1)\n"
     "eg. tvxcost -SALL --summary --period-start=14"},
    {"--budget", nullptr, ValueForm::kValue, BudgetFormat, &RunOptions::BudgetText, nullptr, true,
     "--budget=AMOUNT",
     "A month's budget: the answers show each month against it,\n"
     "and the run exits with status 4 when the month under way\n"
     "(else the last) is over it, or heads over it at its rate\n"
     "eg. tvxcost -SALL --budget=50 --quiet"},
    {"--quiet", nullptr, ValueForm::kNone, nullptr, nullptr, &RunOptions::Quiet, false, "--quiet",
     "No console lines but the \"! \" stops and date checks\n"
     "eg. tvxcost -SALL -Lcosts.txt --quiet"},
};

// The column where a long option's help begins, and where its example does.
constexpr size_t kHelpColumn = 24;
constexpr size_t kExampleColumn = 26;

bool IsAlias(const LongOption& option, const std::string& arg) {
  return option.Alias != nullptr && UpperCase(arg) == UpperCase(option.Alias);
}

// Takes the value of argument i, an option that takes one: after "=", or
// in the next argument where that may stand (--csv FILE). A missing value
// or a second one stops the run.
void TakeValue(const std::vector<ArgumentRole>& roles, int i, const LongOption& option,
               std::string& value) {
  const std::string arg = platform::ArgStr(i);
  const std::string optionName = option.Name;
  const bool optional = option.Form == ValueForm::kOptionalFile;
  const bool file = option.Form != ValueForm::kValue;
  const bool output = option.Output != nullptr && file;
  std::string given = arg.size() > optionName.size() ? arg.substr(optionName.size() + 1) : "";
  if (arg == optionName && roles[static_cast<size_t>(i) + 1] == ArgumentRole::kLongFile) {
    given = platform::ArgStr(i + 1);
  }
  if (!value.empty()) {
    platform::Note(optionName + (output ? " is given twice; give each output once"
                                 : file ? " is given twice; give one file"
                                        : " is given twice; give one value"));
    platform::Exit(kExitBadOption);
  }
  if (given.empty() && !(optional && arg == optionName)) {
    platform::Note(optionName + (file ? " needs a file name, as " : " needs a value, as ") +
                   (optional ? optionName + "=FILE"
                    : file   ? optionName + "=FILE or " + optionName + " FILE"
                             : std::string(option.Usage)) +
                   (output ? " (- for standard output)" : ""));
    platform::Exit(kExitBadOption);
  }
  value = given.empty() ? "-" : given;
}

// Names as a list in words: "a, b and c".
std::string InWords(const std::vector<std::string>& names, const char* last) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == names.size() ? last : ", ") + names[i];
  }
  return text;
}

// The options whose file (or value) may stand in the next argument.
std::vector<std::string> FileOptionNames(bool values) {
  std::vector<std::string> names;
  for (const LongOption& option : kLongOptions) {
    if (option.Form == ValueForm::kFile || (values && option.Form == ValueForm::kValue)) {
      names.emplace_back(option.Name);
    }
  }
  return names;
}

// A whole number of 1 to 28, in digits alone.
bool PeriodStartOf(const std::string& text, int& day) {
  if (text.empty() || text.size() > 2) return false;
  day = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    day = day * 10 + (c - '0');
  }
  return day >= 1 && day <= 28;
}

// An amount of no more than two decimals, "50", "50.5", "49.95", as
// hundredths.
bool AmountOf(const std::string& text, int64_t& hundredths) {
  const size_t dot = text.find('.');
  const std::string units = text.substr(0, dot);
  const std::string cents = dot == std::string::npos ? "" : text.substr(dot + 1);
  if (units.empty() || units.size() > 15 || cents.size() > 2 ||
      (dot != std::string::npos && cents.empty())) {
    return false;
  }
  hundredths = 0;
  for (const char c : units + cents + std::string(2 - cents.size(), '0')) {
    if (c < '0' || c > '9') return false;
    hundredths = hundredths * 10 + (c - '0');
  }
  return true;
}

// The values of the options that take one, each read as its kind, or the
// run stops with a line that says what is wrong.
void TakeValues(RunOptions& options) {
  if (!options.PeriodStartText.empty() &&
      !PeriodStartOf(options.PeriodStartText, options.PeriodStart)) {
    platform::Note("--period-start takes a day of the month from 1 to 28, as --period-start=14; "
                   "\"" + options.PeriodStartText + "\" is none");
    platform::Exit(kExitBadOption);
  }
  if (!options.BudgetText.empty()) {
    if (!AmountOf(options.BudgetText, options.Budget)) {
      platform::Note("--budget takes an amount with two decimals at most, as --budget=49.95; \"" +
                     options.BudgetText + "\" is none");
      platform::Exit(kExitBadOption);
    }
    options.HaveBudget = true;
  }
}

}  // namespace

std::span<const LongOption> LongOptions() { return kLongOptions; }

void ReadLongOptions(RunOptions& options) {
  SetLongOptionsWithFile(FileOptionNames(true));
  const std::vector<ArgumentRole> roles = ArgumentRoles();
  // The files of the outputs, each in its option's row.
  std::vector<std::string> files(std::size(kLongOptions));
  const int count = platform::ArgCount();
  for (int i = 1; i <= count; ++i) {
    if (roles[static_cast<size_t>(i)] != ArgumentRole::kLong) continue;
    const std::string arg = platform::ArgStr(i);
    bool known = false;
    for (size_t row = 0; row < std::size(kLongOptions) && !known; ++row) {
      const LongOption& option = kLongOptions[row];
      if (option.Form == ValueForm::kNone) {
        known = arg == option.Name || IsAlias(option, arg);
        if (known) options.*option.Flag = true;
      } else if (arg == option.Name || arg.starts_with(std::string(option.Name) + "=")) {
        known = true;
        // An output's file goes in its row; a file to read or a value in
        // the options.
        TakeValue(roles, i, option, option.Text != nullptr ? options.*option.Text : files[row]);
        if (option.Answer) options.AnyAnswer = true;
      }
    }
    if (!known) {
      platform::Note("unknown option " + arg + "; tvxcost --help lists the options");
      platform::Exit(kExitBadOption);
    }
  }
  for (size_t row = 0; row < std::size(kLongOptions); ++row) {
    const LongOption& option = kLongOptions[row];
    if (option.Output == nullptr) continue;
    // A check that writes no file is asked for by its value.
    if (option.Text != nullptr ? (options.*option.Text).empty() : files[row].empty()) continue;
    options.Outputs.push_back(
        AskedOutput{option.Name, files[row], option.Output(), {}, option.Output});
  }
  TakeValues(options);
}

std::string OutputOptionsText() {
  std::vector<std::string> outputs;
  for (const LongOption& option : kLongOptions) {
    if (option.Output != nullptr && option.Form != ValueForm::kValue) {
      outputs.emplace_back(option.Usage);
    }
  }
  return InWords(outputs, " or ");
}

std::string FileOptionsText() {
  return InWords(FileOptionNames(false), " and ");
}

void WriteLongOptionLines() {
  for (const LongOption& option : kLongOptions) {
    std::string lead = option.Usage;
    const std::string help = option.Help;
    for (size_t at = 0; at <= help.size();) {
      const size_t end = std::min(help.find('\n', at), help.size());
      const std::string line = help.substr(at, end - at);
      const size_t column = line.starts_with("eg. ") ? kExampleColumn : kHelpColumn;
      if (lead.size() < column) lead.resize(column, ' ');
      platform::ConsoleWriteLine(lead + line);
      lead.clear();
      at = end + 1;
    }
  }
}

}  // namespace tvx
