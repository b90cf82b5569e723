// The texts of one call in the outputs beyond the report.
#include "report/calltext.h"

#include <algorithm>
#include <cstring>

#include "costlog/aka.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "support/text.h"

namespace tvx::report {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Day number (from 01.01.1970) to the calendar date, on the Gregorian
// calendar run on before its start.
void CivilFromDays(int64_t z, int32_t& year, int32_t& month, int32_t& day) {
  // The shift counts days from 1 March of year 0. With years that begin in March the leap day
  // comes last and does not disturb the months before it. DayOf takes the same number off again.
  z += 719468;
  // An era is 400 years of 146097 days. The correction rounds down for negative days, so that doe
  // stays between 0 and 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and each five of them from there have 153 days. Day 0 has a doy
  // of 306, which gives mp 10 and so January 1.
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close a year that began in March, so they belong to the next calendar
  // year.
  year = static_cast<int32_t>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// Plain division would put -1 second into day 0; rounding down puts it into day -1.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

char* PutPair(char* out, int32_t value) {
  // The value must lie between 0 and 99, since it is the index of a two-character entry in the
  // table.
  std::memcpy(out, kDigitPairs + 2 * value, 2);
  return out + 2;
}

}  // namespace

// The 32-bit sum is read as signed, so a time of 2^31 at offset 0 comes out as -2147483648, a day
// in December 1901.
int64_t LocalSeconds(int8_t offset, UnixTime t) {
  // As the report's conversion takes it: the offset added modulo 2^32.
  return static_cast<int32_t>(static_cast<uint32_t>(t) +
                              static_cast<uint32_t>(int32_t{3600} * offset));
}

LocalTime LocalTimeOf(int8_t offset, UnixTime t) {
  const int64_t r = LocalSeconds(offset, t);
  LocalTime local{};
  if (r >= 0) {
    uint16_t y, mo, d, h, mi, s;
    // The call gets the raw time and the offset, not r, which already has the offset in it.
    UnixToDateAt(offset, t, y, mo, d, h, mi, s);
    return LocalTime{y, mo, d, h, mi, s};
  }
  const int64_t day = FloorDiv(r, kSecondsPerDay);
  CivilFromDays(day, local.Year, local.Month, local.Day);
  // As the day was rounded down, the rest is never negative: -1 gives day -1 and 86399 seconds,
  // 23:59:59 on 1969-12-31.
  const int64_t rest = r - day * kSecondsPerDay;
  local.Hour = static_cast<int32_t>(rest / 3600);
  local.Minute = static_cast<int32_t>(rest / 60 % 60);
  local.Second = static_cast<int32_t>(rest % 60);
  return local;
}

// Neighbouring months differ by one even over New Year: 1994-12 is 23939 and 1995-01 is 23940.
int32_t MonthKey(const LocalTime& local) { return local.Year * 12 + local.Month - 1; }

// The inverse of CivilFromDays, with the same years from March. For 1970-01-01, y is 1969, era 4,
// yoe 369 and doy 306, so doe is 135080 and the result 0. The date itself is not checked.
int64_t DayOf(int32_t year, int32_t month, int32_t day) {
  const int64_t y = int64_t{year} - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void DateOfDay(int64_t number, int32_t& year, int32_t& month, int32_t& day) {
  CivilFromDays(number, year, month, day);
}

std::string DayText(int64_t number) {
  int32_t year = 0, month = 0, day = 0;
  CivilFromDays(number, year, month, day);
  char text[16];
  char* p = PutDigits(text, static_cast<uint32_t>(year));
  *p++ = '-';
  p = PutPair(p, month);
  *p++ = '-';
  p = PutPair(p, day);
  return std::string(text, p);
}

int32_t PeriodKey(int32_t year, int32_t month, int32_t day, int start) {
  // With a start of 14, 1995-01-13 still belongs to 23939, the month begun in December, and
  // 1995-01-14 opens 23940.
  return year * 12 + month - 1 - (day < start ? 1 : 0);
}

std::string PeriodText(int32_t key, int start) {
  const auto year = static_cast<int32_t>(FloorDiv(key, 12));
  const int32_t month = key - year * 12 + 1;
  char text[16];
  char* p = PutDigits(text, static_cast<uint32_t>(year));
  *p++ = '-';
  p = PutPair(p, month);
  if (start != 1) {
    *p++ = '-';
    p = PutPair(p, start);
  }
  return std::string(text, p);
}

int64_t PeriodFirstDay(int32_t key, int start) {
  const auto year = static_cast<int32_t>(FloorDiv(key, 12));
  return DayOf(year, key - year * 12 + 1, start);
}

// Taking the day before the next period's start leaves no gap or overlap, whatever the month's
// length. Key 23940 with a start of 14 ends on 1995-02-13.
int64_t PeriodLastDay(int32_t key, int start) { return PeriodFirstDay(key + 1, start) - 1; }

char* PutIsoTime(IsoTimeWriter& writer, UnixTime t, char* out) {
  const int64_t r = LocalSeconds(writer.Offset, t);
  const int64_t day = FloorDiv(r, kSecondsPerDay);
  // Only a change of local day rebuilds the date, so times out of order cost speed but not
  // correctness. The writer is changed here, so threads must not share one.
  if (!writer.HaveDay || writer.Day != day) {
    const LocalTime local = LocalTimeOf(writer.Offset, t);
    char* p = writer.DatePart;
    // Signed 32-bit seconds reach only from 1901 to 2038, so the year has four digits and the
    // fixed positions after it hold.
    PutDigitsEndingAt(p + 4, static_cast<uint32_t>(local.Year));
    p[4] = '-';
    PutPair(p + 5, local.Month);
    p[7] = '-';
    PutPair(p + 8, local.Day);
    p[10] = 'T';
    writer.Month = MonthKey(local);
    writer.Day = day;
    writer.HaveDay = true;
  }
  // DatePart holds 11 characters without a terminator; the eight of the clock time follow, and
  // none is added after them.
  std::memcpy(out, writer.DatePart, sizeof writer.DatePart);
  const auto seconds = static_cast<int32_t>(r - day * kSecondsPerDay);
  char* p = out + sizeof writer.DatePart;
  p = PutPair(p, seconds / 3600);
  *p++ = ':';
  p = PutPair(p, seconds / 60 % 60);
  *p++ = ':';
  return PutPair(p, seconds % 60);
}

char* PutTask(char* out, uint8_t tag) {
  if (tag >= 128) {
    std::memcpy(out, "PVT", 3);
    return out + 3;
  }
  return PutDigits(out, tag);
}

namespace {

uint64_t NodeKeyOf(const AkaAddress& aka) {
  // Zone, net and node take separate bits, so 2:240/5 becomes 2 << 32 | 240 << 16 | 5. Calls that
  // agree in these three share one system name.
  return uint64_t{aka.Zone} << 32 | uint64_t{aka.Net} << 16 | aka.Node;
}

}  // namespace

std::string CsvSystemField(std::string_view name) {
  // The longest name, 255 characters, takes three bytes a character as
  // UTF-8; quoted, twice that.
  char field[2 * 3 * 256 + 4];
  const std::string shown = platform::ShownText(std::string(name));
  // The cut at 768 bytes keeps the buffer's bound: doubled they are 1536, and two quotes and an
  // apostrophe make 1539 of the 1540.
  return std::string(field, PutCsvText(field, std::string_view(shown).substr(0, 3 * 256)));
}

void AddSystemTexts(SystemTexts& texts, std::span<const CostRecord* const> calls) {
  // What these names take is the nodelist's doing, and a stop says so.
  const platform::MemoryTakenFor use("the nodelist's system names",
                                     "or name a smaller nodelist");
  for (const CostRecord* call : calls) {
    // The empty field goes in before the search, so a node that the list lacks is looked up once
    // and not again for each of its calls.
    const auto [at, made] = texts.Fields.try_emplace(NodeKeyOf(call->Aka));
    if (!made) continue;
    const size_t index = FindNodeIndex(*texts.List, call->Aka);
    if (index == texts.List->Count) continue;
    at->second = CsvSystemField(EntryAt(*texts.List, index).System);
    // A row's buffer must hold this much on top of kMaxCsvRow.
    texts.Longest = std::max(texts.Longest, at->second.size());
  }
}

char* PutCsvRow(IsoTimeWriter& writer, const CostRecord& call, char* p,
                const SystemTexts* systems) {
  p = PutIsoTime(writer, call.Timestamp, p);
  *p++ = ',';
  p = PutTask(p, call.TaskTag);
  *p++ = ',';
  // FormatAkaText returns a length, while the Put functions return the new end; hence the += here.
  p += FormatAkaText(call.Aka, p);
  *p++ = ',';
  p = PutDigits(p, call.Minutes);
  *p++ = ',';
  p = PutDecimal(p, call.Cost);
  *p++ = ',';
  p = PutInteger(p, call.KbIn);
  *p++ = ',';
  p = PutInteger(p, call.KbOut);
  *p++ = ',';
  *p++ = call.DateChecked ? '1' : '0';
  *p++ = ',';
  // The comma before this field is already written, so rows have the same number of columns with
  // or without a nodelist.
  if (systems != nullptr) {
    const auto at = systems->Fields.find(NodeKeyOf(call.Aka));
    if (at != systems->Fields.end()) {
      std::memcpy(p, at->second.data(), at->second.size());
      p += at->second.size();
    }
  }
  std::memcpy(p, platform::kHostLineEnd, sizeof platform::kHostLineEnd - 1);
  return p + sizeof platform::kHostLineEnd - 1;
}

// The room needed is at most twice the text and three characters more. The apostrophe goes inside
// the quotes: =a"b becomes "'=a""b".
char* PutCsvText(char* out, std::string_view text) {
  const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text[0]) !=
                                            std::string_view::npos;
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    if (formula) *out++ = '\'';
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
  }
  *out++ = '"';
  if (formula) *out++ = '\'';
  for (const char c : text) {
    if (c == '"') *out++ = '"';
    *out++ = c;
  }
  *out++ = '"';
  return out;
}

namespace {

char* PutLiteral(char* out, const char* text, size_t length) {
  std::memcpy(out, text, length);
  return out + length;
}
// The length comes from the array's type, less the terminator. This suits literals; a partly
// filled buffer would be copied whole.
template <size_t N>
char* Put(char* out, const char (&text)[N]) {
  return PutLiteral(out, text, N - 1);
}

}  // namespace

char* PutJsonCall(IsoTimeWriter& writer, const CostRecord& call, char* p) {
  // Without blanks: a million calls are some 120 MB.
  p = Put(p, ",\n    {\"time\":\"");
  p = PutIsoTime(writer, call.Timestamp, p);
  p = Put(p, "\",\"task\":");
  // PVT needs quotes in JSON and a number none, so PutTask cannot serve here.
  if (call.TaskTag >= 128) {
    p = Put(p, "\"PVT\"");
  } else {
    p = PutDigits(p, call.TaskTag);
  }
  p = Put(p, ",\"address\":\"");
  p += FormatAkaText(call.Aka, p);
  p = Put(p, "\",\"minutes\":");
  p = PutDigits(p, call.Minutes);
  p = Put(p, ",\"cost\":");
  p = PutDecimal(p, call.Cost);
  // The same amount again as a whole number, for readers that want no decimal fractions.
  p = Put(p, ",\"cents\":");
  p = PutInteger(p, call.Cost);
  p = Put(p, ",\"kb_in\":");
  p = PutInteger(p, call.KbIn);
  p = Put(p, ",\"kb_out\":");
  p = PutInteger(p, call.KbOut);
  return call.DateChecked ? Put(p, ",\"date_checked\":true}") : Put(p, ",\"date_checked\":false}");
}

}  // namespace tvx::report
