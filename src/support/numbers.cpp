// The texts of numbers: decimal, in fields, as amounts of hundredths.
#include "support/numbers.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace tvx {

namespace {

// Turns integers into decimal text, either as a string or written into a caller's buffer with the
// position after the last character handed back. The amount strings wrap the buffer writers, and
// those build on each other down to PutDigits and the digit-pair table. The writers take no buffer
// size, so the caller must supply enough room. Negative values are negated as unsigned, which
// keeps the magnitude right even for the smallest integer.
constexpr size_t kMaxNumberText = 12;

}  // namespace

std::string IntToStr(int32_t value) {
  // Built by hand from the magnitude so that -2147483648 needs no care.
  char buffer[kMaxNumberText];
  size_t pos = sizeof buffer;
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    buffer[--pos] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) buffer[--pos] = '-';
  return platform::Cut(std::string_view(buffer + pos, sizeof buffer - pos), kMaxNumberText);
}

// Blanks in front of the text become zeros while a sign stays beside its digits, so -5 in width 4
// gives 00-5. Widths above 12 count as 12.
std::string IntToStrZero(int32_t value, uint8_t width) {
  const size_t field = width > kMaxNumberText ? kMaxNumberText : width;
  std::string text = IntToStr(value);
  if (text.size() < field) text.insert(0, field - text.size(), ' ');
  for (char& c : text) {
    if (c == ' ') c = '0';
  }
  return platform::Cut(text, kMaxNumberText);
}

std::string TwoDigits(uint16_t value) { return platform::Cut(IntToStrZero(value, 2), 2); }

// Dropping last digits until two remain gives the leading pair without building a string: 1234
// becomes 123, then 12.
char* PutTwoDigits(char* out, uint16_t value) {
  // The first two characters of the zero-padded decimal text.
  unsigned v = value;
  if (v < 10) {
    out[0] = '0';
    out[1] = static_cast<char>('0' + v);
    return out + 2;
  }
  while (v >= 100) v /= 10;
  out[0] = static_cast<char>('0' + v / 10);
  out[1] = static_cast<char>('0' + v % 10);
  return out + 2;
}

char* PutNumber(char* out, int32_t value, int width) {
  const uint32_t magnitude =
      value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // Ten digits hold the largest magnitude, 2147483648; the sign is counted separately in length.
  char digits[10];
  const auto count = static_cast<int>(PutDigits(digits, magnitude) - digits);
  const int length = count + (value < 0 ? 1 : 0);
  for (int pad = width - length; pad > 0; --pad) *out++ = ' ';
  if (value < 0) *out++ = '-';
  std::memcpy(out, digits, static_cast<size_t>(count));
  return out + count;
}

char* PutAmount(char* out, int32_t hundredths) {
  if (hundredths >= 0) {
    out = PutNumber(out, hundredths / 100, 4);
    *out++ = '.';
    return PutTwoDigits(out, static_cast<uint16_t>(hundredths % 100));
  }
  // A negative amount keeps its sign in front of the whole units of its
  // absolute value; the cents are never negative.
  const uint32_t magnitude = 0u - static_cast<uint32_t>(hundredths);
  // Negatives go this way because -5 / 100 is 0 and would lose its sign. For -105 the units are
  // "1", the length with sign is 2, and two blanks lead to "  -1.05".
  char units[12];
  char* end = PutNumber(units, static_cast<int32_t>(magnitude / 100), 0);
  const auto length = static_cast<size_t>(end - units) + 1;
  for (size_t i = length; i < 4; ++i) *out++ = ' ';
  *out++ = '-';
  for (const char* p = units; p != end; ++p) *out++ = *p;
  *out++ = '.';
  return PutTwoDigits(out, static_cast<uint16_t>(magnitude % 100));
}

std::string AmountText(int32_t hundredths) {
  char buffer[16];
  return std::string(buffer, static_cast<size_t>(PutAmount(buffer, hundredths) - buffer));
}

char* PutInteger(char* out, int64_t value) {
  uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  if (value < 0) *out++ = '-';
  // Zero leaves here as "0"; the loop below would write nothing for it.
  if (magnitude <= UINT32_MAX) return PutDigits(out, static_cast<uint32_t>(magnitude));
  char digits[20];
  size_t n = 0;
  while (magnitude != 0) {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  while (n > 0) *out++ = digits[--n];
  return out;
}

char* PutDecimal(char* out, int64_t hundredths) {
  const uint64_t magnitude =
      hundredths < 0 ? 0u - static_cast<uint64_t>(hundredths) : static_cast<uint64_t>(hundredths);
  if (hundredths < 0) *out++ = '-';
  const uint64_t units = magnitude / 100;
  // Units never exceed 92233720368547758, so the cast stays positive and PutInteger adds no second
  // sign.
  out = units <= UINT32_MAX ? PutDigits(out, static_cast<uint32_t>(units))
                            : PutInteger(out, static_cast<int64_t>(units));
  *out++ = '.';
  std::memcpy(out, kDigitPairs + 2 * (magnitude % 100), 2);
  return out + 2;
}

std::string DecimalAmount(int64_t hundredths) {
  char buffer[32];
  return std::string(buffer, PutDecimal(buffer, hundredths));
}

std::string IntegerText(int64_t value) {
  char buffer[24];
  return std::string(buffer, PutInteger(buffer, value));
}

}  // namespace tvx
