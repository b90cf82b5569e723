// The date text of the command line and the date-and-time text of the report.

#include <string>

#include "support/text.h"
#include "unixdate/unixdate.h"

namespace tvx {

namespace {

constexpr size_t kMaxDateText = 22;

// Characters from..from+count-1 (1-based) as far as the text has them.
std::string_view Chars(std::string_view text, size_t from, size_t count) {
  if (text.size() < from) return {};
  return text.substr(from - 1, count);
}

}  // namespace

UnixTime DateTextToUnix(std::string_view text) {
  // A field that is no number is -1 and reaches the conversion as 65535
  // (a year as 1899).
  const auto year = static_cast<uint16_t>(StrToInt(Chars(text, 7, 2)) + 1900);
  const auto month = static_cast<uint16_t>(StrToInt(Chars(text, 4, 2)));
  const auto day = static_cast<uint16_t>(StrToInt(Chars(text, 1, 2)));
  return DateToUnix(year, month, day, 0, 0, 0);
}

std::string UnixToDateTextAt(int8_t offset, UnixTime t) {
  uint16_t year, month, day, hour, minute, second;
  UnixToDateAt(offset, t, year, month, day, hour, minute, second);
  // Assembled in place so that the one allocation is the result's.
  char buffer[32];
  size_t length = 0;
  const auto append = [&](std::string_view part) {
    part = part.substr(0, sizeof buffer - length);
    part.copy(buffer + length, part.size());
    length += part.size();
  };
  append(TwoDigits(day));
  append(".");
  append(TwoDigits(month));
  append(".");
  append(Chars(IntToStr(year), 3, 2));
  append(" ");
  append(TwoDigits(hour));
  append(":");
  append(TwoDigits(minute));
  append(":");
  append(TwoDigits(second));
  return Cut(std::string_view(buffer, length), kMaxDateText);
}

std::string UnixToDateText(UnixTime t) { return UnixToDateTextAt(TimeZoneOffset(), t); }

}  // namespace tvx
