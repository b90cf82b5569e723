// Words separated by a delimiter character that the caller names. The blank
// words of words.cpp are the same routines with the blank as delimiter.

#include "support/wordsby.h"

#include "support/text.h"

namespace tvx {

namespace {

// 1-based position where word n begins, counting from position start (the
// character before start counts as a delimiter); 0 when there is no such
// word. n counts up to 255 at most.
size_t WordStartBy(size_t start, unsigned n, char delimiter, std::string_view text) {
  if (text.empty() || n == 0 || start == 0 || start > text.size()) return 0;
  bool gap = true;
  unsigned begun = 0;
  for (size_t pos = start; pos <= text.size(); ++pos) {
    const bool isDelimiter = text[pos - 1] == delimiter;
    if (gap && !isDelimiter) {
      gap = false;
      if (++begun == n) return pos;
    } else if (!gap && isDelimiter) {
      gap = true;
    }
  }
  return 0;
}

}  // namespace

uint8_t WordCountBy(char delimiter, std::string_view text) {
  unsigned count = 0;
  bool gap = true;
  for (const char c : text) {
    const bool isDelimiter = c == delimiter;
    if (gap && !isDelimiter) {
      if (count < 255) ++count;
      gap = false;
    } else if (!gap && isDelimiter) {
      gap = true;
    }
  }
  return static_cast<uint8_t>(count);
}

std::string ExtractWordsBy(uint8_t first, uint8_t count, char delimiter, std::string_view text) {
  if (text.empty()) return {};
  const size_t p = WordStartBy(1, first, delimiter, text);
  if (p == 0) return {};
  // The word count is a byte: a count of 255 asks for word 0 after p, which
  // is never found, so the run reaches the text's end.
  size_t q = WordStartBy(p, static_cast<uint8_t>(count + 1), delimiter, text);
  if (q == 0) q = text.size() + 1;
  size_t e = q - 1;  // last character of the run, 1-based
  while (e >= p && text[e - 1] == delimiter) --e;
  if (e < p) return {};
  return Cut(text.substr(p - 1, e - p + 1), kMaxText);
}

}  // namespace tvx
