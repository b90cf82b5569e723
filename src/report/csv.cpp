// The calls as CSV: a header row, then one row per call in report order.
#include <memory>
#include <optional>
#include <string>

#include "platform/files.h"
#include "report/calltext.h"
#include "report/lineblocks.h"
#include "report/outputs.h"

namespace tvx {

namespace {

char* PutRow(report::LineContext& line, const CostRecord& call, char* out) {
  return report::PutCsvRow(line.Iso, call, out, line.Systems);
}

struct CsvFile {
  platform::OutFile File;
  report::SystemTexts Systems;
  std::optional<report::LineBlocks> Lines;
};

}  // namespace

Output MakeCsvOutput(const std::string& name) {
  const auto csv = std::make_shared<CsvFile>();
  Output out;
  out.Option = "--csv";
  out.Name = name;
  out.Check = [name] { platform::CheckOutput("--csv", name); };
  out.GathersTables = true;
  out.Open = [csv, name](const RunFacts& facts) {
    OpenOutput(name, csv->File);
    platform::WriteText(csv->File, std::string("time,task,address,minutes,cost,kb_in,kb_out,"
                                               "date_checked,system") +
                                       platform::kHostLineEnd);
    // The systems' fields are made once, not for every call.
    const report::SystemTexts* systems = nullptr;
    if (facts.Names != nullptr && facts.Names->Count > 0) {
      csv->Systems = report::MakeSystemTexts(*facts.Names);
      systems = &csv->Systems;
    }
    csv->Lines.emplace(PutRow, report::kMaxCsvRow + csv->Systems.Longest, 0, TimeZoneOffset(),
                       systems);
  };
  out.Calls = [csv](CallBatch calls, CallTables* tables) {
    const report::LineBlocks::SideWork side = report::TablesAsSideWork(tables, calls);
    csv->Lines->Write(csv->File, calls, 0, &side);
  };
  out.Finish = [csv](const RunFacts&, const CallTables*) { platform::FinishOutFile(csv->File); };
  out.PutInPlace = [csv] { platform::CloseOutFile(csv->File); };
  return out;
}

}  // namespace tvx
