// The text module: number texts, case, trimming, directory names, file
// existence, the length cut of texts, and the command-line look-ups and the
// task-number rule that the driver and the configuration share.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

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
std::string IntToStrZero(int32_t value, uint8_t width);
std::string TwoDigits(uint16_t value);
std::string IntToStr(int32_t value);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
std::string ProperCase(std::string_view text);
std::string TrimRight(std::string_view text);
std::string AddBackslash(std::string_view text);
// -1 when empty or not a number; else the low 16 bits, signed.
int16_t StrToInt(std::string_view text);

// Writers into a caller's buffer for the per-record paths, which must not
// allocate. Each gives the position after what it wrote.

// "00" to "99" one after the other, two characters for each value.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
// The decimal digits of v, written so that they end just before end.
inline void PutDigitsEndingAt(char* end, uint32_t v) {
  while (v >= 100) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10) {
    std::memcpy(end - 2, kDigitPairs + 2 * v, 2);
  } else {
    end[-1] = static_cast<char>('0' + v);
  }
}
// The decimal digits of v, without sign or padding.
inline char* PutDigits(char* out, uint32_t v) {
  // Fields of addresses and calls are mostly one to four digits.
  if (v < 10) {
    *out = static_cast<char>('0' + v);
    return out + 1;
  }
  if (v < 100) {
    std::memcpy(out, kDigitPairs + 2 * v, 2);
    return out + 2;
  }
  const int digits = 3 + (v >= 1000u) + (v >= 10000u) + (v >= 100000u) + (v >= 1000000u) +
                     (v >= 10000000u) + (v >= 100000000u) + (v >= 1000000000u);
  PutDigitsEndingAt(out + digits, v);
  return out + digits;
}
// TwoDigits of value (2 characters).
char* PutTwoDigits(char* out, uint16_t value);
// The decimal text of value right-justified with blanks in width (at most
// 11 characters plus the padding); a longer value is written whole.
char* PutNumber(char* out, int32_t value, int width);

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
// The long options whose file may stand in the next argument (such as
// "--csv FILE"), as the driver's table of long options lists them: given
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
