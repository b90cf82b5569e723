// The text module: case, trimming, directory names, file existence, the
// length cut of texts, and the command-line look-ups and the task-number
// rule that the driver and the configuration share; its number texts are
// those of numbers.h.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "support/numbers.h"

namespace tvx {

// The length cut and the declared lengths, as the platform defines them.
using platform::Cut;
using platform::CutView;
using platform::kMaxAkaText;
using platform::kMaxArgName;
using platform::kMaxExtension;
using platform::kMaxHostText;
using platform::kMaxPath;
using platform::kMaxPersonName;
using platform::kMaxText;

bool FileExists(const std::string& name);

// When given is longer than limit: says on standard error what the name was
// cut to and what then became of it (outcome, such as "was not found"), and
// how to keep host paths within DOS lengths.
void NoteCutName(std::string_view given, size_t limit, std::string_view outcome);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
std::string ProperCase(std::string_view text);
std::string TrimRight(std::string_view text);
std::string AddBackslash(std::string_view text);
// -1 when empty or not a number; else the low 16 bits, signed.
int16_t StrToInt(std::string_view text);


// The command line, read in one pass over arguments 1 to the last. The
// options are found by prefix, case-blind: the value of one that takes a
// value is the rest of its argument (without one "=" that begins it), or,
// when the option stands alone, the next argument if that is no option
// ("-" alone is none). "--" ends the options: no argument after it is one.
// A long option that takes a file (SetLongOptionsWithFile) takes it after
// "=" or as the next argument, whatever that is. Values are whole.

// The options that take a value, and those that stand alone.
inline constexpr const char* kValueOptions[] = {"-L", "-A", "-DF", "-DT", "-N", "-P"};
inline constexpr const char* kFlagOptions[] = {"-DEBUG", "/DEBUG", "-?", "/?", "-CHNO", "-SALL"};
// The long options whose file may stand in the next argument, as the
// driver's table of long options lists them: given
// once, before the arguments are looked at.
void SetLongOptionsWithFile(std::vector<std::string> names);

// What each argument is to the options.
enum class ArgumentRole {
  kOther,      // matches no option
  kOption,     // an option (by prefix)
  kValue,      // the value of the option before it
  kLong,       // a long option, "-h" among them
  kLongFile,   // the file of the long option before it
  kEnd,        // "--"
  kAfterEnd,   // after "--"
};
// The role of each argument, by its number (1 to the last; 0 and one past
// the last are kOther).
std::vector<ArgumentRole> ArgumentRoles();

// One use of an option: its argument, its value, and the argument that
// holds the value when it stands apart (0: attached or none).
struct OptionUse {
  int Arg = 0;
  std::string Value;
  int ValueArg = 0;
};
// Every use of the option in argument order.
std::vector<OptionUse> ParamUses(const std::string& prefix);
// The value of the first use; empty when there is none.
std::string ParamValue(const std::string& prefix);
bool ParamPresent(const std::string& prefix);
// Whether an argument is an option: one that begins with "-" but "-"
// alone, or with "/" as "/?" and "/DEBUG" do.
bool IsOptionArgument(const std::string& arg);

// The task-number rule: an empty text changes nothing; a failed conversion
// or a value below 1 gives 1; above 250 gives 250.
void ApplyTaskNumberRule(uint8_t& task, const std::string& text);

// The task number of the run: 1, then TASK, then "-N".
uint8_t TaskNumberFromInputs();

}  // namespace tvx
