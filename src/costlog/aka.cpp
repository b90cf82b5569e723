#include "costlog/aka.h"

#include "support/text.h"

namespace tvx {
namespace {

// Every address text and pattern is read from its first 23 characters. A
// view, since the address of every call line passes here.
std::string_view CutAkaText(std::string_view text) { return CutView(text, kMaxAkaText); }

// 1-based positions of the first ":", "/", "." and "@", 0 where absent:
// everything the field readers look up, found in one pass.
struct Marks {
  size_t Colon = 0, Slash = 0, Dot = 0, At = 0;
};

Marks FindMarks(std::string_view text) {
  Marks m;
  for (size_t i = 0; i < text.size(); ++i) {
    size_t* mark = nullptr;
    switch (text[i]) {
      case ':': mark = &m.Colon; break;
      case '/': mark = &m.Slash; break;
      case '.': mark = &m.Dot; break;
      case '@': mark = &m.At; break;
      default: continue;
    }
    if (*mark == 0) *mark = i + 1;
  }
  return m;
}

// Characters first to last (1-based, inclusive); empty when last < first.
std::string_view Chars(std::string_view text, size_t first, size_t last) {
  if (last < first || first > text.size()) return {};
  return text.substr(first - 1, last - first + 1);
}

// The text form written at out (23 characters at most); gives its end.
char* PutAka(char* out, const AkaAddress& aka) {
  out = PutDigits(out, aka.Zone);
  *out++ = ':';
  out = PutDigits(out, aka.Net);
  *out++ = '/';
  out = PutDigits(out, aka.Node);
  *out++ = '.';
  return PutDigits(out, aka.Point);
}

std::string_view FormatAka(const AkaAddress& aka, char (&buffer)[kMaxAkaText + 1]) {
  return std::string_view(buffer, static_cast<size_t>(PutAka(buffer, aka) - buffer));
}

int16_t ZoneOf(std::string_view text, const Marks& m) {
  if (m.Colon <= 1) return 0;
  return StrToInt(Chars(text, 1, m.Colon - 1));
}

int16_t NetOf(std::string_view text, const Marks& m) {
  if (m.Slash <= m.Colon) return 0;
  return StrToInt(Chars(text, m.Colon + 1, m.Slash - 1));
}

int16_t NodeOf(std::string_view text, const Marks& m) {
  if (m.Slash <= 1) return 0;
  const size_t last = m.Dot != 0 ? m.Dot - 1 : m.At != 0 ? m.At - 1 : text.size();
  return StrToInt(Chars(text, m.Slash + 1, last));
}

int16_t PointOf(std::string_view text, const Marks& m) {
  if (m.Dot <= 1) return 0;
  const size_t last = m.At != 0 ? m.At - 1 : text.size();
  return StrToInt(Chars(text, m.Dot + 1, last));
}

// The usual address, read in one pass: zone ":" net "/" node, then "."
// point, "@" domain, both or neither, each number 1 to 9 digits. There the
// readers' first ":", "/", "." and "@" are these separators (a domain after
// no point must hold no "."), so the fields are the numbers themselves.
// False for any other text, which the readers then take.
bool ReadPlainAka(std::string_view text, AkaAddress& aka) {
  size_t pos = 0;
  const auto number = [&](uint16_t& field) {
    uint32_t value = 0;
    const size_t first = pos;
    while (pos < text.size() && pos - first < 10) {
      const auto digit = static_cast<unsigned>(static_cast<unsigned char>(text[pos]) - '0');
      if (digit > 9) break;
      value = value * 10 + digit;
      ++pos;
    }
    field = static_cast<uint16_t>(value);
    return pos > first && pos - first <= 9;
  };
  const auto separator = [&](char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
  };
  if (!number(aka.Zone) || !separator(':') || !number(aka.Net) || !separator('/') ||
      !number(aka.Node)) {
    return false;
  }
  aka.Point = 0;
  if (pos == text.size()) return true;
  if (separator('.')) {
    if (!number(aka.Point)) return false;
    return pos == text.size() || text[pos] == '@';
  }
  return text[pos] == '@' && text.find('.', pos) == std::string_view::npos;
}

}  // namespace

int16_t AkaZone(std::string_view text) {
  text = CutAkaText(text);
  return ZoneOf(text, FindMarks(text));
}

int16_t AkaNet(std::string_view text) {
  text = CutAkaText(text);
  return NetOf(text, FindMarks(text));
}

int16_t AkaNode(std::string_view text) {
  text = CutAkaText(text);
  return NodeOf(text, FindMarks(text));
}

int16_t AkaPoint(std::string_view text) {
  text = CutAkaText(text);
  return PointOf(text, FindMarks(text));
}

AkaAddress StrToAka(std::string_view text) {
  text = CutAkaText(text);
  if (AkaAddress plain; ReadPlainAka(text, plain)) return plain;
  const Marks m = FindMarks(text);
  return AkaAddress{static_cast<uint16_t>(ZoneOf(text, m)), static_cast<uint16_t>(NetOf(text, m)),
                    static_cast<uint16_t>(NodeOf(text, m)),
                    static_cast<uint16_t>(PointOf(text, m))};
}

size_t FormatAkaText(const AkaAddress& aka, char* out) {
  return static_cast<size_t>(PutAka(out, aka) - out);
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

bool AkaPatternCanMatch(std::string_view pattern) {
  static constexpr char kAfter[] = {':', '/', '.'};
  size_t field = 0;
  size_t digits = 0;
  uint32_t value = 0;
  for (const char c : CutAkaText(pattern)) {
    if (c >= '0' && c <= '9') {
      // "0" is written alone; no number has a leading zero.
      if (digits == 1 && value == 0) return false;
      value = value * 10 + static_cast<uint32_t>(c - '0');
      if (++digits > 5 || value > 0xFFFF) return false;
    } else if (field < 3 && c == kAfter[field] && digits > 0) {
      ++field;
      digits = 0;
      value = 0;
    } else {
      return false;
    }
  }
  return true;
}

bool AkaInList(const AkaAddress& aka, std::string_view list) {
  // One pass over the list: its patterns are the runs between ";" (blanks
  // belong to them), the same words that WordCountBy and ExtractWordsBy see.
  list = CutView(list, kMaxText);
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

AkaPatternList PrepareAkaList(std::string_view list) {
  list = CutView(list, kMaxText);
  AkaPatternList prepared;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    if (end > start) prepared.Patterns.push_back(Cut(list.substr(start, end - start), kMaxAkaText));
    start = end + 1;
  }
  return prepared;
}

bool AkaInList(const AkaAddress& aka, const AkaPatternList& list) {
  if (list.Patterns.empty()) return false;
  char buffer[kMaxAkaText + 1];
  const std::string_view text = FormatAka(aka, buffer);
  // The patterns are cut already, and the text is never longer than 23:
  // what is left of AkaPatternMatches is the comparison of the beginning,
  // done by hand since a library call costs more than these few bytes.
  for (const std::string& pattern : list.Patterns) {
    if (pattern.size() > text.size()) continue;
    size_t i = 0;
    while (i < pattern.size() && pattern[i] == text[i]) ++i;
    if (i == pattern.size()) return true;
  }
  return false;
}

}  // namespace tvx
