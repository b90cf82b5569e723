// Where a line ends: the search for a line end against the rule itself,
// from every start to every end, and the steps that pass a line end.
#include "platform/lines.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

namespace p = tvx::platform;

size_t ReferenceLineEnd(const std::string& bytes, size_t from, size_t end) {
  for (size_t i = from; i < end; ++i) {
    if (bytes[i] == '\r' || bytes[i] == '\n') return i;
  }
  return end;
}

// Texts where line ends are dense, sparse and missing, with the bytes that
// a wrong comparison might take for one (13 and 10 with a high bit, 0).
TEST(LinesTest, TheSearchFindsTheFirstLineEndFromEveryStartToEveryEnd) {
  std::mt19937 rng(41);
  const char kSome[] = {'a', ' ', '\0', '\x8d', '\x8a', '\x1a', '\t'};
  for (int round = 0; round < 40; ++round) {
    const size_t size = 1 + rng() % 400;
    const unsigned ends = round % 4 == 0 ? 0 : 1 + rng() % 60;  // per thousand
    std::string bytes;
    for (size_t i = 0; i < size; ++i) {
      if (rng() % 1000 < ends) {
        bytes += rng() % 2 == 0 ? '\r' : '\n';
      } else {
        bytes += kSome[rng() % sizeof kSome];
      }
    }
    for (size_t from = 0; from <= size; ++from) {
      for (size_t end = from; end <= size; end += 1 + (end - from) / 16) {
        const size_t want = ReferenceLineEnd(bytes, from, end);
        ASSERT_EQ(p::FindLineEnd(bytes.data(), from, end), want) << round << " " << from;
        ASSERT_EQ(p::FindLineEndInStretches(bytes.data(), from, end), want) << round << " " << from;
      }
    }
  }
}

TEST(LinesTest, ALineEndsAtCrOrLfAndACrTakesTheLfAfterIt) {
  struct Case {
    std::string Bytes;
    std::vector<std::string> Lines;
  } cases[] = {
      {"a\r\nb", {"a", "b"}},    {"a\rb", {"a", "b"}},          {"a\nb", {"a", "b"}},
      {"a\n\rb", {"a", "", "b"}}, {"a\r\r\nb", {"a", "", "b"}}, {"a\n\nb\r\n", {"a", "", "b"}},
      {"\r\n", {""}},            {"\n", {""}},                  {"abc", {"abc"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < c.Bytes.size()) {
      const size_t begin = at;
      const size_t length = p::TakeLine(c.Bytes.data(), at, c.Bytes.size());
      lines.push_back(c.Bytes.substr(begin, length));
    }
    EXPECT_EQ(lines, c.Lines) << c.Bytes;
  }
  // From the middle of a CR LF, the next line begins after the LF.
  const std::string text = "ab\r\ncd";
  EXPECT_EQ(p::NextLineStart(text.data(), 0, text.size()), 4u);
  EXPECT_EQ(p::NextLineStart(text.data(), 3, text.size()), 4u);
  EXPECT_EQ(p::NextLineStart(text.data(), 4, text.size()), text.size());
  EXPECT_EQ(p::PastLineEnd(text.data(), 2, 3), 3u);  // the LF not yet at hand
}

}  // namespace
