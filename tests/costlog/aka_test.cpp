#include "costlog/aka.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tvx::AkaAddress;

struct ReadCase {
  const char* Text;
  uint16_t Zone, Net, Node, Point;
  const char* Written;
};

TEST(Aka, ReadAndWrite) {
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
    EXPECT_EQ(static_cast<uint16_t>(tvx::AkaZone(c.Text)), c.Zone);
    EXPECT_EQ(static_cast<uint16_t>(tvx::AkaNet(c.Text)), c.Net);
    EXPECT_EQ(static_cast<uint16_t>(tvx::AkaNode(c.Text)), c.Node);
    EXPECT_EQ(static_cast<uint16_t>(tvx::AkaPoint(c.Text)), c.Point);
    EXPECT_EQ(tvx::AkaToStr(aka), c.Written);
  }
  EXPECT_EQ(tvx::AkaNet("2:x/5"), -1);
}

struct MatchCase {
  const char* Text;
  const char* Pattern;
  bool Matches;
};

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
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(tvx::AkaInList(tvx::StrToAka(c.Text), c.Pattern), c.Matches)
        << "\"" << c.Text << "\" in \"" << c.Pattern << "\"";
  }
}

}  // namespace
