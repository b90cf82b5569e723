// One call of a cost log, how a call line becomes one, and the tree that
// keeps the calls in time order.
#pragma once

#include <cstdint>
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
};

// The Timestamp of a call line's date and time words (each cut to 10).
UnixTime CallTimestamp(std::string_view dateWord, std::string_view timeWord, int8_t offset);

// Fills the fields after the Timestamp from words 3 to 7 of a call line.
void FillCallFields(CostRecord& record, std::string_view akaWord, std::string_view minutesWord,
                    std::string_view costWord, std::string_view kbInWord,
                    std::string_view kbOutWord, bool changeZeroMinutes, uint8_t tag);

// Orders CostRecords by Timestamp, signed.
class CostTree : public OrderedTree {
 public:
  int16_t Compare(void* a, void* b) override;
};

}  // namespace tvx
