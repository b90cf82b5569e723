// Numbers and their decimal texts: text to number the way the
// configuration and the command line need it.
#include <cstdint>
#include <string>

#include "platform/numbers.h"

namespace tvx::platform {

namespace {

// Parsing is one pass from left to right in which every failure leaves through Fail, so a result
// of 0 is a real zero only when errorPos is 0. Printing collects the digits backwards and then
// reverses them.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int32_t Fail(int& errorPos, size_t index) {
  errorPos = static_cast<int>(index) + 1;
  return 0;
}

}  // namespace

std::string NumberToText(int32_t value, int width) {
  char digits[12];
  // Widened before the negation, because -2147483648 has no positive int32_t.
  int64_t v = value;
  const bool negative = v < 0;
  if (negative) v = -v;
  int k = 0;
  // Runs at least once, so that 0 gives "0".
  do {
    digits[k++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  std::string out;
  const int length = k + (negative ? 1 : 0);
  if (width > length) out.append(static_cast<size_t>(width - length), ' ');
  if (negative) out += '-';
  while (k > 0) out += digits[--k];
  return out;
}

int32_t TextToNumber(std::string_view text, int& errorPos) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i < n && text[i] == '$') {
    ++i;
    if (i == n) return Fail(errorPos, n);
    uint32_t bits = 0;
    for (; i < n; ++i) {
      const int d = HexDigit(text[i]);
      if (d < 0) return Fail(errorPos, i);
      // Another shift would lose the top digit; leading zeros may run on freely.
      if (bits > 0x0FFFFFFFu) return Fail(errorPos, i);
      bits = (bits << 4) | static_cast<uint32_t>(d);
    }
    // Hex wraps instead of being range-checked: "-$1" and "$FFFFFFFF" both give -1.
    if (negative) bits = 0u - bits;
    errorPos = 0;
    return static_cast<int32_t>(bits);
  }
  if (i == n) return Fail(errorPos, n);
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  int64_t magnitude = 0;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return Fail(errorPos, i);
    magnitude = magnitude * 10 + (c - '0');
    // Tested at each digit, so magnitude cannot overflow; "2147483648" fails at position 10,
    // "-2147483648" passes.
    if (magnitude > limit) return Fail(errorPos, i);
  }
  errorPos = 0;
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace tvx::platform
