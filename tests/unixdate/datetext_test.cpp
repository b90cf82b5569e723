#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <string>

#include "unixdate/unixdate.h"

namespace {

class DateText : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("TZ"); }
  void TearDown() override { unsetenv("TZ"); }
};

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
      // Years 00 to 69 are 1900 to 1969 and add no whole years.
      {"01.01.00", 0},
      {"01.03.69", 5097600},
      // A month above 12 runs on into January of the next year.
      {"01.13.95", 820454400},
  };
  for (const Row& row : rows) EXPECT_EQ(tvx::DateTextToUnix(row.Text), row.T) << row.Text;
  EXPECT_EQ(tvx::DateTextToUnix("01.01.70"), tvx::DateToUnix(1970, 1, 1, 0, 0, 0));
  setenv("TZ", "CET-1", 1);
  EXPECT_EQ(tvx::DateTextToUnix("01.01.70"), -3600);
}

TEST_F(DateText, DamagedTextsGiveWhatTheConversionMakesOfTheFields) {
  // A field that is no number arrives as 65535; a year that is none as 1899.
  struct Row {
    const char* Text;
    uint16_t Year, Month, Day;
  };
  const Row rows[] = {
      {"", 1899, 65535, 65535},       {"1", 1899, 65535, 1},       {"01.0", 1899, 0, 1},
      {"01.01.7", 1907, 1, 1},        {"1.1.95", 1899, 65535, 65535}, {"xx.02.95", 1995, 2, 65535},
      {"01.02.xx", 1899, 2, 1},       {"01.02.-5", 1895, 2, 1},
  };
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
  EXPECT_EQ(tvx::UnixToDateText(0), "01.01.70 65:00:00");
  EXPECT_EQ(tvx::UnixToDateTextAt(0, -90061), "00.01.70 65:65:65");
}

TEST_F(DateText, EveryDayOf1970To1999GivesItsOwnText) {
  const int monthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const char* zones[] = {nullptr, "EST05", "CET-1", "EST-10", "BST11", "WST-08"};
  for (const char* zone : zones) {
    if (zone == nullptr) {
      unsetenv("TZ");
    } else {
      setenv("TZ", zone, 1);
    }
    int n = 0;
    for (uint16_t year = 1970; year <= 1999; ++year) {
      for (uint16_t month = 1; month <= 12; ++month) {
        const int length = month == 2 && tvx::IsLeapYear(year) ? 29 : monthLength[month - 1];
        for (uint16_t day = 1; day <= length; ++day, ++n) {
          const auto hour = static_cast<uint16_t>(n % 24);
          const auto minute = static_cast<uint16_t>(n % 60);
          const auto second = static_cast<uint16_t>((n * 7) % 60);
          char expected[32];
          std::snprintf(expected, sizeof expected, "%02u.%02u.%02u %02u:%02u:%02u", day, month,
                        year % 100u, hour, minute, second);
          ASSERT_EQ(tvx::UnixToDateText(tvx::DateToUnix(year, month, day, hour, minute, second)),
                    expected)
              << (zone ? zone : "(unset)");
        }
      }
    }
  }
}

}  // namespace
