// The texts of one call in the outputs beyond the report, written into a
// caller's buffer without allocating: the local time as ISO 8601 with its
// four-digit year, numbers, amounts, the task, a CSV row and a JSON object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "costlog/costrecord.h"
#include "nodelist/nodelist.h"
#include "unixdate/unixdate.h"

namespace tvx::report {

// The local calendar fields of a time, as the report shows them: the time
// with the TZ offset, taken apart as the report's dates are; before 1970
// on the calendar that runs on backwards (which the report's two-digit
// year cannot show).
struct LocalTime {
  int32_t Year, Month, Day, Hour, Minute, Second;
};
LocalTime LocalTimeOf(int8_t offset, UnixTime t);
// The number of the month, year * 12 + month - 1, of the local time.
int32_t MonthKey(const LocalTime& local);

// Local days by their number, 0 being 1970-01-01, on the calendar that runs
// on backwards before it.
int64_t DayOf(int32_t year, int32_t month, int32_t day);
void DateOfDay(int64_t number, int32_t& year, int32_t& month, int32_t& day);
// yyyy-mm-dd.
std::string DayText(int64_t number);
// The months of a phone bill, which begin on the start day (1 to 28) of a
// month and end the day before it a month on: the number of the one a day
// lies in, year * 12 + month - 1 of its first day; its text ("1995-01", or
// with another start "1995-01-14"); and its first and last days.
int32_t PeriodKey(int32_t year, int32_t month, int32_t day, int start);
std::string PeriodText(int32_t key, int start);
int64_t PeriodFirstDay(int32_t key, int start);
int64_t PeriodLastDay(int32_t key, int start);

// Writes many times at one offset and keeps the date of the last local
// day: calls in time order mostly share their day.
struct IsoTimeWriter {
  int8_t Offset = 0;
  bool HaveDay = false;
  int64_t Day = 0;
  char DatePart[11] = {};  // yyyy-mm-ddT
  int32_t Month = 0;       // MonthKey of that day
};
// The local seconds of a time and their day (rounded down).
int64_t LocalSeconds(int8_t offset, UnixTime t);
// yyyy-mm-ddThh:mm:ss, 19 characters.
char* PutIsoTime(IsoTimeWriter& writer, UnixTime t, char* out);

// The task as the report shows it: its number, or PVT from 128 on.
char* PutTask(char* out, uint8_t tag);

// The longest row or object of one call, its line end included, but for
// the system's field.
constexpr size_t kMaxCsvRow = 128;
constexpr size_t kMaxJsonCall = 224;
// The system names of a nodelist's entries as a CSV field each (shown as
// the console shows them, quoted where needed, a formula guarded), made for
// the nodes that the calls reach as they come, by the node's key
// (zone, net and node): their memory follows the calls, not the list.
struct SystemTexts {
  const Nodelist* List = nullptr;
  std::unordered_map<uint64_t, std::string> Fields;  // empty for a node the list lacks
  size_t Longest = 0;
};
// Makes the fields of the nodes that the calls reach and that have none
// yet; on the calling thread, before the rows are written on others.
void AddSystemTexts(SystemTexts& texts, std::span<const CostRecord* const> calls);
// The system's field of a name, as the CSV writes it.
std::string CsvSystemField(std::string_view name);

// time,task,address,minutes,cost,kb_in,kb_out,date_checked,system and the
// host's line end; date_checked is 1 for a call whose date check wrote a
// line, else 0; the system is empty where no nodelist (systems) lists the
// node.
char* PutCsvRow(IsoTimeWriter& writer, const CostRecord& call, char* out,
                const SystemTexts* systems = nullptr);
// A text field of a CSV row, quoted as RFC 4180 says where it holds a
// comma, a quote or a line end (a quote then doubled); one that a
// spreadsheet would take for a formula (its first character "=", "+", "-",
// "@", TAB or CR) has an apostrophe put before it.
char* PutCsvText(char* out, std::string_view text);
// ",\n    " and the call as an object of the CSV's fields, without blanks.
char* PutJsonCall(IsoTimeWriter& writer, const CostRecord& call, char* out);

}  // namespace tvx::report
