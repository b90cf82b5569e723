// Calendar date-time and UnixTime, with the time-zone offset that TZ names,
// and the two date texts built on them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tvx {

using UnixTime = int32_t;

// Hours east of UTC from the TZ table; 0 when TZ names no row. Read afresh
// at every call.
int8_t TimeZoneOffset();
bool IsLeapYear(uint16_t year);
UnixTime DateToUnix(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                    uint16_t minute, uint16_t second);
void UnixToDate(UnixTime t, uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& hour,
                uint16_t& minute, uint16_t& second);

// The same conversions with the offset given, for callers that read TZ once
// for many conversions.
UnixTime DateToUnixAt(int8_t offset, uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                      uint16_t minute, uint16_t second);
void UnixToDateAt(int8_t offset, UnixTime t, uint16_t& year, uint16_t& month, uint16_t& day,
                  uint16_t& hour, uint16_t& minute, uint16_t& second);

// The year that a date text names by its characters 7 and 8, read as a
// number (-1 when they are none), in a date text of textLength characters.
// The mailer writes two digits: in a text of at most 8 characters 00 to 37
// are 2000 to 2037, the years the time holds; any other reading is in the
// 1900s, so 38 to 99 stay 1938 to 1999, the "19" of a four-digit year gives
// 1919, and a year that is no number 1899. The one rule for every date text.
inline uint16_t DateTextYear(int32_t twoDigits, size_t textLength) {
  if (textLength <= 8 && twoDigits >= 0 && twoDigits <= 37) {
    return static_cast<uint16_t>(2000 + twoDigits);
  }
  return static_cast<uint16_t>(1900 + twoDigits);
}

// "dd.mm.yy" (separators not looked at) to the start of that day.
UnixTime DateTextToUnix(std::string_view text);
// Whether the text is exactly "dd.mm.yy", two digits each with any other
// character between them, naming a real day of 1970 to 2037.
bool IsDateTextDay(std::string_view text);
// A date of the command line: dd.mm.yy (any character but a digit between
// the fields; 00 to 37 are 2000 to 2037), dd.mm.yyyy or yyyy-mm-dd, naming
// a real day of 1970 to 2037. Gives false for any other text; else start
// is the start of that day, as DateTextToUnix gives it.
bool DateOptionToUnix(std::string_view text, UnixTime& start);
// "dd.mm.yy hh:mm:ss".
std::string UnixToDateText(UnixTime t);
std::string UnixToDateTextAt(int8_t offset, UnixTime t);
// The text of UnixToDateTextAt written into out, which holds at least
// kDateTextMax characters; gives its length. Allocates nothing.
inline constexpr size_t kDateTextMax = 22;
size_t FormatDateText(int8_t offset, UnixTime t, char* out);

// Writes the texts of many times at one offset, as FormatDateText does, and
// keeps the date part of the last local day: calls in time order mostly
// share their day, and the date fields depend on nothing but the day.
struct DateTextWriter {
  int8_t Offset = 0;
  bool HaveDay = false;
  int32_t Day = 0;
  char DatePart[8] = {};
  size_t DateLength = 0;
};
size_t FormatDateText(DateTextWriter& writer, UnixTime t, char* out);

// Whether date is a "dd.mm.yy" of 1970 to 2037 and time a "hh:mm:ss" that
// name a real day and second (two digits each). The date-and-time text of
// the UnixTime of such a pair, at any offset, is the two joined by a blank,
// so a check of that round trip has nothing to find.
bool IsPlainDateTime(std::string_view date, std::string_view time);
// Its two halves, giving the fields (the year in full) of such a date or
// time. The time is read for every call line, so it is read here in place.
bool ReadPlainDate(std::string_view date, uint16_t& year, uint16_t& month, uint16_t& day);
namespace detail {
// The number of the two digits at text[at]; 100 when either is no digit.
inline unsigned TwoDigitField(std::string_view text, size_t at) {
  const auto high = static_cast<unsigned>(static_cast<unsigned char>(text[at]) - '0');
  const auto low = static_cast<unsigned>(static_cast<unsigned char>(text[at + 1]) - '0');
  return high <= 9 && low <= 9 ? high * 10 + low : 100u;
}
}  // namespace detail
inline bool ReadPlainTime(std::string_view time, uint16_t& hour, uint16_t& minute,
                          uint16_t& second) {
  if (time.size() != 8 || time[2] != ':' || time[5] != ':') return false;
  const unsigned h = detail::TwoDigitField(time, 0), m = detail::TwoDigitField(time, 3),
                 s = detail::TwoDigitField(time, 6);
  hour = static_cast<uint16_t>(h);
  minute = static_cast<uint16_t>(m);
  second = static_cast<uint16_t>(s);
  return h <= 23 && m <= 59 && s <= 59;
}

}  // namespace tvx
