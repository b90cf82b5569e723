// Number texts, case, trimming, directory names, file existence, and the
// command-line look-ups.

#include "support/text.h"

#include <cstring>
#include <utility>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/startup.h"
#include "support/words.h"

namespace tvx {

namespace {


// Offers string helpers for case, trimming and number parsing, and reads the command line.
// ArgumentRoles classes the arguments from left to right, ParamUses picks the uses of one option
// by those roles, and the value, presence and task-number look-ups rest on it. Roles are worked
// out afresh on each call. The names of long options that take a file are module state, so they
// must be set before the first look-up, or a file standing apart is classed like an ordinary
// argument.
bool IsWordBreak(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 32 && b <= 64) || c == '_' || c == '\\';
}

}  // namespace

bool FileExists(const std::string& name) {
  return platform::DirSearch(Cut(name, kMaxArgName));
}

// Only reports: the cut is worked out again for the message, and a name exactly at the limit says
// nothing.
void NoteCutName(std::string_view given, size_t limit, std::string_view outcome) {
  if (given.size() <= limit) return;
  platform::Note(std::string(given) + " has " + IntToStr(static_cast<int32_t>(given.size())) +
                 " characters, more than the " + IntToStr(static_cast<int32_t>(limit)) +
                 " a DOS name holds here, so it was cut to " + Cut(given, limit) + ", which " + std::string(outcome));
  platform::Note(
      "a drive mapped in TVXCOST_DRIVES (such as C=/srv/fido, then C:\\...) or a shorter TVX "
      "keeps paths within the limit");
}

// Changes ASCII letters only; other bytes pass unchanged, and the result is cut to kMaxText.
std::string UpperCase(std::string_view text) {
  std::string result = Cut(text, kMaxText);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

std::string LowerCase(std::string_view text) {
  std::string result = Cut(text, kMaxText);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

// The wait for a capital lasts until a letter comes, and digits and punctuation count as breaks:
// "o'neil" gives "O'Neil" and "4th" gives "4Th".
std::string ProperCase(std::string_view text) {
  std::string result = LowerCase(text);
  bool wordStart = true;
  for (char& c : result) {
    if (wordStart && c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
      wordStart = false;
    } else if (!wordStart && IsWordBreak(c)) {
      wordStart = true;
    }
  }
  return result;
}

std::string TrimRight(std::string_view text) {
  const size_t last = text.find_last_not_of(' ');
  return Cut(last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1),
             kMaxText);
}

std::string AddBackslash(std::string_view text) {
  std::string result = TrimRight(text);
  // An empty or all-blank name stays empty, so it does not turn into the root directory.
  if (!result.empty() && result.back() != '\\') result += '\\';
  // A name that already fills the text keeps its length and gets none.
  return Cut(result, kMaxText);
}

int16_t StrToInt(std::string_view text) {
  if (int32_t plain; PlainDigits(text, plain)) {
    // Keeps the low 16 bits, so 40000 comes back as -25536.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(plain)));
  }
  int errorPos = 0;
  const int32_t value = platform::TextToNumber(text, errorPos);
  if (errorPos != 0) return -1;
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value)));
}

// A slash alone does not make an option, so a host path such as /srv/x can be a value. "-5" does
// count as one, so it is not taken as the value of a preceding "-N".
bool IsOptionArgument(const std::string& arg) {
  if (arg.starts_with("-")) return arg != "-";
  const std::string upper = UpperCase(arg);
  return upper.starts_with("/?") || upper.starts_with("/DEBUG");
}

namespace {

// Module state: the long options whose file may stand apart, from the
// driver's table.
std::vector<std::string> longOptionsWithFile;

// The option an argument begins with, or nullptr.
const char* OptionOf(const std::string& upper) {
  // The first match wins. No entry in either table begins another, so order does not matter now;
  // adding "-D" here would hide "-DEBUG".
  for (const char* option : kValueOptions) {
    if (upper.starts_with(option)) return option;
  }
  for (const char* option : kFlagOptions) {
    if (upper.starts_with(option)) return option;
  }
  return nullptr;
}

bool TakesValue(const char* option) {
  for (const char* valued : kValueOptions) {
    if (std::strcmp(valued, option) == 0) return true;
  }
  return false;
}

}  // namespace

void SetLongOptionsWithFile(std::vector<std::string> names) {
  longOptionsWithFile = std::move(names);
}

std::vector<ArgumentRole> ArgumentRoles() {
  const int count = platform::ArgCount();
  // Slot 0 is unused, and the slot past the last argument lets ParamUses look at i + 1 without a
  // bounds test.
  std::vector<ArgumentRole> roles(static_cast<size_t>(count) + 2, ArgumentRole::kOther);
  bool ended = false;
  for (int i = 1; i <= count; ++i) {
    const auto at = static_cast<size_t>(i);
    const std::string arg = platform::ArgStr(i);
    if (ended) {
      roles[at] = ArgumentRole::kAfterEnd;
    } else if (arg == "--") {
      roles[at] = ArgumentRole::kEnd;
      ended = true;
    } else if (arg.starts_with("--") || arg == "-h" || arg == "-H") {
      roles[at] = ArgumentRole::kLong;
      for (const std::string& option : longOptionsWithFile) {
        // Stepping over the file keeps a name such as -N5 from being classed as an option. The
        // search goes on after a match, so a name listed twice would step over one argument too
        // many.
        if (arg == option && i < count) {
          roles[at + 1] = ArgumentRole::kLongFile;
          ++i;
        }
      }
    } else if (const char* option = OptionOf(UpperCase(arg)); option != nullptr) {
      roles[at] = ArgumentRole::kOption;
      const std::string next = i < count ? platform::ArgStr(i + 1) : std::string();
      // Only a bare option looks ahead: "-N 5" takes the 5, while "-N5" and "-N=" already carry
      // their value, even an empty one.
      if (TakesValue(option) && arg.size() == std::strlen(option) && !next.empty() &&
          !IsOptionArgument(next)) {
        roles[at + 1] = ArgumentRole::kValue;
        ++i;
      }
    }
  }
  return roles;
}

std::vector<OptionUse> ParamUses(const std::string& prefix) {
  const std::vector<ArgumentRole> roles = ArgumentRoles();
  std::vector<OptionUse> uses;
  const int count = platform::ArgCount();
  for (int i = 1; i <= count; ++i) {
    const ArgumentRole role = roles[static_cast<size_t>(i)];
    // kOther stays in so that a prefix missing from the option tables can still be found.
    if (role != ArgumentRole::kOption && role != ArgumentRole::kOther) continue;
    const std::string arg = platform::ArgStr(i);
    // Only the argument is upper-cased, so prefix must be given in capitals.
    if (!UpperCase(arg).starts_with(prefix)) continue;
    OptionUse use;
    use.Arg = i;
    // The size test matters when prefix is shorter than the option: for "-D" and the arguments
    // "-DF x", the value is "F", not "x".
    if (roles[static_cast<size_t>(i) + 1] == ArgumentRole::kValue && arg.size() == prefix.size()) {
      use.ValueArg = i + 1;
      use.Value = platform::ArgStr(i + 1);
    } else {
      // A value written as -L=name: the "=" goes, as a user of other tools
      // means it.
      std::string_view rest = std::string_view(arg).substr(prefix.size());
      if (rest.starts_with('=')) rest.remove_prefix(1);
      use.Value = std::string(rest);
    }
    uses.push_back(std::move(use));
  }
  return uses;
}

// An option without a value also gives an empty text; ParamPresent tells the two apart.
std::string ParamValue(const std::string& prefix) {
  const std::vector<OptionUse> uses = ParamUses(prefix);
  return uses.empty() ? std::string() : uses.front().Value;
}

bool ParamPresent(const std::string& prefix) { return !ParamUses(prefix).empty(); }

void ApplyTaskNumberRule(uint8_t& task, const std::string& text) {
  if (text.empty()) return;
  int errorPos = 0;
  const int32_t value = platform::TextToNumber(text, errorPos);
  if (errorPos != 0 || value < 1) {
    task = 1;
  } else if (value > 250) {
    // Without this bound the cast to 8 bits would wrap, turning 300 into 44.
    task = 250;
  } else {
    task = static_cast<uint8_t>(value);
  }
}

uint8_t TaskNumberFromInputs() {
  uint8_t task = 1;
  ApplyTaskNumberRule(task, platform::GetEnv("TASK"));
  // Applied last, so "-N" overrides TASK; an unreadable "-N" value gives 1 rather than falling
  // back to TASK, while an empty one leaves TASK's number.
  ApplyTaskNumberRule(task, ParamValue("-N"));
  return task;
}

}  // namespace tvx
