/*
 * Checks the word and number functions of tvx in two ways: against tables of worked cases, and
 * against a second reading of many random lines. For words, that second reading is the plain split
 * done by Spans, and SplitWords is held against ExtractWords. For numbers it is the platform's
 * TextToNumber. RandomLine builds the random lines from fixed seeds, so a failure shows up again
 * on the next run.
 */
#include "support/words.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/numbers.h"
#include "support/text.h"
#include "support/wordsby.h"

namespace {

// Blanks written as "_" in the tables below, for legibility.
std::string B(std::string text) {
  for (char& c : text) {
    if (c == '_') c = ' ';
  }
  return text;
}

TEST(Words, CountAndExtractTable) {
  EXPECT_EQ(tvx::WordCount(B("__A__B_D_")), 3);
  EXPECT_EQ(tvx::WordCount(""), 0);
  EXPECT_EQ(tvx::WordCount(B("___")), 0);
  EXPECT_EQ(tvx::WordCount("A\tB"), 1);  // a tab is a word character

  struct Row {
    uint8_t First, Count;
    const char* Text;
    const char* Result;
  };
  // First counts from 1. The blanks between the chosen words are kept and those around them
  // dropped, so words 2 and 2 more in a row give "B", three blanks, "D". A First of 0 or past the
  // last word, or a Count of 0, gives an empty text; a Count that is too large stops at the last
  // word.
  const Row rows[] = {
      {2, 2, "_A__B___D__E_", "B___D"},
      {2, 255, "KEY__some__words__", "some__words"},
      {1, 0, "A_B", ""},
      {0, 1, "A_B", ""},
      {4, 1, "A_B_D_", ""},
      {2, 3, "A_B", "B"},
      {1, 1, "", ""},
      {1, 255, "__A__", "A"},
      {3, 1, "A_B_C", "C"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(tvx::ExtractWords(row.First, row.Count, B(row.Text)), B(row.Result))
        << int{row.First} << "," << int{row.Count} << " of \"" << row.Text << '"';
  }
}

TEST(Words, ByDelimiterTable) {
  // With ';' as the delimiter a blank belongs to the word, so the second word keeps its leading
  // blank.
  EXPECT_EQ(tvx::WordCountBy(';', B(";2:240/1;;_2:240/5;")), 2);
  EXPECT_EQ(tvx::ExtractWordsBy(2, 1, ';', B("2:240/1;_2:240/5")), B("_2:240/5"));
  EXPECT_EQ(tvx::ExtractWordsBy(1, 2, ';', ";a;;b;;c;"), "a;;b");
  EXPECT_EQ(tvx::WordCountBy(';', ";;;"), 0);
  EXPECT_EQ(tvx::ExtractWordsBy(0, 1, ';', "a;b"), "");
}

TEST(Words, FullLengthLine) {
  // 255 characters: "W0 W1 ... " filled up to the last character.
  std::string line;
  int words = 0;
  while (line.size() < 255) {
    if (!line.empty()) line += ' ';
    line += 'W';
    line += std::to_string(words++);
  }
  // The loop may overshoot: W65 ends at 253 characters and " W66" makes 257. The cut to 255 leaves
  // a bare "W" as the 67th word, so the count in words still holds.
  line.resize(255);
  // A blank at the cut would drop the last word and leave words one too high.
  if (line.back() == ' ') line.back() = 'X';
  ASSERT_EQ(line.size(), 255u);
  // Single blanks separate the words, so the second begins right after the first blank.
  const size_t second = line.find(' ') + 1;
  EXPECT_EQ(tvx::ExtractWords(2, 255, line), line.substr(second));
  EXPECT_EQ(tvx::WordCount(line), words);
  EXPECT_EQ(tvx::ExtractWords(static_cast<uint8_t>(words), 1, line).back(), line.back());
}

// Words of a text by a plain split: their positions (0-based) and ends.
struct Span {
  size_t Begin, End;
};
// End is one past the last character: ";a;;b" split at ';' gives {1, 2} and {4, 5}. Runs of
// delimiters make no empty words.
std::vector<Span> Spans(const std::string& text, char delimiter) {
  std::vector<Span> spans;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == delimiter) {
      ++i;
      continue;
    }
    const size_t begin = i;
    while (i < text.size() && text[i] != delimiter) ++i;
    spans.push_back({begin, i});
  }
  return spans;
}

std::string RandomLine(std::mt19937& rng, size_t maxLength, const char* alphabet) {
  const std::string chars(alphabet);
  // The length runs from 0 to maxLength inclusive, so empty lines are tried too. A character
  // repeated in the alphabet comes up more often.
  std::string line(rng() % (maxLength + 1), ' ');
  for (char& c : line) c = chars[rng() % chars.size()];
  return line;
}

TEST(Words, ExtractionAgreesWithAPlainSplit) {
  std::mt19937 rng(42);
  for (int i = 0; i < 3000; ++i) {
    const char delimiter = i % 2 == 0 ? ' ' : ';';
    const std::string text = RandomLine(rng, i % 10 == 0 ? 255 : 24, "a  ;;\t");
    const std::vector<Span> spans = Spans(text, delimiter);
    ASSERT_EQ(tvx::WordCountBy(delimiter, text), spans.size()) << text;
    // Goes from 0 to one past the last word, the two positions that must give nothing. A line of
    // 255 characters has at most 128 words, so the cast to uint8_t loses nothing.
    for (unsigned first = 0; first <= spans.size() + 1; ++first) {
      for (unsigned count : {0u, 1u, 2u, 3u, 254u, 255u}) {
        std::string expected;
        if (first >= 1 && first <= spans.size() && count > 0) {
          // With three words, first 2 and count 3, the sum gives 4 and is held to 3.
          const size_t last = std::min<size_t>(first + count - 1, spans.size());
          expected = text.substr(spans[first - 1].Begin, spans[last - 1].End - spans[first - 1].Begin);
        }
        ASSERT_EQ(tvx::ExtractWordsBy(static_cast<uint8_t>(first), static_cast<uint8_t>(count),
                                      delimiter, text),
                  expected)
            << first << "," << count << " of \"" << text << '"';
      }
    }
  }
}

TEST(Words, SplitWordsGivesTheSameWordsAsExtraction) {
  std::mt19937 rng(7);
  for (int i = 0; i < 5000; ++i) {
    const std::string text = RandomLine(rng, i % 5 == 0 ? 255 : 60, "ab1 .  \t");
    tvx::WordSpans spans;
    const int count = tvx::SplitWords(text, spans);
    ASSERT_EQ(count, tvx::WordCount(text)) << text;
    // Words past kMax are counted but not stored, so the comparison ends there.
    for (int w = 0; w < std::min(count, tvx::WordSpans::kMax); ++w) {
      ASSERT_EQ(spans.Word[w], tvx::ExtractWords(static_cast<uint8_t>(w + 1), 1, text))
          << w << " of \"" << text << '"';
    }
  }
  // The count goes on past the stored words and stops at 255.
  std::string many;
  for (int w = 0; w < 300; ++w) many += "x ";
  tvx::WordSpans spans;
  EXPECT_EQ(tvx::SplitWords(many, spans), 255);
  EXPECT_EQ(tvx::WordCount(many), 255);
  // spans still holds the words of the call before; the count must start afresh.
  EXPECT_EQ(tvx::SplitWords(many.substr(0, 40), spans), 20);
}

TEST(Numbers, StrToLongTable) {
  struct Row {
    const char* Text;
    int32_t Value;
  };
  // 0 is also the answer for text that is refused, such as a trailing blank or a decimal out of
  // range. Hexadecimal fills all 32 bits, so "$FFFFFFFF" is -1; leading zeros do not count against
  // its eight digits.
  const Row rows[] = {
      {"__-123", -123},     {"123_", 0},           {"$1f", 31},           {"2147483648", 0},
      {"", 0},              {"+", 0},              {"$", 0},              {"-$", 0},
      {"__", 0},            {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
      {"-2147483649", 0},   {"+17", 17},           {"-0", 0},             {"0000000000042", 42},
      {"$FFFFFFFF", -1},    {"-$FFFFFFFF", 1},     {"$80000000", INT32_MIN},
      {"-$80000000", INT32_MIN}, {"$000000001", 1}, {"$100000000", 0},    {"$aBc", 0xabc},
      {"$g", 0},            {"1$2", 0},            {"+-1", 0},            {"_+_1", 0},
      {"\t1", 0},           {"12a", 0},            {"99999999999", 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(tvx::StrToLong(B(row.Text)), row.Value) << '"' << row.Text << '"';
  }
}

// StrToLong and StrToInt read plain digit runs on a short path of their own;
// it must give what the platform's full syntax gives.
TEST(Numbers, ShortPathAgreesWithThePlatform) {
  std::mt19937 rng(5);
  const char* alphabets[] = {"0123456789", "0123456789 -+$a", "09"};
  for (int i = 0; i < 200000; ++i) {
    const std::string text = RandomLine(rng, i % 4 == 0 ? 12 : 10, alphabets[i % 3]);
    // Starts at a value that means failure; 0 means the whole text was read.
    int errorPos = -1;
    const int32_t value = tvx::platform::TextToNumber(text, errorPos);
    const bool ok = errorPos == 0;
    ASSERT_EQ(tvx::StrToLong(text), ok ? value : 0) << '"' << text << '"';
    // StrToInt gives -1 for refused text, where StrToLong gives 0. Otherwise it keeps the low 16
    // bits: 65541 becomes 5 and 40000 becomes -25536.
    const int16_t expected =
        !ok ? int16_t{-1}
            : static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value)));
    ASSERT_EQ(tvx::StrToInt(text), expected) << '"' << text << '"';
  }
}

}  // namespace
