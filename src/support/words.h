// Blank-separated words: counting, extracting, and the number reading that
// goes with them (the platform's text to number, with a short path for
// plain digits).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tvx {

uint8_t WordCount(std::string_view text);
// Words first .. first+count-1, with the blanks between them as they stand.
std::string ExtractWords(uint8_t first, uint8_t count, std::string_view text);
// 0 when empty or not a number.
int32_t StrToLong(std::string_view text);

// The common case of the per-line fields: 1 to 9 decimal digits and nothing
// else, which is its own value. False for every other text, which then
// goes to the platform's text to number.
inline bool PlainDigits(std::string_view text, int32_t& value) {
  if (text.empty() || text.size() > 9) return false;
  int32_t v = 0;
  for (const char c : text) {
    const auto digit = static_cast<unsigned>(static_cast<unsigned char>(c) - '0');
    if (digit > 9) return false;
    v = v * 10 + static_cast<int32_t>(digit);
  }
  value = v;
  return true;
}

// Splits a line once into its blank-separated words. Gives the number of
// words (up to 255); the first maxWords of them are stored as views into
// text. Same words as WordCount and ExtractWords(i, 1).
struct WordSpans {
  static constexpr int kMax = 9;
  std::string_view Word[kMax];
};
int SplitWords(std::string_view text, WordSpans& spans);

}  // namespace tvx
