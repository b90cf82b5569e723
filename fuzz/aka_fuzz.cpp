// The address reader and writer and the pattern list match.
//
// Input: eight bytes of a raw address, then an address text and a pattern
// list separated by a NUL byte.
#include "costlog/aka.h"
#include "fuzz_common.h"
#include "support/text.h"
#include "support/wordsby.h"

namespace {

bool Same(const tvx::AkaAddress& a, const tvx::AkaAddress& b) {
  return a.Zone == b.Zone && a.Net == b.Net && a.Node == b.Node && a.Point == b.Point;
}

bool Digits(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return text.size() == 1 || text[0] != '0';
}

// The text form: four unsigned numbers without leading zeros between
// ":", "/" and ".", at most 23 characters, and read back to the same address.
void CheckText(const tvx::AkaAddress& aka) {
  const std::string text = tvx::AkaToStr(aka);
  TVX_FUZZ_CHECK(text.size() <= tvx::kMaxAkaText);
  const size_t colon = text.find(':');
  const size_t slash = text.find('/');
  const size_t dot = text.find('.');
  TVX_FUZZ_CHECK(colon != std::string::npos && slash != std::string::npos &&
                 dot != std::string::npos && colon < slash && slash < dot);
  TVX_FUZZ_CHECK(Digits(text.substr(0, colon)) && Digits(text.substr(colon + 1, slash - colon - 1)) &&
                 Digits(text.substr(slash + 1, dot - slash - 1)) && Digits(text.substr(dot + 1)));
  TVX_FUZZ_CHECK(Same(tvx::StrToAka(text), aka));
}

// The list match as the patterns are defined: each maximal run of
// characters other than ";", taken one by one.
bool ModelInList(const tvx::AkaAddress& aka, std::string_view list) {
  list = list.substr(0, tvx::kMaxText);
  const std::string text = tvx::AkaToStr(aka);
  const uint8_t count = tvx::WordCountBy(';', list);
  bool found = false;
  for (unsigned i = 1; i <= count; ++i) {
    const std::string pattern = tvx::ExtractWordsBy(static_cast<uint8_t>(i), 1, ';', list);
    TVX_FUZZ_CHECK(!pattern.empty() && pattern.find(';') == std::string::npos);
    if (tvx::AkaPatternMatches(text, pattern)) found = true;
  }
  return found;
}

bool ModelMatches(std::string_view text, std::string_view pattern) {
  text = text.substr(0, tvx::kMaxAkaText);
  pattern = pattern.substr(0, tvx::kMaxAkaText);
  return pattern.size() <= text.size() && text.compare(0, pattern.size(), pattern) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvxfuzz::Bytes in(data, size);
  tvx::AkaAddress raw{};
  raw.Zone = in.U16();
  raw.Net = in.U16();
  raw.Node = in.U16();
  raw.Point = in.U16();
  CheckText(raw);

  const std::string rest = in.Rest();
  const size_t nul = rest.find('\0');
  const std::string text = rest.substr(0, nul);
  const std::string list = nul == std::string::npos ? std::string() : rest.substr(nul + 1);

  const tvx::AkaAddress aka = tvx::StrToAka(text);
  CheckText(aka);
  TVX_FUZZ_CHECK(aka.Zone == static_cast<uint16_t>(tvx::AkaZone(text)));
  TVX_FUZZ_CHECK(aka.Net == static_cast<uint16_t>(tvx::AkaNet(text)));
  TVX_FUZZ_CHECK(aka.Node == static_cast<uint16_t>(tvx::AkaNode(text)));
  TVX_FUZZ_CHECK(aka.Point == static_cast<uint16_t>(tvx::AkaPoint(text)));
  // Only the first 23 characters are read.
  TVX_FUZZ_CHECK(Same(tvx::StrToAka(tvx::Cut(text, tvx::kMaxAkaText)), aka));
  // A domain ends the address.
  if (text.find('@') == std::string::npos && text.size() < tvx::kMaxAkaText) {
    TVX_FUZZ_CHECK(Same(tvx::StrToAka(text + "@X"), aka));
  }

  TVX_FUZZ_CHECK(tvx::AkaPatternMatches(text, list) == ModelMatches(text, list));
  TVX_FUZZ_CHECK(tvx::AkaPatternMatches(tvx::AkaToStr(aka), text) ==
                 ModelMatches(tvx::AkaToStr(aka), text));
  TVX_FUZZ_CHECK(tvx::AkaInList(aka, list) == ModelInList(aka, list));
  TVX_FUZZ_CHECK(tvx::AkaInList(raw, list) == ModelInList(raw, list));
  // The text form of an address matches itself as a pattern.
  TVX_FUZZ_CHECK(tvx::AkaInList(aka, ";" + tvx::AkaToStr(aka) + ";"));
  return 0;
}
