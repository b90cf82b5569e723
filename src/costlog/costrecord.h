// One call of a cost log, how a call line becomes one, the sums and money
// texts of calls, and the tree that keeps the calls in time order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "costlog/aka.h"
#include "support/tree.h"
#include "unixdate/unixdate.h"

namespace tvx {

struct CostRecord {
  UnixTime Timestamp;
  int32_t Cost;  // hundredths
  int32_t KbIn;
  int32_t KbOut;
  AkaAddress Aka;
  uint16_t Minutes;
  uint8_t TaskTag;
  // The date check wrote a line for the call: its date and time words did
  // not read back as themselves. Not a field of the call: a repeat of the
  // call is one whatever this says.
  bool DateChecked;
};
// The flag takes the byte that padding held: the records take no more room.
static_assert(sizeof(CostRecord) == 28);

// The sums of calls: their count, minutes, cost (hundredths), kilobytes in
// and out. Every addition wraps modulo 2^32, as the counters of the
// mailer's era did, whatever the order of the additions.
struct Sums {
  int32_t Calls;
  int32_t Minutes;
  int32_t Cost;
  int32_t KbIn;
  int32_t KbOut;
};
inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
// Adds more to sums.
inline void AddSums(Sums& sums, const Sums& more) {
  sums.Calls = WrapAdd(sums.Calls, more.Calls);
  sums.Minutes = WrapAdd(sums.Minutes, more.Minutes);
  sums.Cost = WrapAdd(sums.Cost, more.Cost);
  sums.KbIn = WrapAdd(sums.KbIn, more.KbIn);
  sums.KbOut = WrapAdd(sums.KbOut, more.KbOut);
}
// Adds one call to sums.
inline void AddCall(Sums& sums, const CostRecord& call) {
  AddSums(sums, Sums{1, call.Minutes, call.Cost, call.KbIn, call.KbOut});
}

// The date and time words of a call line are read from their first 10
// characters.
constexpr size_t kMaxDateWord = 10;

// The Timestamp of a call line's date and time words (each cut to 10).
UnixTime CallTimestamp(std::string_view dateWord, std::string_view timeWord, int8_t offset);

// Fills the fields after the Timestamp from words 3 to 7 of a call line;
// DateChecked is left false, for the date check to set.
void FillCallFields(CostRecord& record, std::string_view akaWord, std::string_view minutesWord,
                    std::string_view costWord, std::string_view kbInWord,
                    std::string_view kbOutWord, bool changeZeroMinutes, uint8_t tag);

// The usual call line read in one pass: a "dd.mm.yy hh:mm:ss" of 1970 to
// 2037 that names a real second (IsPlainDateTime), an address of at most 23
// characters, four runs of 1 to 9 digits and a last word, with blanks
// between and after. The reader keeps the start of the last day it read;
// one reader serves the lines of one file at one offset.
struct CallLineReader {
  int8_t Offset = 0;
  bool HaveDay = false;
  uint64_t DateKey = 0;  // the eight characters of that day's date word
  UnixTime DayStart = 0;
};
struct PlainCall {
  UnixTime Timestamp;
  AkaAddress Aka;
  int32_t Minutes, Cost, KbIn, KbOut;
};
// Whether the line is such a line; its fields are then exactly what
// CallTimestamp and FillCallFields make of its words, and the date check
// has nothing to say. Any other line is left to the word-by-word reading.
// A line holds no line end.
bool ReadPlainCallLine(std::string_view line, CallLineReader& reader, PlainCall& call);
// The fields after the Timestamp from such a line, as FillCallFields sets them.
void SetPlainCallFields(CostRecord& record, const PlainCall& call, bool changeZeroMinutes,
                        uint8_t tag);

// Orders CostRecords by Timestamp, signed; the calls of one second in the
// order they were placed. A call that repeats one already placed (the same
// second and the same fields but the task: a log read twice) is refused.
class CostTree : public OrderedTree {
 public:
  // The Timestamp is the whole order, so the tree may keep it as the key.
  CostTree() : OrderedTree(OrderedByKey{true}) {}
  int16_t Compare(void* a, void* b) override;
  int32_t KeyOf(void* item) override;
  bool Repeats(void* a, void* b) override;
};

}  // namespace tvx
