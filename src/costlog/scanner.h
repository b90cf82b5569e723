// Reading one cost log into the tree: the opening with its retry while the
// mailer holds the file, the date check, the filters and the per-file totals.
#pragma once

#include <cstdint>
#include <string>

#include "costlog/costrecord.h"
#include "unixdate/unixdate.h"

namespace tvx {

// What the scan takes of the run's options.
struct ScanFilter {
  UnixTime DateFrom;
  UnixTime DateTo;
  std::string AkaList;
  bool AllAkas;
  bool ChangeZeroMinutes;
  bool Debug;
};

struct FileTotals {
  int32_t Minutes;
  int32_t Cost;
  int32_t KbIn;
  int32_t KbOut;
};

// Amount in hundredths as units right-justified in 4, "." and two digits;
// a negative amount is "-" and the absolute value.
std::string AmountText(int32_t hundredths);
// The same text written into out (at most 16 characters); gives the position
// after it.
char* PutAmount(char* out, int32_t hundredths);

// Reads the named file (cut to 67) into tree with tag; ends the program when
// the file cannot be opened.
void ScanCostLog(const std::string& name, uint8_t tag, const ScanFilter& filter, CostTree& tree);

}  // namespace tvx
