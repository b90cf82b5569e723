#include "costlog/aka.h"

#include <charconv>

#include "support/text.h"

namespace tvx {
namespace {

// Every address text and pattern is read from its first 23 characters. A
// view, since the address of every call line passes here.
std::string_view CutAkaText(std::string_view text) { return CutView(text, kMaxAkaText); }

// 1-based position of the first c, 0 when absent.
size_t Pos(std::string_view text, char c) {
  size_t at = text.find(c);
  return at == std::string_view::npos ? 0 : at + 1;
}

// Characters first to last (1-based, inclusive); empty when last < first.
std::string_view Chars(std::string_view text, size_t first, size_t last) {
  if (last < first || first > text.size()) return {};
  return text.substr(first - 1, last - first + 1);
}

// The text form, written into buffer (23 characters at most).
std::string_view FormatAka(const AkaAddress& aka, char (&buffer)[kMaxAkaText + 1]) {
  char* out = buffer;
  char* const end = buffer + sizeof buffer;
  const uint16_t fields[4] = {aka.Zone, aka.Net, aka.Node, aka.Point};
  const char separators[3] = {':', '/', '.'};
  for (int i = 0; i < 4; ++i) {
    out = std::to_chars(out, end, fields[i]).ptr;
    if (i < 3) *out++ = separators[i];
  }
  return std::string_view(buffer, static_cast<size_t>(out - buffer));
}

}  // namespace

int16_t AkaZone(std::string_view text) {
  text = CutAkaText(text);
  size_t k = Pos(text, ':');
  if (k <= 1) return 0;
  return StrToInt(Chars(text, 1, k - 1));
}

int16_t AkaNet(std::string_view text) {
  text = CutAkaText(text);
  size_t k = Pos(text, ':');
  size_t s = Pos(text, '/');
  if (s <= k) return 0;
  return StrToInt(Chars(text, k + 1, s - 1));
}

int16_t AkaNode(std::string_view text) {
  text = CutAkaText(text);
  size_t s = Pos(text, '/');
  if (s <= 1) return 0;
  size_t d = Pos(text, '.');
  size_t a = Pos(text, '@');
  size_t last = d != 0 ? d - 1 : a != 0 ? a - 1 : text.size();
  return StrToInt(Chars(text, s + 1, last));
}

int16_t AkaPoint(std::string_view text) {
  text = CutAkaText(text);
  size_t d = Pos(text, '.');
  if (d <= 1) return 0;
  size_t a = Pos(text, '@');
  size_t last = a != 0 ? a - 1 : text.size();
  return StrToInt(Chars(text, d + 1, last));
}

AkaAddress StrToAka(std::string_view text) {
  text = CutAkaText(text);
  return AkaAddress{static_cast<uint16_t>(AkaZone(text)), static_cast<uint16_t>(AkaNet(text)),
                    static_cast<uint16_t>(AkaNode(text)), static_cast<uint16_t>(AkaPoint(text))};
}

std::string AkaToStr(const AkaAddress& aka) {
  char buffer[kMaxAkaText + 1];
  return std::string(FormatAka(aka, buffer));
}

bool AkaPatternMatches(std::string_view akaText, std::string_view pattern) {
  akaText = CutAkaText(akaText);
  pattern = CutAkaText(pattern);
  return akaText.substr(0, pattern.size()) == pattern;
}

bool AkaInList(const AkaAddress& aka, std::string_view list) {
  // One pass over the list: its patterns are the runs between ";" (blanks
  // belong to them), the same words that WordCountBy and ExtractWordsBy see.
  list = list.substr(0, kMaxText);
  char buffer[kMaxAkaText + 1];
  const std::string_view text = FormatAka(aka, buffer);
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    if (end > start && AkaPatternMatches(text, list.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace tvx
