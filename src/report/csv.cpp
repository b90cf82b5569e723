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

// Shared by the four callbacks of one format, so that what Before sets up is still there for each
// later batch.
struct CsvFile {
  report::SystemTexts Systems;
  // Empty until Before runs; Calls, Build and Put use it unchecked, so Before must come first.
  std::optional<report::LineBlocks> Lines;
};

}  // namespace

OutputFormat CsvFormat() {
  const auto csv = std::make_shared<CsvFile>();
  OutputFormat format;
  format.Before = [csv](OutputSink& sink, const RunFacts& facts) {
    SinkWrite(sink, std::string("time,task,address,minutes,cost,kb_in,kb_out,date_checked,system") +
                        platform::kHostLineEnd);
    // The systems' fields are made once for each node, not for every call.
    const report::SystemTexts* systems = nullptr;
    if (facts.Names != nullptr && facts.Names->Count > 0) {
      csv->Systems.List = facts.Names;
      // Points into the shared object, which the callbacks keep alive, so the address outlasts
      // this call.
      systems = &csv->Systems;
    }
    csv->Lines.emplace(PutRow, report::kMaxCsvRow, 0, TimeZoneOffset(), systems);
  };
  format.Calls = [csv](OutputSink& sink, CallBatch calls, CallTables* tables) {
    // List stays null where no nodelist with entries was given, and rows then keep the width set
    // in Before.
    if (csv->Systems.List != nullptr) {
      // The batch's systems go in first, since Longest may grow with them and the rows must be
      // widened before any is written.
      report::AddSystemTexts(csv->Systems, calls);
      csv->Lines->Widen(report::kMaxCsvRow + csv->Systems.Longest);
    }
    csv->Lines->Write(sink, calls, 0, tables);
  };
  // Takes no sink: the batch is made into rows here under the same widening as in Calls, and Put
  // writes them out.
  format.Build = [csv](CallBatch calls, CallTables* tables) {
    if (csv->Systems.List != nullptr) {
      report::AddSystemTexts(csv->Systems, calls);
      csv->Lines->Widen(report::kMaxCsvRow + csv->Systems.Longest);
    }
    csv->Lines->Build(calls, 0, tables);
  };
  format.Put = [csv](OutputSink& sink) { csv->Lines->Put(sink); };
  return format;
}

}  // namespace tvx
