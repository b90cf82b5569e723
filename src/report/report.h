// The outputs of a run's calls: one walk over the ordered calls in time
// order, handing them in batches to any number of writers; the fixed-column
// cost report is one of them, the outputs beyond it (outputs.h) the others.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "costlog/costrecord.h"

namespace tvx {

// Calls in report order, some at a time.
using CallBatch = std::span<const CostRecord* const>;
// A writer of the walk: takes each batch in turn.
using CallWriter = std::function<void(CallBatch calls)>;

// Walks the tree in time order and hands its calls to each writer in
// batches, to the writers in their order.
void WalkCalls(CostTree& tree, const std::vector<CallWriter>& writers);

// The fixed-column cost report: made beside its name, put in place when it
// is closed.
struct CostReport;
struct CostReportEnd {
  void operator()(CostReport* report) const;
};
using CostReportFile = std::unique_ptr<CostReport, CostReportEnd>;

// Makes the file and writes its header; a file that cannot be made stops
// the program.
CostReportFile OpenCostReport(const std::string& name);
// The report's lines, as a writer of the walk.
CallWriter CostReportLines(CostReport& report);
// Writes the total line and the rules and what is buffered, without
// putting the file in place yet (once; CloseCostReport does it if not).
void FinishCostReport(CostReport& report);
// Writes the total line and the rules, closes the file and puts it in
// place; gives the report's totals.
Sums CloseCostReport(CostReport& report);

// The report of the tree's calls under name: opened, walked and closed.
Sums WriteCostReport(const std::string& name, CostTree& tree);

// One report line of a record (without its line end).
std::string ReportLineText(const CostRecord& record);
std::string TotalLineText(const Sums& totals);

}  // namespace tvx
