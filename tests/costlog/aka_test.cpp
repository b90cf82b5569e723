/*
 * Checks how FidoNet addresses are read from text, written back, and matched against patterns and
 * pattern lists. Tables fix the results for chosen texts, and a slow second reader, ReferenceAka,
 * is compared with StrToAka on many generated ones. Two rules run through the reading tests: a
 * field whose separator is missing is 0, while one that is present but no number is 65535, which
 * is -1 in 16 bits. Texts count up to 23 characters.
 */
#include "costlog/aka.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

namespace {

using tvx::AkaAddress;

// The fields are what StrToAka has to give; Written is the full form made from them, with the
// point even when it is 0.
struct ReadCase {
  const char* Text;
  uint16_t Zone, Net, Node, Point;
  const char* Written;
};

TEST(Aka, ReadAndWrite) {
  // "2:240" has no "/", so its 240 is not taken as a net and the net is 0. Numbers keep their low
  // 16 bits: 70000 gives 70000 - 65536 = 4464, and -5 gives 65531.
  const ReadCase cases[] = {
      {"2:240/5.1", 2, 240, 5, 1, "2:240/5.1"},
      {"2:240/5", 2, 240, 5, 0, "2:240/5.0"},
      {"2:240/5.1@mynet", 2, 240, 5, 1, "2:240/5.1"},
      {"2:240/5@mynet", 2, 240, 5, 0, "2:240/5.0"},
      {"240/5.1", 0, 240, 5, 1, "0:240/5.1"},
      {"2:240", 2, 0, 0, 0, "2:0/0.0"},
      {"", 0, 0, 0, 0, "0:0/0.0"},
      {"2:x/5", 2, 65535, 5, 0, "2:65535/5.0"},
      {"2:/5", 2, 65535, 5, 0, "2:65535/5.0"},
      {"2:240/5.1@averylongdomainname", 2, 240, 5, 1, "2:240/5.1"},
      // Only the first 23 characters count: the point is 12345, not 123456.
      {"12345:12345/12345.123456", 12345, 12345, 12345, 12345, "12345:12345/12345.12345"},
      {"65535:65535/65535.65535", 65535, 65535, 65535, 65535, "65535:65535/65535.65535"},
      {"-1:70000/-5.-0", 65535, 4464, 65531, 0, "65535:4464/65531.0"},
      // ":" first: no zone. "/" first: no node, and the net is an empty text.
      {":240/5.1", 0, 240, 5, 1, "0:240/5.1"},
      {"/5.1", 0, 65535, 0, 1, "0:65535/0.1"},
      // "/" before ":": no net; the zone and the node take the text between.
      {"240/5:1", 65535, 0, 65535, 0, "65535:0/65535.0"},
      // "." before "/": the node is an empty text; "." first: no point.
      {"2:240.5/3", 2, 65535, 65535, 65535, "2:65535/65535.65535"},
      {".1", 0, 0, 0, 0, "0:0/0.0"},
      // The first "." also ends the node when it stands in a domain, and an
      // "@" before it leaves the point empty.
      {"2:240/5@dom.net", 2, 240, 65535, 65535, "2:240/65535.65535"},
      {"2:240/5.1.2", 2, 240, 5, 65535, "2:240/5.65535"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const AkaAddress aka = tvx::StrToAka(c.Text);
    EXPECT_EQ(aka.Zone, c.Zone);
    EXPECT_EQ(aka.Net, c.Net);
    EXPECT_EQ(aka.Node, c.Node);
    EXPECT_EQ(aka.Point, c.Point);
    // The single-field readers give signed numbers, so they are converted before they are compared
    // with the fields. The check after the loop looks at the unconverted -1.
    EXPECT_EQ(static_cast<uint16_t>(tvx::AkaZone(c.Text)), c.Zone);
    EXPECT_EQ(static_cast<uint16_t>(tvx::AkaNet(c.Text)), c.Net);
    EXPECT_EQ(static_cast<uint16_t>(tvx::AkaNode(c.Text)), c.Node);
    EXPECT_EQ(static_cast<uint16_t>(tvx::AkaPoint(c.Text)), c.Point);
    EXPECT_EQ(tvx::AkaToStr(aka), c.Written);
  }
  EXPECT_EQ(tvx::AkaNet("2:x/5"), -1);
}

// The field readers as the address form defines them, position by position,
// to hold StrToAka's one-pass reading of the usual addresses against.
int16_t ReferenceNumber(const std::string& text) {
  if (text.empty()) return -1;
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  bool negative = false;
  // The sign is stepped over here. Alone it is no number: for "-" the next line finds the end of
  // the text and gives -1.
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  if (pos == text.size() || text[pos] == '$') return -1;  // no hex in these texts
  int64_t value = 0;
  for (; pos < text.size(); ++pos) {
    if (text[pos] < '0' || text[pos] > '9') return -1;
    value = value * 10 + (text[pos] - '0');
    // Stopping as soon as the value passes the 32-bit range also keeps the 64-bit product from
    // overflowing, however many digits follow. 2147483648 itself goes through here, as it is valid
    // with a minus; without one the check after the loop refuses it.
    if (value > 2147483648LL) return -1;
  }
  if (!negative && value > 2147483647LL) return -1;
  // The 32-bit value is cut to its low 16 bits, so 1234567890 gives 722 and not -1.
  return static_cast<int16_t>(static_cast<uint16_t>(negative ? -value : value));
}

AkaAddress ReferenceAka(std::string text) {
  // The cut comes before the search, so a separator behind the 23rd character is not seen.
  text = text.substr(0, 23);
  // Positions count from 1, so 0 can stand for "not found", and the tests for <= 1 below cover
  // both a missing separator and one in first place.
  const auto pos = [&](char c) {
    const size_t at = text.find(c);
    return at == std::string::npos ? size_t{0} : at + 1;
  };
  // Both ends are included, and a range that ends before it starts is an empty text, which
  // ReferenceNumber turns into -1.
  const auto chars = [&](size_t first, size_t last) {
    return last < first || first > text.size() ? std::string()
                                                : text.substr(first - 1, last - first + 1);
  };
  // For "2:240/5.1" these are 2, 6, 8 and 0, so the fields are the characters 1 to 1, 3 to 5, 7 to
  // 7 and 9 to 9.
  const size_t k = pos(':'), s = pos('/'), d = pos('.'), a = pos('@');
  AkaAddress aka{};
  aka.Zone = static_cast<uint16_t>(k <= 1 ? 0 : ReferenceNumber(chars(1, k - 1)));
  aka.Net = static_cast<uint16_t>(s <= k ? 0 : ReferenceNumber(chars(k + 1, s - 1)));
  aka.Node = static_cast<uint16_t>(
      s <= 1 ? 0 : ReferenceNumber(chars(s + 1, d ? d - 1 : a ? a - 1 : text.size())));
  aka.Point =
      static_cast<uint16_t>(d <= 1 ? 0 : ReferenceNumber(chars(d + 1, a ? a - 1 : text.size())));
  return aka;
}

TEST(Aka, ReadingAgreesWithTheFieldDefinitions) {
  // The fixed seed gives the same texts in every run, so a failure can be repeated.
  std::mt19937 rng(3);
  // The first eight have to stay plain numbers, as the well-formed branch draws from those alone;
  // new pieces belong behind them.
  const std::string pieces[] = {"2", "240", "5", "0", "65535", "70000", "123456789", "1234567890",
                                ":", "/", ".", "@", "dom", "a.b", "-", " ", "x", "", "00"};
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    if (i % 2 == 0) {
      // Mostly well-formed addresses with damage here and there.
      const char* seps[] = {":", "/", ".", "@"};
      // Up to five parts, zone to domain. About one separator in eight is replaced by a random
      // piece, and a quarter of the texts end after each part, which gives the short forms.
      for (int f = 0; f < 5; ++f) {
        if (f > 0) text += rng() % 8 == 0 ? pieces[rng() % std::size(pieces)] : seps[f - 1];
        if (f == 4) {
          text += rng() % 2 ? "mynet" : "my.net";
        } else {
          text += pieces[rng() % 8];
        }
        if (rng() % 4 == 0) break;
      }
    } else {
      const int n = static_cast<int>(rng() % 8);
      for (int k = 0; k < n; ++k) text += pieces[rng() % std::size(pieces)];
    }
    const AkaAddress got = tvx::StrToAka(text);
    const AkaAddress want = ReferenceAka(text);
    // ASSERT ends the test at the first difference instead of reporting it for thousands of texts.
    ASSERT_EQ(got.Zone, want.Zone) << '"' << text << '"';
    ASSERT_EQ(got.Net, want.Net) << '"' << text << '"';
    ASSERT_EQ(got.Node, want.Node) << '"' << text << '"';
    ASSERT_EQ(got.Point, want.Point) << '"' << text << '"';
  }
}

// Pattern is a single pattern in the first test that uses this and a list parted by ";" in the
// second.
struct MatchCase {
  const char* Text;
  const char* Pattern;
  bool Matches;
};

// The comparison goes by characters, not by fields, so "2:240/5" also takes in the nodes 50 and
// 512. A closing ".0" or a domain in the pattern has to be found in the text like any other
// character.
TEST(Aka, PatternMatchesTheStartOfTheText) {
  const MatchCase cases[] = {
      {"2:240/5.0", "2:240/5", true},
      {"2:240/5.3", "2:240/5", true},
      {"2:240/50.0", "2:240/5", true},
      {"2:240/512.7", "2:240/5", true},
      {"2:241/5.0", "2:240/5", false},
      {"2:2401/1.0", "2:24", true},
      {"2:240/5.1", "2:240/5.1", true},
      {"2:240/5.10", "2:240/5.1", true},
      {"2:240/5.19", "2:240/5.1", true},
      {"2:240/5.150", "2:240/5.1", true},
      {"2:240/5.0", "2:240/5.1", false},
      {"2:240/5.2", "2:240/5.1", false},
      {"2:240/5.0", "2:240/5.0@mynet", false},
      {"2:240/5.0", "2:240/5.0 ", false},  // longer than the text
      {"2:240/5.0", " 2:240/5", false},
      {"2:240/5.0", "", true},
      // Both sides are cut to 23 characters before they are compared.
      {"65535:65535/65535.65535", "65535:65535/65535.65535X", true},
      {"65535:65535/65535.65535X", "65535:65535/65535.65535Y", true},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(tvx::AkaPatternMatches(c.Text, c.Pattern), c.Matches)
        << "\"" << c.Text << "\" \"" << c.Pattern << "\"";
  }
}

// Empty patterns in a list are skipped, although an empty pattern by itself matches any text;
// otherwise a stray ";" would let every address in. The address is compared in its written form,
// so "2:240/5" is tried as "2:240/5.0".
TEST(Aka, InListTriesEveryPattern) {
  const MatchCase cases[] = {
      {"2:240/5", "2:240/5;2:241/7", true},
      {"2:241/7", "2:240/5;2:241/7", true},
      {"2:241/7.0", "2:240/5; 2:241/7", false},  // the blank belongs to the pattern
      {"2:240/5", "2:240/5; 2:241/7", true},
      {"2:240/5", "", false},
      {"2:240/5", ";", false},
      {"2:240/5", ";;", false},
      {"2:240/5", ";2:240/5;", true},
      {"2:240/5", ";;2:999;;2:241;;2:240/5;;", true},
      {"2:240/5", "2:240/5.0@mynet", false},
      {"2:240/5", "3;4;5", false},
      {"2:x/5", "2:65535/", true},  // the list sees the written form
      {"2:240/5.1@mynet", "2:240/5.1", true},
      {"65535:65535/65535.65535", "1;65535:65535/65535.65535XYZ", true},  // cut to 23
  };
  for (const MatchCase& c : cases) {
    const tvx::AkaAddress aka = tvx::StrToAka(c.Text);
    EXPECT_EQ(tvx::AkaInList(aka, c.Pattern), c.Matches)
        << "\"" << c.Text << "\" in \"" << c.Pattern << "\"";
    // The prepared list has to give the same answer as the plain text for each row, so a change to
    // the splitting or cutting of patterns has to be made for both.
    EXPECT_EQ(tvx::AkaInList(aka, tvx::PrepareAkaList(c.Pattern)), c.Matches)
        << "\"" << c.Text << "\" in prepared \"" << c.Pattern << "\"";
  }
}

}  // namespace
