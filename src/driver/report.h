// The cost report file: header, one fixed-column line per call in time
// order, and the total line.
#pragma once

#include <cstdint>
#include <string>

#include "costlog/costrecord.h"

namespace tvx {

struct ReportTotals {
  int32_t Calls;
  int32_t Minutes;
  int32_t Cost;
  int32_t KbIn;
  int32_t KbOut;
};

ReportTotals& Totals();
void ResetTotals();

// One report line of a record (without its line end).
std::string ReportLineText(const CostRecord& record);
std::string TotalLineText(const ReportTotals& totals);

void WriteCostReport(const std::string& name, CostTree& tree);

}  // namespace tvx
