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

// "dd.mm.yy" (separators not looked at) to the start of that day.
UnixTime DateTextToUnix(std::string_view text);
// "dd.mm.yy hh:mm:ss".
std::string UnixToDateText(UnixTime t);
std::string UnixToDateTextAt(int8_t offset, UnixTime t);

}  // namespace tvx
