#include "costlog/costrecord.h"

#include <cstring>

#include "support/text.h"
#include "support/words.h"

namespace tvx {
namespace {

// The date and time words cut to their first 10 characters: a view,
// since every call line passes here.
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
  return DateToUnixAt(offset, DateTextYear(TwoCharNumber(date, 7), date.size()),
                      Field(TwoCharNumber(date, 4)),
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
  record.DateChecked = false;
}

namespace {

// The longest line the one pass takes: longer ones are rare enough to be
// read word by word.
constexpr size_t kMaxPlainLine = 128;
// A CR never stands inside a line, so it marks the end of the copy that
// the pass reads: no test of the position is needed at each character.
constexpr char kEndMark = '\r';
constexpr size_t kEndMarks = 16;

// A run of 1 to 9 digits at p, read and passed.
bool ReadDigits(const char*& p, uint32_t& value) {
  const char* const first = p;
  uint32_t v = 0;
  for (unsigned digit; (digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0')) <= 9;
       ++p) {
    v = v * 10 + digit;  // wraps only past nine digits, which are refused
  }
  value = v;
  return p != first && p - first <= 9;
}

void SkipBlanks(const char*& p) {
  while (*p == ' ') ++p;
}

}  // namespace

bool ReadPlainCallLine(std::string_view line, CallLineReader& reader, PlainCall& call) {
  // Date, blank, time, blank: 18 characters, then at least the address.
  if (line.size() < 19 || line.size() > kMaxPlainLine) return false;
  char text[kMaxPlainLine + kEndMarks];
  std::memcpy(text, line.data(), line.size());
  std::memset(text + line.size(), kEndMark, kEndMarks);
  const char* p = text;
  if (p[8] != ' ' || p[17] != ' ') return false;
  uint64_t key;
  std::memcpy(&key, p, sizeof key);
  if (!reader.HaveDay || key != reader.DateKey) {
    uint16_t year, month, day;
    if (!ReadPlainDate(std::string_view(p, 8), year, month, day)) return false;
    reader.DateKey = key;
    reader.DayStart = DateToUnixAt(reader.Offset, year, month, day, 0, 0, 0);
    reader.HaveDay = true;
  }
  uint16_t hour, minute, second;
  if (!ReadPlainTime(std::string_view(p + 9, 8), hour, minute, second)) return false;
  // The conversion adds the time of day to the day's start, modulo 2^32.
  const auto timestamp = static_cast<UnixTime>(static_cast<uint32_t>(reader.DayStart) +
                                               (hour * 3600u + minute * 60u + second));
  p += 18;

  // The address in the shape StrToAka reads in one pass, so its fields are
  // the numbers themselves: zone ":" net "/" node, then "." point, "@"
  // domain, both or neither; a domain after no point holds no ".".
  SkipBlanks(p);
  const char* const aka = p;
  uint32_t zone, net, node, point = 0;
  if (!ReadDigits(p, zone) || *p++ != ':' || !ReadDigits(p, net) || *p++ != '/' ||
      !ReadDigits(p, node)) {
    return false;
  }
  if (*p == '.') {
    ++p;
    if (!ReadDigits(p, point)) return false;
    if (*p == '@') {
      while (*p != ' ' && *p != kEndMark) ++p;
    }
  } else if (*p == '@') {
    while (*p != ' ' && *p != kEndMark) {
      if (*p == '.') return false;
      ++p;
    }
  }
  // The address ends at a blank (the numbers follow) and needs no cut.
  if (*p != ' ' || static_cast<size_t>(p - aka) > kMaxAkaText) return false;

  // Each number ends at a blank: the last word follows them.
  uint32_t numbers[4];
  for (uint32_t& number : numbers) {
    SkipBlanks(p);
    if (!ReadDigits(p, number) || *p != ' ') return false;
  }
  SkipBlanks(p);
  if (*p == kEndMark) return false;
  while (*p != ' ' && *p != kEndMark) ++p;
  SkipBlanks(p);
  if (*p != kEndMark) return false;
  call = PlainCall{timestamp,
                   AkaAddress{static_cast<uint16_t>(zone), static_cast<uint16_t>(net),
                              static_cast<uint16_t>(node), static_cast<uint16_t>(point)},
                   static_cast<int32_t>(numbers[0]), static_cast<int32_t>(numbers[1]),
                   static_cast<int32_t>(numbers[2]), static_cast<int32_t>(numbers[3])};
  return true;
}

int32_t CostTree::KeyOf(void* item) { return static_cast<const CostRecord*>(item)->Timestamp; }

int16_t CostTree::Compare(void* a, void* b) {
  UnixTime ta = static_cast<const CostRecord*>(a)->Timestamp;
  UnixTime tb = static_cast<const CostRecord*>(b)->Timestamp;
  if (ta != tb) return ta < tb ? -1 : 1;
  return Repeats(a, b) ? 0 : 1;
}

bool CostTree::Repeats(void* a, void* b) {
  const auto& x = *static_cast<const CostRecord*>(a);
  const auto& y = *static_cast<const CostRecord*>(b);
  return x.Timestamp == y.Timestamp && x.Cost == y.Cost && x.KbIn == y.KbIn &&
         x.KbOut == y.KbOut && x.Minutes == y.Minutes && x.Aka.Zone == y.Aka.Zone &&
         x.Aka.Net == y.Aka.Net && x.Aka.Node == y.Aka.Node && x.Aka.Point == y.Aka.Point;
}


}  // namespace tvx
