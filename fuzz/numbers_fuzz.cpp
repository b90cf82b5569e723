// The number and date conversions.
//
// Input: a zone choice, six calendar fields and a UnixTime (raw, 17 bytes),
// then a text that goes through the number readers and the date text reader.
// The calendar conversions are compared with the plain walks over years and
// months that define them.
#include <stdlib.h>

#include "fuzz_common.h"
#include "support/text.h"
#include "support/words.h"
#include "unixdate/unixdate.h"

namespace {

// Offset is the hours TimeZoneOffset must give while TZ holds Name; a null Name means TZ is not
// set.
struct Zone {
  const char* Name;
  int8_t Offset;
};

// The sign is the reverse of the one in the name, and a summer name takes off one more hour: EST05
// is -5, EST05EDT -6, CET-01 1. A name without hours counts as 0.
constexpr Zone kZones[] = {
    {nullptr, 0},     {"EST05", -5},  {"EST05EDT", -6}, {"CST06", -6}, {"CST06CDT", -7},
    {"MST07", -7},    {"MST07MDT", -8}, {"PST08", -8},  {"PST08PDT", -9}, {"YST09", -9},
    {"AST10", -10},   {"BST11", -11}, {"cet-1", 1},     {"CET-01", 1}, {"EST-10", 10},
    {"wst-8", 8},     {"WST-08", 8},  {"Europe/Berlin", 0},
};

constexpr uint32_t kDay = 86400;

bool Leap(uint32_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

uint32_t MonthLength(uint32_t m, uint32_t year) {
  static constexpr uint8_t kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && Leap(year) ? 29 : kLength[m - 1];
}

// The sum is unsigned, so far years wrap modulo 2^32 instead of overflowing. With offset 1, the
// first second of 1970 gives -3600. A year before 1970 adds nothing.
int32_t ModelDateToUnix(int8_t offset, uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                        uint16_t minute, uint16_t second) {
  uint32_t t = second + 60u * minute + 3600u * hour - static_cast<uint32_t>(3600 * offset);
  // Day 0 counts as day 1; without the test, day - 1u would wrap.
  if (day > 1) t += kDay * (day - 1u);
  // The table has twelve months; a later month counts all of them.
  for (uint32_t m = 1; m < month && m <= 12; ++m) t += kDay * MonthLength(m, year);
  for (uint32_t y = 1970; y < year; ++y) t += Leap(y) ? 366 * kDay : 365 * kDay;
  return static_cast<int32_t>(t);
}

struct Fields {
  uint16_t Year, Month, Day, Hour, Minute, Second;
  bool operator==(const Fields&) const = default;
};

// A time before 1970 stays in January 1970, and its negative remainders wrap in the 16-bit fields:
// -1 with offset 0 gives day 1, 0:00 and Second 65535.
Fields ModelUnixToDate(int8_t offset, int32_t t) {
  // Added as unsigned, because a time near INT32_MAX plus a zone ahead would overflow a signed
  // sum.
  int32_t r = static_cast<int32_t>(static_cast<uint32_t>(t) + static_cast<uint32_t>(3600 * offset));
  uint32_t year = 1970;
  for (;;) {
    const int32_t seconds = static_cast<int32_t>((Leap(year) ? 366 : 365) * kDay);
    if (r < seconds) break;
    r -= seconds;
    ++year;
  }
  const int32_t d = r / static_cast<int32_t>(kDay);
  uint32_t month = 1;
  int32_t before = 0;
  // d counts from 0: 59 passes the ends at 31 and 59 in a common year and is 1 March; in a leap
  // year February ends at 60, so it is 29 February.
  while (month < 12 && before + static_cast<int32_t>(MonthLength(month, year)) <= d) {
    before += static_cast<int32_t>(MonthLength(month, year));
    ++month;
  }
  if (r >= 0) TVX_FUZZ_CHECK(d - before < static_cast<int32_t>(MonthLength(month, year)));
  r -= static_cast<int32_t>(kDay) * d;
  const int32_t hour = r / 3600;
  r -= 3600 * hour;
  const int32_t minute = r / 60;
  r -= 60 * minute;
  return Fields{static_cast<uint16_t>(year), static_cast<uint16_t>(month),
                static_cast<uint16_t>(d - before + 1), static_cast<uint16_t>(hour),
                static_cast<uint16_t>(minute), static_cast<uint16_t>(r)};
}

// from counts from 1 and must not be 0; a start past the end gives an empty text.
std::string_view Chars(std::string_view text, size_t from, size_t count) {
  return from <= text.size() ? text.substr(from - 1, count) : std::string_view();
}

// errorPos is 0 for success, else at most one past the text's end. On failure StrToLong gives 0
// but StrToInt -1, which the number -1 gives too.
void CheckNumberText(const std::string& text) {
  int errorPos = -1;
  const int32_t value = tvx::platform::TextToNumber(text, errorPos);
  const bool ok = errorPos == 0;
  TVX_FUZZ_CHECK(errorPos >= 0 && static_cast<size_t>(errorPos) <= text.size() + 1);
  TVX_FUZZ_CHECK(ok || value == 0);
  TVX_FUZZ_CHECK(tvx::StrToLong(text) == (ok ? value : 0));
  // StrToInt keeps the low 16 bits: 70000 becomes 4464.
  const int16_t small = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value)));
  TVX_FUZZ_CHECK(tvx::StrToInt(text) == (ok ? small : -1));
  // A number text is read back to its value.
  if (ok) {
    int againPos = -1;
    TVX_FUZZ_CHECK(tvx::platform::TextToNumber(tvx::IntToStr(value), againPos) == value &&
                   againPos == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvxfuzz::Bytes in(data, size);
  // An exhausted input reads as zeros, so short inputs still run every step. Byte 20 modulo the 18
  // entries picks entry 2, EST05EDT.
  const Zone& zone = kZones[in.Byte() % (sizeof kZones / sizeof kZones[0])];
  if (zone.Name != nullptr) {
    setenv("TZ", zone.Name, 1);
  } else {
    // The environment outlasts an input, so the zone of a former one has to be cleared.
    unsetenv("TZ");
  }
  const int8_t offset = zone.Offset;
  TVX_FUZZ_CHECK(tvx::TimeZoneOffset() == offset);

  Fields f{};
  f.Year = in.U16();
  f.Month = in.U16();
  f.Day = in.U16();
  f.Hour = in.U16();
  f.Minute = in.U16();
  f.Second = in.U16();
  const auto t = static_cast<int32_t>(in.U32());
  const std::string text = in.Rest();

  const int32_t made = tvx::DateToUnix(f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second);
  TVX_FUZZ_CHECK(made == ModelDateToUnix(offset, f.Year, f.Month, f.Day, f.Hour, f.Minute,
                                         f.Second));
  TVX_FUZZ_CHECK(made == tvx::DateToUnixAt(offset, f.Year, f.Month, f.Day, f.Hour, f.Minute,
                                           f.Second));

  for (const int32_t when : {t, made}) {
    Fields g{};
    tvx::UnixToDate(when, g.Year, g.Month, g.Day, g.Hour, g.Minute, g.Second);
    TVX_FUZZ_CHECK(g == ModelUnixToDate(offset, when));
    const std::string shown = tvx::UnixToDateText(when);
    TVX_FUZZ_CHECK(shown.size() == 17);
    TVX_FUZZ_CHECK(shown == tvx::UnixToDateTextAt(offset, when));
    // Widened to 64 bits to see whether the local time leaves the 32-bit range; the way back is
    // checked only inside it.
    const int64_t local = int64_t{when} + 3600 * offset;
    if (local >= 0 && local <= INT32_MAX) {
      // A point in time after 1970 comes back from its calendar fields, and
      // its text has the fields in their places.
      TVX_FUZZ_CHECK(g.Year >= 1970 && g.Year <= 2038 && g.Month >= 1 && g.Month <= 12 &&
                     g.Day >= 1 && g.Day <= 31 && g.Hour < 24 && g.Minute < 60 && g.Second < 60);
      TVX_FUZZ_CHECK(tvx::DateToUnix(g.Year, g.Month, g.Day, g.Hour, g.Minute, g.Second) == when);
      TVX_FUZZ_CHECK(shown == tvx::TwoDigits(g.Day) + "." + tvx::TwoDigits(g.Month) + "." +
                                  tvx::TwoDigits(g.Year % 100) + " " + tvx::TwoDigits(g.Hour) +
                                  ":" + tvx::TwoDigits(g.Minute) + ":" +
                                  tvx::TwoDigits(g.Second));
      // The date text of a day of 1970 to 2037 names that day again.
      if (g.Year <= 2037) {
        // Local midnight can lie before 1970, hence the unsigned difference: with offset 1, time 0
        // is 01:00 and its day starts at -3600.
        const uint32_t dayStart = static_cast<uint32_t>(when) -
                                  (g.Hour * 3600u + g.Minute * 60u + g.Second);
        TVX_FUZZ_CHECK(tvx::DateTextToUnix(shown.substr(0, 8)) ==
                       static_cast<int32_t>(dayStart));
      }
    }
  }

  CheckNumberText(text);
  CheckNumberText(text.substr(0, text.find('\0')));
  // Day, month and year are read at 1, 4 and 7. Parts that are no number give -1: the year becomes
  // 1899, month and day 65535.
  const int16_t yy = tvx::StrToInt(Chars(text, 7, 2));
  // In a text of up to 8 characters, "01.02.37" is in 2037 and "01.02.38" in 1938; a longer one
  // stays with 1900.
  const int century = text.size() <= 8 && yy >= 0 && yy <= 37 ? 2000 : 1900;
  TVX_FUZZ_CHECK(tvx::DateTextToUnix(text) ==
                 tvx::DateToUnix(static_cast<uint16_t>(yy + century),
                                 static_cast<uint16_t>(tvx::StrToInt(Chars(text, 4, 2))),
                                 static_cast<uint16_t>(tvx::StrToInt(Chars(text, 1, 2))), 0, 0,
                                 0));
  return 0;
}
