// Code page 437 as UTF-8: the console's form, in which no byte of a text
// reaches the terminal as a control, and the names' form, which keeps them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/internal.h"

namespace {

namespace p = tvx::platform;

// The IBM PC's characters of bytes 0 to 31, 0 the blank a DOS screen shows.
const std::string kLowGlyphs =
    " \u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A\u266B\u263C"
    "\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192\u2190\u221F\u2194\u25B2"
    "\u25BC";

std::string AllLowBytes() {
  std::string bytes;
  for (int c = 0; c < 32; ++c) bytes += static_cast<char>(c);
  return bytes;
}

TEST(CodePageTest, ConsoleShowsControlBytesAsTheirCharacters) {
  struct Case {
    const char* Name;
    std::string In, Out;
  } cases[] = {
      {"nul", std::string("a\0b", 3), "a b"},
      {"1", "\x01", "\u263A"},
      {"bel", "x\x07y", "x\u2022y"},
      {"bs", "12\x08" "3", "12\u25D8" "3"},
      {"tab", "21.03\t.94", "21.03\u25CB.94"},
      {"lf and cr inside", "a\nb\rc\r\n", "a\u25D9b\u266Ac\u266A\u25D9"},
      {"esc csi", "1.\x1b[2J5", "1.\u2190[2J5"},
      {"esc osc", "\x1b]0;pwned\x07", "\u2190]0;pwned\u2022"},
      {"31", "\x1f", "\u25BC"},
      {"del", "0\x7f" "0", "0\u2302" "0"},
      {"every byte below 32", AllLowBytes(), kLowGlyphs},
      // A C1 control in UTF-8 is two code page 437 bytes; the rest of
      // U+0080..U+00FF is UTF-8 as it stands.
      {"c1 csi", "\xC2\x9B" "2J", "\u252C\u00A2" "2J"},
      {"c1 first and last", "\xC2\x80\xC2\x9F", "\u252C\u00C7\u252C\u0192"},
      {"c1 nel", "a\xC2\x85" "b", "a\u252C\u00E0" "b"},
      {"no-break space", "\xC2\xA0", "\xC2\xA0"},
      {"valid utf-8", "Gr\xC3\xBC\xC3\x9F" "e", "Gr\u00FC\u00DF" "e"},
      {"four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"cp437 box", "\xFE Reading", "\u25A0 Reading"},
      {"cp437 high", "\x80\x9B\xB0\xDB\xFF", "\u00C7\u00A2\u2591\u2588\u00A0"},
      {"cut short", "\xE2\x80", "\u0393\u00C7"},
      {"printable ascii", " ~AZaz09", " ~AZaz09"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(p::detail::Cp437ToConsole(c.In), c.Out) << c.Name;
}

// The characters of a UTF-8 text; false at a byte that is not UTF-8.
bool Decode(const std::string& text, std::vector<int32_t>& out) {
  out.clear();
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (len == 0 || i + len > text.size()) return false;
    int32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    out.push_back(cp);
    i += len;
  }
  return true;
}

bool IsControl(int32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// Whatever the bytes, the console form is UTF-8 and holds no control.
TEST(CodePageTest, NoTextGivesTheConsoleAControl) {
  std::vector<std::string> texts;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) texts.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  std::mt19937 random(24);
  for (int n = 0; n < 20000; ++n) {
    std::string text(1 + random() % 12, '\0');
    for (char& c : text) c = static_cast<char>(random() % 256);
    texts.push_back(text);
  }
  std::vector<int32_t> shown;
  for (const std::string& text : texts) {
    ASSERT_TRUE(Decode(p::detail::Cp437ToConsole(text), shown)) << testing::PrintToString(text);
    for (int32_t cp : shown) ASSERT_FALSE(IsControl(cp)) << testing::PrintToString(text);
  }
}

// Names for the host keep their bytes below 128 and a C1 control as they
// stand; only the console shows them otherwise.
TEST(CodePageTest, NamesKeepTheirControlBytes) {
  struct Case {
    std::string In, Out;
  } cases[] = {
      {std::string("a\0\t\x1b\x7f", 5), std::string("a\0\t\x1b\x7f", 5)},
      {AllLowBytes(), AllLowBytes()},
      {"\xC2\x9B", "\xC2\x9B"},
      {"K\x81" "ste\x1b.LOG", "K\u00FCste\x1b.LOG"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(p::detail::Cp437ToUtf8(c.In), c.Out) << testing::PrintToString(c.In);
  }
}

}  // namespace
