// Blank-separated words, and StrToLong over the platform's text to number.

#include "support/words.h"

#include <bit>
#include <cstring>

#include "platform/numbers.h"
#include "support/wordsby.h"

namespace tvx {

uint8_t WordCount(std::string_view text) { return WordCountBy(' ', text); }

std::string ExtractWords(uint8_t first, uint8_t count, std::string_view text) {
  return ExtractWordsBy(first, count, ' ', text);
}

namespace {

// Bit i set when character i of the block (at most 64) is no blank; the
// bits from length on are 0. Reads nothing outside the block: a last part
// shorter than a step is read as the step that ends with the block.
inline uint64_t NonBlankMask(const char* block, size_t length) {
  uint64_t mask = 0;
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    if (length >= 8) {
      // A byte of x ^ blanks is zero exactly for a blank, and its high bit
      // after the carry-free test says "no blank"; the multiplication
      // gathers the eight high bits into one byte.
      const auto nonBlank8 = [&](size_t at) {
        constexpr uint64_t kBlanks = 0x2020202020202020u;
        constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
        constexpr uint64_t kHigh = 0x8080808080808080u;
        uint64_t x;
        std::memcpy(&x, block + at, 8);
        const uint64_t y = x ^ kBlanks;
        const uint64_t nonZero = (((y & kLow7) + kLow7) | y) & kHigh;
        return ((nonZero >> 7) * 0x0102040810204080u) >> 56;
      };
      for (; i + 8 <= length; i += 8) mask |= nonBlank8(i) << i;
      if (i < length) mask |= nonBlank8(length - 8) >> (8 - (length - i)) << i;
      return mask;
    }
  }
  for (; i < length; ++i) {
    if (block[i] != ' ') mask |= uint64_t{1} << i;
  }
  return mask;
}

// std::popcount becomes a library call on hosts built without the
// instruction; the bit-sum is as quick.
int BitCount(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

// A text of at most 63 characters, the usual call line: one mask, and the
// n-th word runs from the n-th start to the n-th end.
int SplitShortWords(std::string_view text, WordSpans& spans) {
  const uint64_t nonBlank = NonBlankMask(text.data(), text.size());
  const uint64_t starts = nonBlank & ~(nonBlank << 1);
  const uint64_t ends = ~nonBlank & (nonBlank << 1);
  const int count = BitCount(starts);
  const int stored = count < WordSpans::kMax ? count : WordSpans::kMax;
  uint64_t s = starts, e = ends;
  for (int k = 0; k < stored; ++k) {
    const auto begin = static_cast<size_t>(std::countr_zero(s));
    const auto end = static_cast<size_t>(std::countr_zero(e));
    spans.Word[k] = text.substr(begin, end - begin);
    s &= s - 1;
    e &= e - 1;
  }
  return count;
}

}  // namespace

int SplitWords(std::string_view text, WordSpans& spans) {
  if (text.size() < 64) return SplitShortWords(text, spans);
  // The words are the runs of non-blanks: a start where a non-blank follows
  // a blank (or the text's start), an end where a blank follows a non-blank.
  int count = 0;
  size_t begin = 0;
  bool previous = false;  // the character before the block is no blank
  const size_t size = text.size();
  for (size_t base = 0; base < size; base += 64) {
    const size_t length = size - base < 64 ? size - base : 64;
    const uint64_t nonBlank = NonBlankMask(text.data() + base, length);
    const uint64_t before = nonBlank << 1 | (previous ? 1u : 0u);
    const uint64_t valid = length == 64 ? ~uint64_t{0} : (uint64_t{1} << length) - 1;
    uint64_t edges = (nonBlank ^ before) & valid;
    while (edges != 0) {
      const auto bit = static_cast<size_t>(std::countr_zero(edges));
      edges &= edges - 1;
      const size_t pos = base + bit;
      if (nonBlank >> bit & 1u) {
        begin = pos;
      } else {
        if (count < WordSpans::kMax) spans.Word[count] = text.substr(begin, pos - begin);
        if (count < 255) ++count;
      }
    }
    previous = (nonBlank >> (length - 1) & 1u) != 0;
  }
  if (previous) {
    if (count < WordSpans::kMax) spans.Word[count] = text.substr(begin);
    if (count < 255) ++count;
  }
  return count;
}

int32_t StrToLong(std::string_view text) {
  if (int32_t plain; PlainDigits(text, plain)) return plain;
  int errorPos = 0;
  const int32_t value = platform::TextToNumber(text, errorPos);
  return errorPos == 0 ? value : 0;
}

}  // namespace tvx
