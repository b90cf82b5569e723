#include "costlog/costrecord.h"

#include <cstring>

#include "support/text.h"
#include "support/words.h"

namespace tvx {
namespace {

// The date and time words are read from their first 10 characters. A view,
// since every call line passes here.
constexpr size_t kMaxDateWord = 10;
std::string_view CutDateWord(std::string_view word) { return CutView(word, kMaxDateWord); }

// StrToInt of the two characters from position first (1-based) on.
int16_t TwoCharNumber(std::string_view text, size_t first) {
  return StrToInt(first <= text.size() ? text.substr(first - 1, 2) : std::string_view());
}

// The fields go to the conversion unsigned, unchecked: -1 arrives as 65535.
uint16_t Field(int32_t value) { return static_cast<uint16_t>(value); }

}  // namespace

UnixTime CallTimestamp(std::string_view dateWord, std::string_view timeWord, int8_t offset) {
  std::string_view date = CutDateWord(dateWord);
  std::string_view time = CutDateWord(timeWord);
  // Two digits after 1900: "94" is 1994, and a year that is no number 1899.
  return DateToUnixAt(offset, Field(TwoCharNumber(date, 7) + 1900), Field(TwoCharNumber(date, 4)),
                      Field(TwoCharNumber(date, 1)), Field(TwoCharNumber(time, 1)),
                      Field(TwoCharNumber(time, 4)), Field(TwoCharNumber(time, 7)));
}

void FillCallFields(CostRecord& record, std::string_view akaWord, std::string_view minutesWord,
                    std::string_view costWord, std::string_view kbInWord,
                    std::string_view kbOutWord, bool changeZeroMinutes, uint8_t tag) {
  SetPlainCallFields(record,
                     PlainCall{record.Timestamp, StrToAka(akaWord), StrToLong(minutesWord),
                               StrToLong(costWord), StrToLong(kbInWord), StrToLong(kbOutWord)},
                     changeZeroMinutes, tag);
}

void SetPlainCallFields(CostRecord& record, const PlainCall& call, bool changeZeroMinutes,
                        uint8_t tag) {
  record.Aka = call.Aka;
  record.Minutes = static_cast<uint16_t>(call.Minutes);
  if (changeZeroMinutes && record.Minutes == 0) record.Minutes = 1;
  record.Cost = call.Cost;
  record.KbIn = call.KbIn;
  record.KbOut = call.KbOut;
  record.TaskTag = tag;
}

namespace {

// The number of two digits at p; 100 when either is no digit.
unsigned TwoDigitNumber(const char* p) {
  const auto high = static_cast<unsigned>(static_cast<unsigned char>(p[0]) - '0');
  const auto low = static_cast<unsigned>(static_cast<unsigned char>(p[1]) - '0');
  return high <= 9 && low <= 9 ? high * 10 + low : 100u;
}

// The start of the day of a plain "dd.mm.yy" at p; false for any other.
bool PlainDayStart(const char* p, int8_t offset, UnixTime& start) {
  if (p[2] != '.' || p[5] != '.') return false;
  const unsigned day = TwoDigitNumber(p), month = TwoDigitNumber(p + 3),
                 year = TwoDigitNumber(p + 6);
  if (year < 70 || year > 99 || month < 1 || month > 12 || day < 1) return false;
  constexpr unsigned kMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const auto fullYear = static_cast<uint16_t>(1900 + year);
  const unsigned length = month == 2 && IsLeapYear(fullYear) ? 29 : kMonthLength[month - 1];
  if (day > length) return false;
  start = DateToUnixAt(offset, fullYear, static_cast<uint16_t>(month),
                       static_cast<uint16_t>(day), 0, 0, 0);
  return true;
}

}  // namespace

bool ReadPlainCallLine(std::string_view line, CallLineReader& reader, PlainCall& call) {
  const char* p = line.data();
  const char* const end = p + line.size();
  // Date, blank, time, blank: 18 characters, then at least the address.
  if (line.size() < 19 || p[8] != ' ' || p[17] != ' ') return false;
  uint64_t key;
  std::memcpy(&key, p, sizeof key);
  if (!reader.HaveDay || key != reader.DateKey) {
    UnixTime start;
    if (!PlainDayStart(p, reader.Offset, start)) return false;
    reader.DateKey = key;
    reader.DayStart = start;
    reader.HaveDay = true;
  }
  if (p[11] != ':' || p[14] != ':') return false;
  const unsigned hour = TwoDigitNumber(p + 9), minute = TwoDigitNumber(p + 12),
                 second = TwoDigitNumber(p + 15);
  if (hour > 23 || minute > 59 || second > 59) return false;
  // The conversion adds the time of day to the day's start, modulo 2^32.
  call.Timestamp = static_cast<UnixTime>(static_cast<uint32_t>(reader.DayStart) +
                                         (hour * 3600u + minute * 60u + second));
  p += 18;

  const auto skipBlanks = [&] {
    while (p != end && *p == ' ') ++p;
  };
  skipBlanks();
  const char* const aka = p;
  while (p != end && *p != ' ') ++p;
  const auto akaLength = static_cast<size_t>(p - aka);
  if (akaLength == 0 || akaLength > kMaxAkaText) return false;
  call.Aka = StrToAka(std::string_view(aka, akaLength));

  // Each number ends at a blank: the last word follows them.
  int32_t* const numbers[4] = {&call.Minutes, &call.Cost, &call.KbIn, &call.KbOut};
  for (int32_t* number : numbers) {
    skipBlanks();
    const char* const first = p;
    uint32_t value = 0;
    for (; p != end; ++p) {
      const auto digit = static_cast<unsigned>(static_cast<unsigned char>(*p) - '0');
      if (digit > 9) break;
      if (p - first == 9) return false;  // a tenth digit
      value = value * 10 + digit;
    }
    if (p == first || p == end || *p != ' ') return false;
    *number = static_cast<int32_t>(value);
  }
  skipBlanks();
  if (p == end) return false;
  while (p != end && *p != ' ') ++p;
  skipBlanks();
  return p == end;
}

int16_t CostTree::Compare(void* a, void* b) {
  UnixTime ta = static_cast<const CostRecord*>(a)->Timestamp;
  UnixTime tb = static_cast<const CostRecord*>(b)->Timestamp;
  return ta < tb ? -1 : ta > tb ? 1 : 0;
}

}  // namespace tvx
