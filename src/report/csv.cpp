// The calls as CSV: a header row, then one row per call in report order.
#include <memory>
#include <string>

#include "platform/files.h"
#include "report/calltext.h"
#include "report/lineblocks.h"
#include "report/outputs.h"

namespace tvx {

namespace {

char* PutRow(report::LineDates& dates, const CostRecord& call, char* out) {
  return report::PutCsvRow(dates.Iso, call, out);
}

struct CsvFile {
  platform::OutFile File;
  report::LineBlocks Lines{PutRow, report::kMaxCsvRow, 0, TimeZoneOffset()};
};

}  // namespace

Output MakeCsvOutput(const std::string& name) {
  const auto csv = std::make_shared<CsvFile>();
  Output out;
  out.Option = "--csv";
  out.Name = name;
  out.GathersTables = true;
  out.Open = [csv, name](const RunFacts&) {
    OpenOutput(name, csv->File);
    platform::WriteText(csv->File, std::string("time,task,address,minutes,cost,kb_in,kb_out,"
                                               "date_checked") +
                                       platform::kHostLineEnd);
  };
  out.Calls = [csv](CallBatch calls, CallTables* tables) {
    const report::LineBlocks::SideWork side = report::TablesAsSideWork(tables, calls);
    csv->Lines.Write(csv->File, calls, 0, &side);
  };
  out.Finish = [csv](const RunFacts&, const CallTables*) { platform::FinishOutFile(csv->File); };
  out.PutInPlace = [csv] { platform::CloseOutFile(csv->File); };
  return out;
}

}  // namespace tvx
