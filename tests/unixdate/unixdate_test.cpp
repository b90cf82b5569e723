/*
 * Checks the date conversions declared in unixdate.h three ways: fixed examples, comparison with
 * slow step-by-step loops, and round trips. The example and round-trip tests set TZ first, because
 * the calls without an offset argument take their zone from the environment. The comparison tests
 * pass the offset directly, so they need no TZ and can change zone from one value to the next.
 * Both sides travel as Fields values, which gtest compares and prints on a mismatch.
 */
#include "unixdate/unixdate.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using tvx::UnixTime;

struct Fields {
  uint16_t Year, Month, Day, Hour, Minute, Second;
  // EXPECT_EQ needs this; all six members must match, so no field can differ unnoticed.
  bool operator==(const Fields&) const = default;
};

// gtest finds this through the argument's type and uses it in failure messages, printing
// day.month.year hour:minute:second without padding.
std::ostream& operator<<(std::ostream& os, const Fields& f) {
  return os << f.Day << '.' << f.Month << '.' << f.Year << ' ' << f.Hour << ':' << f.Minute << ':'
            << f.Second;
}

// Sets TZ for the life of the object; nullptr unsets it.
class ScopedTz {
 public:
  explicit ScopedTz(const char* value) {
    if (value == nullptr) {
      unsetenv("TZ");
    } else {
      setenv("TZ", value, 1);
    }
  }
  // Removes TZ instead of restoring an earlier value, so a value set by hand inside the scope is
  // cleaned up too, and the process ends up with no TZ.
  ~ScopedTz() { unsetenv("TZ"); }
};

struct ZoneRow {
  const char* Name;
  int Offset;
};
// Offset is the hours added to UTC to get local time, so its sign is opposite to the number in the
// name: EST05 is -5, EST-10 is 10.
constexpr std::array<ZoneRow, 16> kZones = {{
    {"EST05", -5}, {"EST05EDT", -6}, {"CST06", -6},   {"CST06CDT", -7}, {"MST07", -7},
    {"MST07MDT", -8}, {"PST08", -8}, {"PST08PDT", -9}, {"YST09", -9},   {"AST10", -10},
    {"BST11", -11}, {"CET-1", 1},    {"CET-01", 1},    {"EST-10", 10},  {"WST-8", 8},
    {"WST-08", 8},
}};

// Zero comes first for the case without a zone. Repeated offsets are kept, which gives 17 entries;
// callers take an index modulo the size.
std::vector<int8_t> AllOffsets() {
  std::vector<int8_t> offsets{0};
  for (const ZoneRow& z : kZones) offsets.push_back(static_cast<int8_t>(z.Offset));
  return offsets;
}

Fields ToDate(UnixTime t) {
  Fields f{};
  tvx::UnixToDate(t, f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second);
  return f;
}

Fields ToDateAt(int8_t offset, UnixTime t) {
  Fields f{};
  tvx::UnixToDateAt(offset, t, f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second);
  return f;
}

UnixTime ToUnix(const Fields& f) {
  return tvx::DateToUnix(f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second);
}

// ---- The conversions written as plain loops, step by step -----------------

bool RefLeap(uint32_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// Days from the start of the year to the end of each month, so entry m-1 is also the zero-based
// day number on which month m+1 starts.
constexpr uint32_t kToEndCommon[12] = {31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr uint32_t kToEndLeap[12] = {31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

// Seconds that the year walk adds for each year value, made once by the walk
// itself (1970 .. year-1, wrapping) so that the reference stays cheap.
const std::vector<uint32_t>& RefYearWalk() {
  static const std::vector<uint32_t> walk = [] {
    std::vector<uint32_t> w(65536, 0);
    uint32_t sum = 0;
    // The counter is wider than 16 bits so that the test against 65535 can end the loop.
    for (uint32_t year = 1971; year <= 65535; ++year) {
      sum += RefLeap(year - 1) ? 31622400u : 31536000u;
      w[year] = sum;
    }
    return w;
  }();
  return walk;
}

// Sums in unsigned arithmetic, where overflow wraps and is well defined, and turns the result into
// a signed time only at the end. An offset of -5 therefore adds 18000 seconds.
UnixTime RefDateToUnix(int8_t offset, const Fields& f) {
  uint32_t monthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  uint32_t t = uint32_t{f.Second} + 60u * f.Minute + 3600u * f.Hour -
               static_cast<uint32_t>(3600 * offset);
  // Day 0 would otherwise subtract a day; here it counts the same as day 1.
  if (f.Day > 1) t += 86400u * (f.Day - 1u);
  monthLength[1] = RefLeap(f.Year) ? 29 : 28;
  // Month - 1 is computed as int, so month 0 gives -1 and adds nothing. Any month above 12 adds
  // the full year, which lands on 1 January of the next one.
  for (int m = 1; m <= f.Month - 1 && m <= 12; ++m) t += 86400u * monthLength[m - 1];
  t += RefYearWalk()[f.Year];
  return static_cast<UnixTime>(t);
}

// Takes whole years off the local time until less than one is left, then finds the month and
// splits the rest. A negative local time leaves the year at 1970, and division truncates toward
// zero: -3600 gives day 1 and hour -1, stored as 65535.
Fields RefUnixToDate(int8_t offset, UnixTime t) {
  uint32_t monthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  uint32_t year = 1970;
  // The offset is added unsigned because signed overflow would be undefined. INT32_MAX with a
  // positive offset wraps to a negative time.
  int32_t r = static_cast<int32_t>(static_cast<uint32_t>(t) + static_cast<uint32_t>(3600 * offset));
  for (;;) {
    const int32_t yearSeconds = RefLeap(year) ? 31622400 : 31536000;
    if (r < yearSeconds) break;
    r -= yearSeconds;
    ++year;
  }
  const int32_t d = r / 86400;
  monthLength[1] = RefLeap(year) ? 29 : 28;
  const uint32_t* toEnd = RefLeap(year) ? kToEndLeap : kToEndCommon;
  int m = 1;
  while (m < 12 && !(static_cast<int32_t>(toEnd[m - 1]) > d)) ++m;
  // Counts back from the month's end. For 29 February 1996, d is 59, the first larger entry is 60,
  // so m is 2 and the day is 29 - (60 - 59) + 1 = 29.
  const int32_t day = static_cast<int32_t>(monthLength[m - 1]) -
                      (static_cast<int32_t>(toEnd[m - 1]) - d) + 1;
  r -= 86400 * d;
  const int32_t hour = r / 3600;
  r -= 3600 * hour;
  const int32_t minute = r / 60;
  r -= 60 * minute;
  return {static_cast<uint16_t>(year), static_cast<uint16_t>(m), static_cast<uint16_t>(day),
          static_cast<uint16_t>(hour), static_cast<uint16_t>(minute), static_cast<uint16_t>(r)};
}

// ---- Examples ------------------------------------------------------------

TEST(UnixDate, ExamplesWithoutTz) {
  ScopedTz tz(nullptr);
  struct Row {
    Fields F;
    UnixTime T;
  };
  // Each row is checked in both directions. The last one is 31 + 28 days of 86400 seconds,
  // 5097600.
  const Row rows[] = {
      {{1970, 1, 1, 0, 0, 0}, 0},
      {{1972, 1, 1, 0, 0, 0}, 63072000},
      {{1995, 1, 1, 0, 0, 0}, 788918400},
      {{1996, 2, 29, 0, 0, 0}, 825552000},
      {{1996, 3, 1, 0, 0, 0}, 825638400},
      {{1999, 12, 31, 23, 59, 59}, 946684799},
      {{2000, 2, 29, 0, 0, 0}, 951782400},
      {{1970, 3, 1, 0, 0, 0}, 5097600},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ToUnix(row.F), row.T) << row.F;
    EXPECT_EQ(ToDate(row.T), row.F) << row.T;
  }
  // Hour 25 of 31.12.1994 is 01:00 of the next day.
  EXPECT_EQ(ToUnix({1994, 12, 31, 25, 0, 0}), 788918400 + 3600);
}

TEST(UnixDate, YearsBefore1970AddNoWholeYearsAndZeroFieldsCountAsOne) {
  ScopedTz tz(nullptr);
  for (uint16_t year : {1969, 1900}) {
    EXPECT_EQ(ToUnix({year, 3, 1, 0, 0, 0}), 5097600) << year;
  }
  // The way back can't recover 1969 or 1900, since all three years give the same number.
  EXPECT_EQ(ToDate(5097600), (Fields{1970, 3, 1, 0, 0, 0}));
  // 1968 is a leap year of its own: its March starts a day later.
  EXPECT_EQ(ToUnix({1968, 3, 1, 0, 0, 0}), 5097600 + 86400);
  EXPECT_EQ(ToUnix({1995, 0, 1, 0, 0, 0}), ToUnix({1995, 1, 1, 0, 0, 0}));
  EXPECT_EQ(ToUnix({1995, 4, 0, 0, 0, 0}), ToUnix({1995, 4, 1, 0, 0, 0}));
}

TEST(UnixDate, MonthAboveTwelveIsJanuaryOfTheNextYear) {
  ScopedTz tz(nullptr);
  for (uint16_t month : {13, 14, 100, 65535}) {
    EXPECT_EQ(ToUnix({1995, month, 1, 0, 0, 0}), ToUnix({1996, 1, 1, 0, 0, 0})) << month;
    // 1996 has 366 days, so this row also checks that the full leap year is added.
    EXPECT_EQ(ToUnix({1996, month, 1, 0, 0, 0}), ToUnix({1997, 1, 1, 0, 0, 0})) << month;
  }
}

TEST(UnixDate, TimeZoneTable) {
  for (const ZoneRow& z : kZones) {
    ScopedTz tz(z.Name);
    EXPECT_EQ(tvx::TimeZoneOffset(), z.Offset) << z.Name;
    EXPECT_EQ(ToUnix({1970, 1, 1, 0, 0, 0}), -3600 * z.Offset) << z.Name;
  }
  {
    // Letter case doesn't matter in a zone name.
    ScopedTz tz("cet-1");
    EXPECT_EQ(tvx::TimeZoneOffset(), 1);
    EXPECT_EQ(ToUnix({1970, 1, 1, 0, 0, 0}), -3600);
    EXPECT_EQ(ToDate(-3600), (Fields{1970, 1, 1, 0, 0, 0}));
  }
  // The whole name has to match: a stray space, a summer time suffix or a missing digit gives
  // offset 0.
  for (const char* name : {"", "CET", " CET-1", "CET-1 ", "CET-1CEST", "EST5", "UTC"}) {
    ScopedTz tz(name);
    EXPECT_EQ(tvx::TimeZoneOffset(), 0) << '"' << name << '"';
  }
  // Read afresh at every call.
  ScopedTz tz("EST05");
  EXPECT_EQ(ToUnix({1970, 1, 1, 0, 0, 0}), 18000);
  setenv("TZ", "EST-10", 1);
  EXPECT_EQ(ToUnix({1970, 1, 1, 0, 0, 0}), -36000);
}

TEST(UnixDate, LeapYears) {
  EXPECT_TRUE(tvx::IsLeapYear(1996));
  EXPECT_TRUE(tvx::IsLeapYear(2000));
  EXPECT_FALSE(tvx::IsLeapYear(1900));
  EXPECT_FALSE(tvx::IsLeapYear(1995));
  for (uint32_t y = 0; y <= 65535; ++y) {
    ASSERT_EQ(tvx::IsLeapYear(static_cast<uint16_t>(y)), RefLeap(y)) << y;
  }
}

// ---- The closed formulas against the loops ----------------------------------

TEST(UnixDate, DateToUnixMatchesTheLoopsForAnyFields) {
  const std::vector<int8_t> offsets = AllOffsets();
  const std::vector<uint16_t> years = {0, 1, 4, 100, 400, 1899, 1900, 1968, 1969, 1970, 1971,
                                       1972, 1999, 2000, 2037, 2038, 2039, 2100, 2106, 2400,
                                       9999, 65531, 65532, 65534, 65535};
  const std::vector<uint16_t> months = {0, 1, 2, 3, 11, 12, 13, 14, 255, 65535};
  const std::vector<uint16_t> days = {0, 1, 2, 28, 29, 30, 31, 32, 366, 65534, 65535};
  const std::vector<uint16_t> times = {0, 1, 23, 24, 59, 60, 65535};
  // Every combination of the boundary values.
  for (uint16_t year : years)
    for (uint16_t month : months)
      for (uint16_t day : days)
        for (uint16_t h : times)
          for (uint16_t s : times) {
            // The second runs opposite to the minute, so large and small values meet without a
            // sixth loop.
            const Fields f{year, month, day, h, s, static_cast<uint16_t>(65535 - s)};
            // One offset per combination, picked from the field values, spreads the zones over the
            // grid without multiplying its size.
            const int8_t offset = offsets[(year + month + day + h) % offsets.size()];
            ASSERT_EQ(tvx::DateToUnixAt(offset, f.Year, f.Month, f.Day, f.Hour, f.Minute,
                                        f.Second),
                      RefDateToUnix(offset, f))
                << f << " offset " << int{offset};
          }
  // Random fields, mostly in the plausible ranges, sometimes anything.
  std::mt19937 rng(1995);
  // About one call in four returns any 16-bit value, the others one from lo to hi inclusive.
  const auto field = [&rng](uint16_t lo, uint16_t hi) {
    return static_cast<uint16_t>(rng() % 4 == 0 ? rng() % 65536 : lo + rng() % (hi - lo + 1u));
  };
  for (int i = 0; i < 200000; ++i) {
    // Braces evaluate their elements left to right, so the fixed seed yields the same fields with
    // every compiler.
    const Fields f{field(1900, 2100), field(0, 14), field(0, 32),
                   field(0, 24),      field(0, 60), field(0, 60)};
    const int8_t offset = offsets[static_cast<size_t>(i) % offsets.size()];
    // ASSERT stops at the first mismatch, which keeps a broken formula from printing thousands of
    // failures. The offset is widened to int below because int8_t would print as a character.
    ASSERT_EQ(tvx::DateToUnixAt(offset, f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second),
              RefDateToUnix(offset, f))
        << f << " offset " << int{offset};
  }
}

TEST(UnixDate, UnixToDateMatchesTheLoopsForAnyTime) {
  // Pairs around the edges of a day, a year and a leap day: 68169600 is 29 February 1972, 00:00.
  // The ends of the 32-bit range make the offset addition wrap.
  std::vector<UnixTime> times = {INT32_MIN, INT32_MIN + 1, -86401, -86400, -86399, -36000, -3601,
                                 -3600,     -1,            0,      1,      86399,  86400,  31535999,
                                 31536000,  63071999,      63072000, 68169599, 68169600,
                                 951782399, 951782400,     2147483647 - 39600, INT32_MAX - 1,
                                 INT32_MAX};
  std::mt19937 rng(2037);
  for (int i = 0; i < 100000; ++i) {
    const uint32_t raw = static_cast<uint32_t>(rng());
    // Half of them anywhere, half in the range of real calls.
    times.push_back(static_cast<UnixTime>(i % 2 == 0 ? raw : raw % 2147483648u));
  }
  for (int8_t offset : AllOffsets()) {
    for (UnixTime t : times) {
      ASSERT_EQ(ToDateAt(offset, t), RefUnixToDate(offset, t)) << t << " offset " << int{offset};
    }
  }
}

// ---- Round trip for every zone --------------------------------------------

TEST(UnixDate, RoundTripEveryZone1970To2037) {
  const uint16_t monthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::vector<const char*> zones{nullptr};
  for (const ZoneRow& z : kZones) zones.push_back(z.Name);
  for (const char* zone : zones) {
    ScopedTz tz(zone);
    int n = 0;
    // 2037 is the last full year that fits a signed 32-bit time, even with 11 hours added for the
    // westernmost zone.
    for (uint16_t year = 1970; year <= 2037; ++year) {
      for (uint16_t month = 1; month <= 12; ++month) {
        const int length = month == 2 && tvx::IsLeapYear(year) ? 29 : monthLength[month - 1];
        // n counts days over the whole range, not within the month. At n = 1501 the middle time
        // below is 13:01:25.
        for (uint16_t day = 1; day <= length; ++day, ++n) {
          // A few times a day, moving so that every hour, minute and second
          // value comes round.
          const Fields times[] = {
              {year, month, day, 0, 0, 0},
              {year, month, day, static_cast<uint16_t>(n % 24), static_cast<uint16_t>(n % 60),
               static_cast<uint16_t>((n / 60) % 60)},
              {year, month, day, 23, 59, 59},
          };
          for (const Fields& f : times) {
            ASSERT_EQ(ToDate(ToUnix(f)), f) << (zone ? zone : "(unset)");
          }
        }
      }
    }
  }
}

}  // namespace
