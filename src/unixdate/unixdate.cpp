// Calendar date-time <-> UnixTime. Sums of seconds are done in uint32_t so
// that they wrap modulo 2^32 without undefined behaviour, and become the
// signed UnixTime only at the end.
//
// Both conversions are closed formulas over day counts instead of walks over
// the years and months (they run twice per cost log line), with the same
// result as such walks for every input, damaged field values included.

#include "unixdate/unixdate.h"

#include <string>

#include "platform/startup.h"
#include "support/text.h"

namespace tvx {

namespace {

constexpr uint32_t kSecondsPerDay = 86400;
constexpr uint32_t kSecondsPerHour = 3600;
constexpr uint32_t kSecondsPerMinute = 60;

// Days from 1 January to the end of each month, common year.
constexpr uint16_t kDaysToEndCommon[12] = {31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr uint16_t kDaysToEndLeap[12] = {31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

struct ZoneRow {
  std::string_view Name;
  int8_t Offset;
};

constexpr ZoneRow kZones[16] = {
    {"EST05", -5},  {"EST05EDT", -6}, {"CST06", -6},  {"CST06CDT", -7},
    {"MST07", -7},  {"MST07MDT", -8}, {"PST08", -8},  {"PST08PDT", -9},
    {"YST09", -9},  {"AST10", -10},   {"BST11", -11}, {"CET-1", 1},
    {"CET-01", 1},  {"EST-10", 10},   {"WST-8", 8},   {"WST-08", 8},
};

// Leap years in 1 .. y (proleptic Gregorian), y >= 0.
constexpr int64_t LeapsThrough(int64_t y) { return y / 4 - y / 100 + y / 400; }

// Days from 01.01.1970 to 01.01.year; 0 for a year of 1970 or earlier.
constexpr int64_t DaysBeforeYear(int64_t year) {
  if (year <= 1970) return 0;
  return 365 * (year - 1970) + LeapsThrough(year - 1) - LeapsThrough(1969);
}

// Seconds as the unsigned 32-bit pattern of the signed value.
constexpr uint32_t Wrap(int64_t value) { return static_cast<uint32_t>(value); }

}  // namespace

int8_t TimeZoneOffset() {
  // GetEnv upper-cases the name, not the value.
  const std::string tz = UpperCase(platform::GetEnv("TZ"));
  for (const ZoneRow& row : kZones) {
    if (tz == row.Name) return row.Offset;
  }
  return 0;
}

bool IsLeapYear(uint16_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

UnixTime DateToUnixAt(int8_t offset, uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                      uint16_t minute, uint16_t second) {
  uint32_t t = uint32_t{second} + kSecondsPerMinute * minute + kSecondsPerHour * hour -
               Wrap(int64_t{3600} * offset);
  if (day > 1) t += kSecondsPerDay * (uint32_t{day} - 1u);
  // Months before the given one, never beyond the twelve of the table:
  // month 13 and above count as January of the next year.
  const uint32_t monthsBefore = month > 13 ? 12u : (month > 0 ? month - 1u : 0u);
  if (monthsBefore > 0) {
    const uint16_t* toEnd = IsLeapYear(year) ? kDaysToEndLeap : kDaysToEndCommon;
    t += kSecondsPerDay * toEnd[monthsBefore - 1];
  }
  // Whole years in 64 bits, then reduced: the same as adding them one by one
  // with wrapping (years up to 65535 pass 2^32 many times).
  t += Wrap(DaysBeforeYear(year) * int64_t{kSecondsPerDay});
  return static_cast<UnixTime>(t);
}

void UnixToDateAt(int8_t offset, UnixTime t, uint16_t& year, uint16_t& month, uint16_t& day,
                  uint16_t& hour, uint16_t& minute, uint16_t& second) {
  const int32_t r = static_cast<int32_t>(static_cast<uint32_t>(t) + Wrap(int64_t{3600} * offset));
  // Truncates toward zero; negative for r < -86399, and then no year is taken
  // off and the day of January comes out as d + 1 (zero or below).
  const int32_t dayNumber = r / static_cast<int32_t>(kSecondsPerDay);
  int32_t y = 1970;
  int32_t d = dayNumber;
  if (r >= 0) {
    // r < 2^31 bounds the year to 1970..2038; the estimate is at most one
    // year short.
    y = 1970 + dayNumber / 366;
    while (DaysBeforeYear(y + 1) <= dayNumber) ++y;
    d = dayNumber - static_cast<int32_t>(DaysBeforeYear(y));
  }
  const uint16_t* toEnd = IsLeapYear(static_cast<uint16_t>(y)) ? kDaysToEndLeap : kDaysToEndCommon;
  int m = 0;  // index of the month
  while (m < 11 && toEnd[m] <= d) ++m;
  const int32_t daysBefore = m == 0 ? 0 : toEnd[m - 1];
  const int32_t rest = r - static_cast<int32_t>(kSecondsPerDay) * dayNumber;
  const int32_t h = rest / static_cast<int32_t>(kSecondsPerHour);
  const int32_t restOfHour = rest - static_cast<int32_t>(kSecondsPerHour) * h;
  const int32_t mi = restOfHour / static_cast<int32_t>(kSecondsPerMinute);
  year = static_cast<uint16_t>(y);
  month = static_cast<uint16_t>(m + 1);
  day = static_cast<uint16_t>(d - daysBefore + 1);
  hour = static_cast<uint16_t>(h);
  minute = static_cast<uint16_t>(mi);
  second = static_cast<uint16_t>(restOfHour - static_cast<int32_t>(kSecondsPerMinute) * mi);
}

UnixTime DateToUnix(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                    uint16_t second) {
  return DateToUnixAt(TimeZoneOffset(), year, month, day, hour, minute, second);
}

void UnixToDate(UnixTime t, uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& hour,
                uint16_t& minute, uint16_t& second) {
  UnixToDateAt(TimeZoneOffset(), t, year, month, day, hour, minute, second);
}

}  // namespace tvx
