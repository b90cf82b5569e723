// The date text of the command line and the date-and-time text of the report.

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "support/text.h"
#include "unixdate/unixdate.h"

namespace tvx {

namespace {

// Characters from..from+count-1 (1-based) as far as the text has them.
std::string_view Chars(std::string_view text, size_t from, size_t count) {
  if (text.size() < from) return {};
  return text.substr(from - 1, count);
}

// PutTwoDigits of the field's low 16 bits; a time field of a day is below
// 100 and is one pair.
char* TwoDigitsAt(char* out, int32_t field) {
  if (field >= 0 && field < 100) {
    std::memcpy(out, kDigitPairs + 2 * field, 2);
    return out + 2;
  }
  return PutTwoDigits(out, static_cast<uint16_t>(field));
}

}  // namespace

UnixTime DateTextToUnix(std::string_view text) {
  // A field that is no number is -1 and reaches the conversion as 65535
  // (a year as 1899).
  const uint16_t year = DateTextYear(StrToInt(Chars(text, 7, 2)), text.size());
  const auto month = static_cast<uint16_t>(StrToInt(Chars(text, 4, 2)));
  const auto day = static_cast<uint16_t>(StrToInt(Chars(text, 1, 2)));
  return DateToUnix(year, month, day, 0, 0, 0);
}

size_t FormatDateText(int8_t offset, UnixTime t, char* out) {
  uint16_t year, month, day, hour, minute, second;
  UnixToDateAt(offset, t, year, month, day, hour, minute, second);
  char* p = out;
  p = PutTwoDigits(p, day);
  *p++ = '.';
  p = PutTwoDigits(p, month);
  *p++ = '.';
  // Characters 3 and 4 of the year's decimal text, as far as it has them.
  char digits[5];
  size_t count = 0;
  unsigned v = year;
  do {
    digits[count++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (size_t i = 3; i <= 4 && i <= count; ++i) *p++ = digits[count - i];
  *p++ = ' ';
  p = PutTwoDigits(p, hour);
  *p++ = ':';
  p = PutTwoDigits(p, minute);
  *p++ = ':';
  p = PutTwoDigits(p, second);
  // At most 17 characters, within the text's maximum of 22.
  return static_cast<size_t>(p - out);
}

size_t FormatDateText(DateTextWriter& writer, UnixTime t, char* out) {
  // The local seconds and their day, as UnixToDateAt takes them apart.
  const auto r = static_cast<int32_t>(static_cast<uint32_t>(t) +
                                      static_cast<uint32_t>(int32_t{3600} * writer.Offset));
  const int32_t day = r / 86400;
  if (!writer.HaveDay || writer.Day != day) {
    const size_t length = FormatDateText(writer.Offset, t, out);
    writer.DateLength = length - 9;  // the date part, before " hh:mm:ss"
    std::copy(out, out + writer.DateLength, writer.DatePart);
    writer.Day = day;
    writer.HaveDay = true;
    return length;
  }
  // All eight characters of the part are copied (the text's room holds
  // them); the time follows the part's own length.
  std::memcpy(out, writer.DatePart, sizeof writer.DatePart);
  char* p = out + writer.DateLength;
  const int32_t rest = r - 86400 * day;
  if (rest >= 0) {
    // A second of the day: each field is one pair.
    const auto seconds = static_cast<uint32_t>(rest);
    const uint32_t hour = seconds / 3600, minute = seconds / 60 % 60, second = seconds % 60;
    p[0] = ' ';
    std::memcpy(p + 1, kDigitPairs + 2 * hour, 2);
    p[3] = ':';
    std::memcpy(p + 4, kDigitPairs + 2 * minute, 2);
    p[6] = ':';
    std::memcpy(p + 7, kDigitPairs + 2 * second, 2);
    return static_cast<size_t>(p + 9 - out);
  }
  const int32_t hour = rest / 3600;
  const int32_t restOfHour = rest - 3600 * hour;
  const int32_t minute = restOfHour / 60;
  *p++ = ' ';
  p = TwoDigitsAt(p, hour);
  *p++ = ':';
  p = TwoDigitsAt(p, minute);
  *p++ = ':';
  p = TwoDigitsAt(p, restOfHour - 60 * minute);
  return static_cast<size_t>(p - out);
}

bool ReadPlainDate(std::string_view date, uint16_t& year, uint16_t& month, uint16_t& day) {
  if (date.size() != 8 || date[2] != '.' || date[5] != '.') return false;
  const unsigned d = detail::TwoDigitField(date, 0), m = detail::TwoDigitField(date, 3),
                 y = detail::TwoDigitField(date, 6);
  if (y > 99 || m < 1 || m > 12 || d < 1) return false;
  year = DateTextYear(static_cast<int32_t>(y), date.size());
  // Before the calendar's start a year adds nothing and reads back as 1970.
  if (year < 1970) return false;
  constexpr unsigned kMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const unsigned length = m == 2 && IsLeapYear(year) ? 29 : kMonthLength[m - 1];
  month = static_cast<uint16_t>(m);
  day = static_cast<uint16_t>(d);
  return d <= length;
}

bool IsDateTextDay(std::string_view text) {
  if (text.size() != 8) return false;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (digit(text[2]) || digit(text[5])) return false;
  // The separators are never looked at; the plain form has points.
  const char dotted[8] = {text[0], text[1], '.', text[3], text[4], '.', text[6], text[7]};
  uint16_t year, month, day;
  return ReadPlainDate(std::string_view(dotted, 8), year, month, day);
}

bool DateOptionToUnix(std::string_view text, UnixTime& start) {
  const auto digit = [&text](size_t at) { return text[at] >= '0' && text[at] <= '9'; };
  const auto number = [&text](size_t at, size_t length) {
    unsigned value = 0;
    for (size_t k = at; k < at + length; ++k) {
      value = value * 10 + static_cast<unsigned>(text[k] - '0');
    }
    return value;
  };
  const auto digitsAt = [&digit](std::initializer_list<size_t> places) {
    for (const size_t at : places) {
      if (!digit(at)) return false;
    }
    return true;
  };
  unsigned year, month, day;
  if (text.size() == 8 && digitsAt({0, 1, 3, 4, 6, 7}) && !digit(2) && !digit(5)) {
    year = DateTextYear(static_cast<int32_t>(number(6, 2)), text.size());
    month = number(3, 2);
    day = number(0, 2);
  } else if (text.size() == 10 && text[4] == '-' && text[7] == '-' &&
             digitsAt({0, 1, 2, 3, 5, 6, 8, 9})) {
    year = number(0, 4);
    month = number(5, 2);
    day = number(8, 2);
  } else if (text.size() == 10 && digitsAt({0, 1, 3, 4, 6, 7, 8, 9}) && !digit(2) && !digit(5)) {
    year = number(6, 4);
    month = number(3, 2);
    day = number(0, 2);
  } else {
    return false;
  }
  if (year < 1970 || year > 2037 || month < 1 || month > 12 || day < 1) return false;
  constexpr unsigned kMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const auto y = static_cast<uint16_t>(year);
  if (day > (month == 2 && IsLeapYear(y) ? 29u : kMonthLength[month - 1])) return false;
  start = DateToUnix(y, static_cast<uint16_t>(month), static_cast<uint16_t>(day), 0, 0, 0);
  return true;
}

bool IsPlainDateTime(std::string_view date, std::string_view time) {
  uint16_t a, b, c;
  return ReadPlainDate(date, a, b, c) && ReadPlainTime(time, a, b, c);
}

std::string UnixToDateTextAt(int8_t offset, UnixTime t) {
  char buffer[kDateTextMax];
  return Cut(std::string_view(buffer, FormatDateText(offset, t, buffer)), kDateTextMax);
}

std::string UnixToDateText(UnixTime t) { return UnixToDateTextAt(TimeZoneOffset(), t); }

}  // namespace tvx
