// Blank-separated words: counting, extracting, and the number reading that
// goes with them.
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

// Number syntax shared by StrToLong and StrToInt: ok is false when the text
// (after leading blanks) is no number.
int32_t ParseNumber(std::string_view text, bool& ok);

// Splits a line once into its blank-separated words. Gives the number of
// words (up to 255); the first maxWords of them are stored as views into
// text. Same words as WordCount and ExtractWords(i, 1).
struct WordSpans {
  static constexpr int kMax = 9;
  std::string_view Word[kMax];
};
int SplitWords(std::string_view text, WordSpans& spans);

}  // namespace tvx
