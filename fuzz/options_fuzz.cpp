// The command line through the reading of the options.
//
// Input: pieces separated by NUL bytes; the first is the value of TASK (none
// when empty), the others are the arguments. The options are checked against
// the look-ups done by hand.
#include <stdlib.h>

#include <algorithm>

#include "config/config.h"
#include "driver/options.h"
#include "fuzz_common.h"
#include "support/text.h"

namespace {

constexpr size_t kMaxArgs = 64;

std::vector<std::string> args;

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// An option: one beginning with "-" but "-" alone, or "/?" or "/DEBUG".
bool IsOption(const std::string& a) {
  return (a.starts_with("-") && a != "-") || Upper(a).starts_with("/?") ||
         Upper(a).starts_with("/DEBUG");
}

const char* const kValued[] = {"-L", "-A", "-DF", "-DT", "-N", "-P"};
const char* const kFlags[] = {"-DEBUG", "/DEBUG", "-?", "/?", "-CHNO", "-SALL"};

// The arguments as the options take them: what each use of a DOS option
// holds, and the long options with their files, in one pass as a user
// reads the rules.
struct Model {
  std::vector<std::pair<std::string, std::string>> Uses;  // option, value
  std::vector<std::pair<std::string, std::string>> Long;  // argument, its next file or ""
};

Model Read() {
  Model m;
  bool ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (ended) continue;
    if (a == "--") {
      ended = true;
      continue;
    }
    if (a.starts_with("--") || a == "-h" || a == "-H") {
      std::string file;
      const bool takesNext = a == "--csv" || a == "--json" || a == "--html" || a == "--nodelist" ||
                             a == "--period-start" || a == "--budget";
      if (takesNext && i + 1 < args.size()) file = args[++i];
      m.Long.emplace_back(a, file);
      continue;
    }
    const std::string up = Upper(a);
    std::string option;
    for (const char* o : kValued) {
      if (option.empty() && up.starts_with(o)) option = o;
    }
    const bool valued = !option.empty();
    for (const char* o : kFlags) {
      if (option.empty() && up.starts_with(o)) option = o;
    }
    if (option.empty()) continue;
    std::string value;
    if (valued && a.size() == option.size() && i + 1 < args.size() && !args[i + 1].empty() &&
        !IsOption(args[i + 1])) {
      value = args[++i];
    } else {
      value = a.substr(option.size());
      if (valued && value.starts_with('=')) value.erase(0, 1);
    }
    m.Uses.emplace_back(option, value);
  }
  return m;
}

Model model;

// A day of 1 to 28 in one or two digits.
bool PeriodStartIsDay(const std::string& text) {
  if (text.empty() || text.size() > 2) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const int day = std::stoi(text);
  return day >= 1 && day <= 28;
}

// Digits, and one "." with one or two digits after it.
bool IsAmount(const std::string& text) {
  const size_t dot = text.find('.');
  const std::string units = text.substr(0, dot);
  const std::string cents = dot == std::string::npos ? "" : text.substr(dot + 1);
  if (units.empty() || units.size() > 15 || cents.size() > 2 || (dot != std::string::npos && cents.empty())) {
    return false;
  }
  return std::all_of(units.begin(), units.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         std::all_of(cents.begin(), cents.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool Present(const std::string& option) {
  return std::any_of(model.Uses.begin(), model.Uses.end(),
                     [&](const auto& use) { return use.first == option; });
}

std::string Value(const std::string& option) {
  for (const auto& [o, value] : model.Uses) {
    if (o == option) return value;
  }
  return std::string();
}

// The start of the day of a date option, as the run takes it; false for a
// text in none of its forms, which ends the run.
bool DateBound(const std::string& text, const char* fallback, tvx::UnixTime& bound) {
  if (text.empty()) {
    bound = tvx::DateTextToUnix(fallback);
    return true;
  }
  return tvx::DateOptionToUnix(text, bound);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvxfuzz::SetUp("options");
  unsetenv("TZ");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pieces = tvxfuzz::Split(input, '\0', kMaxArgs + 1);
  if (pieces[0].empty()) {
    unsetenv("TASK");
  } else {
    setenv("TASK", pieces[0].c_str(), 1);
  }
  args.assign(pieces.begin() + 1, pieces.end());
  // The last piece may hold further NULs; an argument ends at the first.
  for (std::string& a : args) a = a.substr(0, a.find('\0'));
  model = Read();
  std::vector<const char*> argv{"tvxcost"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  tvx::platform::InitPlatform(static_cast<int>(argv.size()), argv.data());
  TVX_FUZZ_CHECK(tvx::platform::ArgCount() == static_cast<int>(args.size()));

  tvx::RunOptions o;
  int code = -1;
  try {
    // The long options are read before the banner: an unknown one ends the
    // run there.
    o = tvx::ReadCommandLine();
    TVX_FUZZ_CHECK(o.Help == std::any_of(model.Long.begin(), model.Long.end(), [](const auto& a) {
                     return a.first == "--help" || a.first == "-h" || a.first == "-H";
                   }));
    tvx::TakeStartOptions(o);
  } catch (const tvxfuzz::ExitCalled& e) {
    code = e.Code;
  }
  // The long options: the outputs once each with a file name (--summary
  // also without, the others after "=" or in the next argument), --quiet,
  // --help and --version; any other stops the run.
  bool anyOutput = false;
  bool bad = false;
  std::vector<std::string> outputsSeen;
  for (const auto& [a, next] : model.Long) {
    if (a == "--help" || a == "--version" || a == "--quiet" || a == "-h" || a == "-H") continue;
    const size_t eq = a.find('=');
    const std::string option = a.substr(0, eq);
    const std::string file = eq != std::string::npos ? a.substr(eq + 1) : next;
    const bool output = option == "--summary" || option == "--csv" || option == "--json" ||
                        option == "--html";
    // The nodelist is an input: a file once, and no output; the day the
    // months begin and the budget are values, the budget an answer.
    const bool value = option == "--period-start" || option == "--budget";
    const bool known = output || value || option == "--nodelist";
    const bool twice =
        std::find(outputsSeen.begin(), outputsSeen.end(), option) != outputsSeen.end();
    if (!known || twice || !(!file.empty() || a == "--summary")) {
      TVX_FUZZ_CHECK(code == 1);
      return 0;
    }
    outputsSeen.push_back(option);
    anyOutput = anyOutput || output || option == "--budget";
    if (option == "--period-start" && !PeriodStartIsDay(file)) bad = true;
    if (option == "--budget" && !IsAmount(file)) bad = true;
  }
  // A value that is none ends the run once every long option is read.
  if (bad) {
    TVX_FUZZ_CHECK(code == 1);
    return 0;
  }
  std::string nodelist;
  for (const auto& [a, next] : model.Long) {
    if (a == "--nodelist") nodelist = next;
    if (a.starts_with("--nodelist=")) nodelist = a.substr(11);
  }
  TVX_FUZZ_CHECK(o.NodelistName == nodelist);

  // A value is taken whole, or refused.
  std::string akas;
  for (const auto& [o, value] : model.Uses) {
    if (o != "-A" || value.empty()) continue;
    akas += (akas.empty() ? "" : ";") + value;
  }
  bool tooLong = akas.size() > tvx::kMaxText;
  for (const auto& use : model.Uses) tooLong = tooLong || use.second.size() > tvx::kMaxText;
  TVX_FUZZ_CHECK(o.AkaList == akas);
  if (tooLong) {
    TVX_FUZZ_CHECK(code == 1);
    return 0;
  }
  const std::string outLog = Value("-L");
  const bool help = Present("-?") || Present("/?") || (outLog.empty() && !anyOutput);
  TVX_FUZZ_CHECK(o.Debug == (Present("-DEBUG") || Present("/DEBUG")));
  TVX_FUZZ_CHECK(o.OutLogName == outLog);
  if (help) {
    TVX_FUZZ_CHECK(code == 1);
    return 0;
  }
  TVX_FUZZ_CHECK(o.AllAkas == o.AkaList.empty());
  TVX_FUZZ_CHECK(o.ChangeZeroMinutes == !Present("-CHNO"));
  tvx::UnixTime from = 0, to = 0;
  if (!DateBound(Value("-DF"), "01.01.70", from) || !DateBound(Value("-DT"), "31.12.37", to)) {
    TVX_FUZZ_CHECK(code == 1);
    return 0;
  }
  TVX_FUZZ_CHECK(code == -1);
  TVX_FUZZ_CHECK(o.DateFrom == from && o.DateTo == to);
  TVX_FUZZ_CHECK(o.Task >= 1 && o.Task <= 250);
  const std::string n = Value("-N");
  if (!n.empty() || !pieces[0].empty()) {
    int errorPos = 0;
    const int32_t v = tvx::platform::TextToNumber(n.empty() ? pieces[0].substr(0, 255) : n, errorPos);
    const int expected = errorPos != 0 || v < 1 ? 1 : v > 250 ? 250 : v;
    TVX_FUZZ_CHECK(o.Task == expected);
  } else {
    TVX_FUZZ_CHECK(o.Task == 1);
  }
  TVX_FUZZ_CHECK(o.PrivateLogName == Value("-P") && o.ScanAll == Present("-SALL"));
  return 0;
}
