#include "costlog/costrecord.h"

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
  record.Aka = StrToAka(akaWord);
  record.Minutes = static_cast<uint16_t>(StrToLong(minutesWord));
  if (changeZeroMinutes && record.Minutes == 0) record.Minutes = 1;
  record.Cost = StrToLong(costWord);
  record.KbIn = StrToLong(kbInWord);
  record.KbOut = StrToLong(kbOutWord);
  record.TaskTag = tag;
}

int16_t CostTree::Compare(void* a, void* b) {
  UnixTime ta = static_cast<const CostRecord*>(a)->Timestamp;
  UnixTime tb = static_cast<const CostRecord*>(b)->Timestamp;
  return ta < tb ? -1 : ta > tb ? 1 : 0;
}

}  // namespace tvx
