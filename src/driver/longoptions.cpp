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
    {"--help", "-h", ValueForm::kNone, nullptr, nullptr, &RunOptions::Help, "--help, -h",
     "This help, and exit"},
    {"--version", nullptr, ValueForm::kNone, nullptr, nullptr, &RunOptions::Version, "--version",
     "Show the version and licence, and exit"},
    {"--summary", nullptr, ValueForm::kOptionalFile, SummaryFormat, nullptr, nullptr,
     "--summary[=FILE]",
     "Totals by month, year, net, node and task as tables;\n"
     "to standard output without FILE\n"
     "eg. tvxcost -SALL --summary"},
    {"--csv", nullptr, ValueForm::kFile, CsvFormat, nullptr, nullptr, "--csv=FILE",
     "The calls as CSV, one row per call\n"
     "eg. tvxcost -SALL --csv=calls.csv"},
    {"--json", nullptr, ValueForm::kFile, JsonFormat, nullptr, nullptr, "--json=FILE",
     "Asked, logs read, calls, totals and tables as JSON\n"
     "eg. tvxcost -N3 -DF2025-01-01 --json=- | jq .totals"},
    {"--html", nullptr, ValueForm::kFile, PageFormat, nullptr, nullptr, "--html=FILE",
     "A page with a chart of cost per month and the tables\n"
     "eg. tvxcost -SALL --html=costs.html"},
    {"--nodelist", nullptr, ValueForm::kFile, nullptr, &RunOptions::NodelistName, nullptr,
     "--nodelist=FILE",
     "The nodelist that names the systems in the answers,\n"
     "in place of the configuration's NODELIST\n"
     "eg. tvxcost -SALL --summary --nodelist=NODELIST.287"},
    {"--quiet", nullptr, ValueForm::kNone, nullptr, nullptr, &RunOptions::Quiet, "--quiet",
     "No console lines but the \"! \" stops and date checks\n"
     "eg. tvxcost -SALL -Lcosts.txt --quiet"},
};

// The column where a long option's help begins, and where its example does.
constexpr size_t kHelpColumn = 24;
constexpr size_t kExampleColumn = 26;

bool IsAlias(const LongOption& option, const std::string& arg) {
  return option.Alias != nullptr && UpperCase(arg) == UpperCase(option.Alias);
}

// Takes the file of argument i, an option that takes one: after "=", or in
// the next argument where that may stand (--csv FILE). A missing name or a
// second one stops the run.
void TakeFile(const std::vector<ArgumentRole>& roles, int i, const LongOption& option,
              std::string& name) {
  const std::string arg = platform::ArgStr(i);
  const std::string optionName = option.Name;
  const bool optional = option.Form == ValueForm::kOptionalFile;
  const bool input = option.File != nullptr;
  std::string value = arg.size() > optionName.size() ? arg.substr(optionName.size() + 1) : "";
  if (arg == optionName && roles[static_cast<size_t>(i) + 1] == ArgumentRole::kLongFile) {
    value = platform::ArgStr(i + 1);
  }
  if (!name.empty()) {
    platform::Note(optionName + (input ? " is given twice; give one file"
                                        : " is given twice; give each output once"));
    platform::Exit(kExitBadOption);
  }
  if (value.empty() && !(optional && arg == optionName)) {
    platform::Note(optionName + " needs a file name, as " + optionName +
                   (optional ? "=FILE" : "=FILE or " + optionName + " FILE") +
                   (input ? "" : " (- for standard output)"));
    platform::Exit(kExitBadOption);
  }
  name = value.empty() ? "-" : value;
}

// Names as a list in words: "a, b and c".
std::string InWords(const std::vector<std::string>& names, const char* last) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == names.size() ? last : ", ") + names[i];
  }
  return text;
}

// The options whose file may stand in the next argument.
std::vector<std::string> FileOptionNames() {
  std::vector<std::string> names;
  for (const LongOption& option : kLongOptions) {
    if (option.Form == ValueForm::kFile) names.emplace_back(option.Name);
  }
  return names;
}

}  // namespace

std::span<const LongOption> LongOptions() { return kLongOptions; }

void ReadLongOptions(RunOptions& options) {
  SetLongOptionsWithFile(FileOptionNames());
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
        TakeFile(roles, i, option, option.File != nullptr ? options.*option.File : files[row]);
      }
    }
    if (!known) {
      platform::Note("unknown option " + arg + "; tvxcost --help lists the options");
      platform::Exit(kExitBadOption);
    }
  }
  for (size_t row = 0; row < std::size(kLongOptions); ++row) {
    if (files[row].empty()) continue;
    options.Outputs.push_back(AskedOutput{kLongOptions[row].Name, files[row],
                                          kLongOptions[row].Output(), {}});
    options.AnyAnswer = true;
  }
}

std::string OutputOptionsText() {
  std::vector<std::string> outputs;
  for (const LongOption& option : kLongOptions) {
    if (option.Output != nullptr) outputs.emplace_back(option.Usage);
  }
  return InWords(outputs, " or ");
}

std::string FileOptionsText() {
  return InWords(FileOptionNames(), " and ");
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
