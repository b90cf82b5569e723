// Blank-separated words and the number syntax of StrToLong and StrToInt.

#include "support/words.h"

#include "support/wordsby.h"

namespace tvx {

uint8_t WordCount(std::string_view text) { return WordCountBy(' ', text); }

std::string ExtractWords(uint8_t first, uint8_t count, std::string_view text) {
  return ExtractWordsBy(first, count, ' ', text);
}

int SplitWords(std::string_view text, WordSpans& spans) {
  int count = 0;
  size_t pos = 0;
  const size_t size = text.size();
  while (pos < size) {
    while (pos < size && text[pos] == ' ') ++pos;
    if (pos == size) break;
    const size_t begin = pos;
    while (pos < size && text[pos] != ' ') ++pos;
    if (count < WordSpans::kMax) spans.Word[count] = text.substr(begin, pos - begin);
    if (count < 255) ++count;
  }
  return count;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

int32_t ParseNumber(std::string_view text, bool& ok) {
  ok = false;
  size_t pos = 0;
  const size_t size = text.size();
  while (pos < size && text[pos] == ' ') ++pos;
  bool negative = false;
  if (pos < size && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  if (pos < size && text[pos] == '$') {
    ++pos;
    if (pos == size) return 0;
    uint32_t value = 0;
    for (; pos < size; ++pos) {
      const int digit = HexDigit(text[pos]);
      if (digit < 0 || value > 0x0FFFFFFFu) return 0;  // a 33rd significant bit
      value = value << 4 | static_cast<uint32_t>(digit);
    }
    ok = true;
    // The 32-bit pattern is the signed value; a "-" negates it, wrapping.
    return static_cast<int32_t>(negative ? 0u - value : value);
  }
  if (pos == size) return 0;
  // Magnitude up to 2^31, which only "-" may reach.
  const uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
  uint32_t value = 0;
  for (; pos < size; ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<uint32_t>(c - '0');
    if (value > (limit - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  ok = true;
  return static_cast<int32_t>(negative ? 0u - value : value);
}

int32_t StrToLong(std::string_view text) {
  if (text.empty()) return 0;
  bool ok = false;
  const int32_t value = ParseNumber(text, ok);
  return ok ? value : 0;
}

}  // namespace tvx
