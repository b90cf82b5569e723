// Number texts, every one of them: decimal texts of the design's text
// module (IntToStr, IntToStrZero, TwoDigits) and the platform's fields
// (NumberToText), the writers into a caller's buffer for the per-call paths,
// and amounts of hundredths as the report and the answers show them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/numbers.h"

namespace tvx {

// The decimal text of value, right-justified with blanks in width (0:
// none); a longer value is written whole.
using platform::NumberToText;

std::string IntToStr(int32_t value);
// Zero-padded to width.
std::string IntToStrZero(int32_t value, uint8_t width);
// The first two characters of the value zero-padded to two: 7 is "07", 123
// is "12".
std::string TwoDigits(uint16_t value);
// A decimal integer of 64 bits.
std::string IntegerText(int64_t value);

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
// A decimal integer of 64 bits.
char* PutInteger(char* out, int64_t value);

// An amount in hundredths as units right-justified in 4, "." and two
// digits; a negative amount is "-" and the absolute value: the report's.
std::string AmountText(int32_t hundredths);
// The same text written into out (at most 16 characters).
char* PutAmount(char* out, int32_t hundredths);
// An amount in hundredths as a decimal number with two places and ".",
// -105 being -1.05: the answers'.
std::string DecimalAmount(int64_t hundredths);
char* PutDecimal(char* out, int64_t hundredths);

}  // namespace tvx
