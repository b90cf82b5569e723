/*
 * Checks how date texts such as 31.12.99, date fields and Unix times turn into one another, and
 * which texts count as real days. Fixed tables cover the edge cases, while long loops compare a
 * fast path with a slower reference or send a date out and back. The local zone reaches the
 * zone-less calls through the TZ variable, so a test sets TZ before the calls that depend on it;
 * the calls with an offset argument get the zone directly. The plain-date predicates and the round
 * trips belong together: a pair that is accepted must come back as the same text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <random>
#include <string>

#include "fixture.h"
#include "support/text.h"
#include "unixdate/unixdate.h"

namespace {

// Adds nothing to the base fixture; it gives these tests their suite name.
class DateText : public tvxtest::ModuleTest {};

TEST_F(DateText, TextToUnixExamples) {
  struct Row {
    const char* Text;
    tvx::UnixTime T;
  };
  const Row rows[] = {
      {"01.01.70", 0},
      {"31.12.99", 946598400},
      {"01-01-70", 0},
      {"01/01/70", 0},
      {"01.01.70 and more", 0},
      {"29.02.96", 825552000},
      // Two digits 00 to 37 are 2000 to 2037; 38 to 69 are 1938 to 1969,
      // which add no whole years.
      {"01.01.00", 946684800},
      {"29.02.00", 951782400},
      {"31.12.37", 2145830400},
      {"01.01.38", 0},
      {"01.03.69", 5097600},
      // A longer text reads its characters 7 and 8 in the 1900s: 1920.
      {"01.01.2000", 0},
      {"01.01.00x", 0},
      // A month above 12 runs on into January of the next year.
      {"01.13.95", 820454400},
  };
  for (const Row& row : rows) EXPECT_EQ(tvx::DateTextToUnix(row.Text), row.T) << row.Text;
  EXPECT_EQ(tvx::DateTextToUnix("01.01.70"), tvx::DateToUnix(1970, 1, 1, 0, 0, 0));
  // Set after the table, whose values hold without a zone shift. CET-1 lies one hour east, so
  // local midnight of 01.01.70 comes 3600 seconds before time 0.
  setenv("TZ", "CET-1", 1);
  EXPECT_EQ(tvx::DateTextToUnix("01.01.70"), -3600);
}

TEST_F(DateText, DamagedTextsGiveWhatTheConversionMakesOfTheFields) {
  // A field that is no number arrives as 65535; a year that is none as 1899.
  struct Row {
    const char* Text;
    uint16_t Year, Month, Day;
  };
  // Fields are cut by position, not at the separators: in "1.1.95" characters 1 and 2 are "1." and
  // 4 and 5 are ".9", so neither is a number, and nothing is left at 7 for the year. The year adds
  // 1900 to what was read, so -1 gives 1899 and "-5" gives 1895.
  const Row rows[] = {
      {"", 1899, 65535, 65535},       {"1", 1899, 65535, 1},       {"01.0", 1899, 0, 1},
      {"01.01.7", 2007, 1, 1},        {"1.1.95", 1899, 65535, 65535}, {"xx.02.95", 1995, 2, 65535},
      {"01.02.xx", 1899, 2, 1},       {"01.02.-5", 1895, 2, 1},    {"01.02.38x", 1938, 2, 1},
      {"01.02.37x", 1937, 2, 1},
  };
  // The expected time comes from DateToUnix with the same odd fields, so this pins the splitting
  // of the text, not the arithmetic on fields out of range.
  for (const Row& row : rows) {
    EXPECT_EQ(tvx::DateTextToUnix(row.Text), tvx::DateToUnix(row.Year, row.Month, row.Day, 0, 0, 0))
        << '"' << row.Text << '"';
  }
}

TEST_F(DateText, UnixToTextExamples) {
  EXPECT_EQ(tvx::UnixToDateText(0), "01.01.70 00:00:00");
  EXPECT_EQ(tvx::UnixToDateText(946684799), "31.12.99 23:59:59");
  EXPECT_EQ(tvx::UnixToDateText(951782400), "29.02.00 00:00:00");
  EXPECT_EQ(tvx::UnixToDateTextAt(1, -3600), "01.01.70 00:00:00");
  // Local times before 1970 take off no year: the day and time parts come
  // out below zero and keep their low 16 bits (-1 is 65535, shown as 65).
  setenv("TZ", "EST05", 1);
  // Five hours west, time 0 is -18000 local: the hour part is -5, kept as 65531 and cut to 65,
  // while minutes, seconds and the day stay whole.
  EXPECT_EQ(tvx::UnixToDateText(0), "01.01.70 65:00:00");
  // 90061 is one day, one hour, one minute and one second, so each part is -1. The day counts from
  // 1 and becomes 0; the others become 65535.
  EXPECT_EQ(tvx::UnixToDateTextAt(0, -90061), "00.01.70 65:65:65");
}

TEST_F(DateText, BufferFormMatchesTheTextOfTheFields) {
  // The text built the long way from the fields, for any time and offset,
  // also where the fields come out of range (before 1970 local time).
  const auto reference = [](int8_t offset, tvx::UnixTime t) {
    uint16_t year, month, day, hour, minute, second;
    tvx::UnixToDateAt(offset, t, year, month, day, hour, minute, second);
    // The short year is the third and fourth digit, 1970 giving 70; a year of two digits or fewer
    // gives no text.
    const std::string yearText = tvx::IntToStr(year);
    return tvx::TwoDigits(day) + "." + tvx::TwoDigits(month) + "." +
           (yearText.size() > 2 ? yearText.substr(2, 2) : std::string()) + " " +
           tvx::TwoDigits(hour) + ":" + tvx::TwoDigits(minute) + ":" + tvx::TwoDigits(second);
  };
  for (int8_t offset : {0, 1, -11, 10}) {
    // The counter has 64 bits because the last step passes INT32_MAX, which would overflow a
    // 32-bit one. The step shares no factor with 86400, so the time of day keeps changing along
    // with the date.
    for (int64_t t = INT32_MIN; t <= INT32_MAX; t += 999983) {
      char buffer[tvx::kDateTextMax];
      const size_t length = tvx::FormatDateText(offset, static_cast<tvx::UnixTime>(t), buffer);
      // The returned length bounds the string, so the check needs no terminator in the buffer.
      ASSERT_EQ(std::string(buffer, length), reference(offset, static_cast<tvx::UnixTime>(t)))
          << t << " offset " << int{offset};
    }
  }
}

TEST_F(DateText, WriterKeepsTheDayAndGivesTheSameTexts) {
  // Runs of times in order (the report's case), across midnights, and jumps
  // anywhere, also before 1970 local time, where the fields run out of range.
  std::mt19937 rng(11);
  for (int8_t offset : {0, 1, -11, 10}) {
    // One writer serves all 300000 times of an offset, so whatever it keeps from one call must not
    // spoil the next. The call that takes a plain offset is the reference.
    tvx::DateTextWriter writer;
    writer.Offset = offset;
    int64_t t = -200000;
    for (int i = 0; i < 300000; ++i) {
      if (i % 1000 == 0) {
        t = static_cast<int32_t>(rng());
      } else {
        // Steps average about 2500 seconds, so the 999 steps between two jumps cover roughly 29
        // days and as many midnights.
        t += rng() % 5000;
      }
      // A run can climb past INT32_MAX; going through uint32_t wraps it to the low 32 bits.
      const auto u = static_cast<tvx::UnixTime>(static_cast<uint32_t>(t));
      char expected[tvx::kDateTextMax], got[tvx::kDateTextMax];
      const size_t expectedLength = tvx::FormatDateText(offset, u, expected);
      ASSERT_EQ(std::string(got, tvx::FormatDateText(writer, u, got)),
                std::string(expected, expectedLength))
          << u << " offset " << int{offset};
    }
  }
}

TEST(DateTextYear, TwoDigitsTakeTheCenturyThatTheTimeHolds) {
  struct Row {
    int32_t Digits;
    size_t Length;
    uint16_t Year;
  };
  const Row rows[] = {
      {0, 8, 2000},  {37, 8, 2037}, {38, 8, 1938}, {69, 8, 1969}, {70, 8, 1970},
      {99, 8, 1999}, {5, 7, 2005},  {0, 9, 1900},  {19, 10, 1919}, {-1, 8, 1899},
      {-5, 8, 1895},
  };
  // Only a length of at most 8 puts 0 to 37 in the 2000s: 0 gives 2000 at length 8 but 1900 at
  // length 9.
  for (const Row& row : rows) {
    EXPECT_EQ(tvx::DateTextYear(row.Digits, row.Length), row.Year)
        << row.Digits << " in " << row.Length;
  }
}

TEST_F(DateText, PlainDaysAreTheRealDaysOf1970To2037) {
  const char* const days[] = {"01.01.70", "31.12.99", "01.01.00", "29.02.00", "29.02.24",
                              "31.12.37", "01-01-00", "15/06/98"};
  for (const char* day : days) EXPECT_TRUE(tvx::IsDateTextDay(day)) << day;
  // Two digits from 38 up mean the 1900s, so 29.02.38 and 15.06.45 fall before 1970. "01101.94"
  // has the right length but a digit where the first separator belongs.
  const char* const others[] = {"29.02.38", "15.06.45", "31.12.69", "29.02.99", "32.01.94",
                                "01.13.94", "00.01.94", "1.1.94",   "01.01.1994", "01.01.94x",
                                "01.01.9",  "0a.01.94", "01.01.-1", "01101.94", ""};
  for (const char* day : others) EXPECT_FALSE(tvx::IsDateTextDay(day)) << day;
}

// The dates of -DF and -DT: the three forms of a real day of 1970 to 2037,
// the start of that day; anything else is refused.
TEST_F(DateText, DateOptionsInThreeForms) {
  struct Row {
    const char* Text;
    uint16_t Year, Month, Day;  // 0: refused
  } rows[] = {
      {"01.12.99", 1999, 12, 1},   {"01-12-99", 1999, 12, 1}, {"01.01.00", 2000, 1, 1},
      {"31.12.37", 2037, 12, 31},  {"01.12.1999", 1999, 12, 1}, {"29.02.2000", 2000, 2, 29},
      {"1999-12-01", 1999, 12, 1}, {"2024-02-29", 2024, 2, 29}, {"1970-01-01", 1970, 1, 1},
      {"1.12.99", 0, 0, 0},        {"2000-1-01", 0, 0, 0},      {"01.12.99x", 0, 0, 0},
      {"32.01.94", 0, 0, 0},       {"29.02.1999", 0, 0, 0},     {"01.13.1999", 0, 0, 0},
      {"1969-12-31", 0, 0, 0},     {"2038-01-01", 0, 0, 0},     {"01.01.1969", 0, 0, 0},
      {"2000/01/01", 0, 0, 0},     {"00.01.94", 0, 0, 0},       {"", 0, 0, 0},
  };
  for (const char* zone : {"", "CET-01"}) {
    setenv("TZ", zone, 1);
    for (const Row& row : rows) {
      // A value that is no midnight in either zone, so a call that reports success without storing
      // a time fails the comparison below.
      tvx::UnixTime start = 12345;
      const bool read = tvx::DateOptionToUnix(row.Text, start);
      EXPECT_EQ(read, row.Year != 0) << row.Text;
      if (read) {
        // Worked out under the same TZ, so the table needs only dates and serves both zones.
        EXPECT_EQ(start, tvx::DateToUnix(row.Year, row.Month, row.Day, 0, 0, 0)) << row.Text;
      }
    }
  }
  unsetenv("TZ");
}

TEST_F(DateText, PlainDateTimesReadBackAsThemselves) {
  // Every day of 1970 to 2037 with a spread of times, at every offset of
  // the zone table: a pair that IsPlainDateTime accepts converts back to
  // its own text.
  const int monthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int8_t offsets[] = {0, -5, -6, -7, -8, -9, -10, -11, 1, 10, 8};
  int n = 0;
  for (uint16_t year = 1970; year <= 2037; ++year) {
    for (uint16_t month = 1; month <= 12; ++month) {
      const int length = month == 2 && tvx::IsLeapYear(year) ? 29 : monthLength[month - 1];
      // Runs one day past the month's end, such as 30.02 in a leap year, to see that day refused;
      // it is skipped before the round trip.
      for (uint16_t day = 1; day <= length + 1; ++day, ++n) {
        char date[16], time[16];
        std::snprintf(date, sizeof date, "%02u.%02u.%02u", day, month, year % 100u);
        // 7919 shares no factor with 86400 and n stays below 86400, so no time of day occurs
        // twice; n = 1 gives 02:11:59.
        const unsigned seconds = (n * 7919u) % 86400u;
        std::snprintf(time, sizeof time, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
        ASSERT_EQ(tvx::IsPlainDateTime(date, time), day <= length) << date << " " << time;
        if (day > length) continue;
        const std::string joined = std::string(date) + " " + time;
        for (int8_t offset : offsets) {
          // The same offset is applied here and taken back below. Times stay within 32 bits: the
          // latest, near the end of 2037 at offset -11, is still below INT32_MAX, and the earliest
          // days at eastern offsets give negative times.
          const tvx::UnixTime t =
              tvx::DateToUnixAt(offset, year, month, day, static_cast<uint16_t>(seconds / 3600),
                                static_cast<uint16_t>(seconds / 60 % 60),
                                static_cast<uint16_t>(seconds % 60));
          char buffer[tvx::kDateTextMax];
          ASSERT_EQ(std::string(buffer, tvx::FormatDateText(offset, t, buffer)), joined)
              << int{offset};
        }
      }
    }
  }
  // Every second of a day, at the ends of the range.
  for (unsigned seconds = 0; seconds < 86400; ++seconds) {
    char time[16];
    std::snprintf(time, sizeof time, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    ASSERT_TRUE(tvx::IsPlainDateTime("31.12.99", time)) << time;
    ASSERT_TRUE(tvx::IsPlainDateTime("01.01.00", time)) << time;
    ASSERT_TRUE(tvx::IsPlainDateTime("31.12.37", time)) << time;
    ASSERT_TRUE(tvx::IsPlainDateTime("01.01.70", time)) << time;
  }
}

TEST_F(DateText, OtherDateTimesAreNotPlain) {
  // Stricter than IsDateTextDay, which takes dashes and slashes: the writer puts dots in the date
  // and colons in the time, so other separators could not come back unchanged.
  const char* const pairs[][2] = {
      {"01.01.38", "00:00:00"}, {"31.12.69", "12:00:00"}, {"1.3.94", "00:00:00"},
      {"01.03.1994", "00:00:00"}, {"01-03-94", "00:00:00"}, {"01.03.94", "00.00.00"},
      {"29.02.95", "00:00:00"}, {"31.04.95", "00:00:00"}, {"00.01.95", "00:00:00"},
      {"01.00.95", "00:00:00"}, {"01.13.95", "00:00:00"}, {"01.01.95", "24:00:00"},
      {"01.01.95", "23:60:00"}, {"01.01.95", "23:59:60"}, {"01.01.95", "9:00:00"},
      {"01.01.95", "09:00:0"},  {"0a.01.95", "00:00:00"}, {"01.01.95", "00:00:00 "},
      {"+1.01.95", "00:00:00"}, {"01.01.95", " 0:00:00"}, {"29.02.38", "00:00:00"},
      {"15.06.45", "00:00:00"}, {"29.02.99", "00:00:00"}, {"01.01.2000", "00:00:00"},
  };
  for (const auto& pair : pairs) {
    EXPECT_FALSE(tvx::IsPlainDateTime(pair[0], pair[1])) << pair[0] << " " << pair[1];
  }
  // Leap days and the last second of a day are accepted, so the refusals above don't come from a
  // predicate that refuses everything.
  EXPECT_TRUE(tvx::IsPlainDateTime("29.02.96", "23:59:59"));
  EXPECT_TRUE(tvx::IsPlainDateTime("29.02.00", "23:59:59"));
  EXPECT_TRUE(tvx::IsPlainDateTime("29.02.24", "00:00:00"));
}

TEST_F(DateText, EveryDayOf1970To2037GivesItsOwnText) {
  const int monthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The sign in TZ is the reverse of the offset argument: EST05 is five hours west, CET-1 one hour
  // east. The null entry stands for no TZ at all.
  const char* zones[] = {nullptr, "EST05", "CET-1", "EST-10", "BST11", "WST-08"};
  for (const char* zone : zones) {
    if (zone == nullptr) {
      unsetenv("TZ");
    } else {
      setenv("TZ", zone, 1);
    }
    int n = 0;
    for (uint16_t year = 1970; year <= 2037; ++year) {
      for (uint16_t month = 1; month <= 12; ++month) {
        const int length = month == 2 && tvx::IsLeapYear(year) ? 29 : monthLength[month - 1];
        for (uint16_t day = 1; day <= length; ++day, ++n) {
          // Time parts follow the day counter, which restarts for each zone; n = 61 gives
          // 13:01:07.
          const auto hour = static_cast<uint16_t>(n % 24);
          const auto minute = static_cast<uint16_t>(n % 60);
          const auto second = static_cast<uint16_t>((n * 7) % 60);
          char expected[32];
          std::snprintf(expected, sizeof expected, "%02u.%02u.%02u %02u:%02u:%02u", day, month,
                        year % 100u, hour, minute, second);
          // Both directions use the TZ set above, so its shift cancels out and the expected text
          // is the same in each zone.
          ASSERT_EQ(tvx::UnixToDateText(tvx::DateToUnix(year, month, day, hour, minute, second)),
                    expected)
              << (zone ? zone : "(unset)");
        }
      }
    }
  }
}

}  // namespace
