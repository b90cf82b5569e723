#include "driver/report.h"

#include "costlog/aka.h"
#include "costlog/scanner.h"
#include "platform/platform.h"
#include "support/text.h"

namespace tvx {

namespace {

constexpr size_t kAkaColumn = 20;

ReportTotals totals{0, 0, 0, 0, 0};
// The report being written, for the per-record action of the tree walk.
platform::OutFile* reportFile = nullptr;
int8_t reportOffset = 0;

int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

std::string LineText(const CostRecord& record, int8_t offset) {
  std::string text = record.TaskTag >= 128 ? std::string("PVT")
                                           : platform::NumberToText(record.TaskTag, 3);
  text += "  ";
  text += UnixToDateTextAt(offset, record.Timestamp);
  text += "  ";
  text += Cut(AkaToStr(record.Aka) + std::string(26, ' '), kAkaColumn);
  text += " ";
  text += platform::NumberToText(record.Minutes, 4);
  text += "  ";
  text += AmountText(record.Cost);
  text += "  ";
  text += platform::NumberToText(record.KbIn, 8);
  text += "  ";
  text += platform::NumberToText(record.KbOut, 8);
  return text;
}

void WriteReportLine(void* item) {
  const auto& record = *static_cast<const CostRecord*>(item);
  platform::WriteLine(*reportFile, LineText(record, reportOffset));
  totals.Calls = WrapAdd(totals.Calls, 1);
  totals.Minutes = WrapAdd(totals.Minutes, record.Minutes);
  totals.Cost = WrapAdd(totals.Cost, record.Cost);
  totals.KbIn = WrapAdd(totals.KbIn, record.KbIn);
  totals.KbOut = WrapAdd(totals.KbOut, record.KbOut);
}

}  // namespace

ReportTotals& Totals() { return totals; }

void ResetTotals() { totals = ReportTotals{0, 0, 0, 0, 0}; }

std::string ReportLineText(const CostRecord& record) {
  return LineText(record, TimeZoneOffset());
}

std::string TotalLineText(const ReportTotals& sums) {
  return " Total: " + platform::NumberToText(sums.Calls, 6) + std::string(31, ' ') +
         platform::NumberToText(sums.Minutes, 4) + "  " + AmountText(sums.Cost) + "  " +
         platform::NumberToText(sums.KbIn, 8) + "  " + platform::NumberToText(sums.KbOut, 8);
}

void WriteCostReport(const std::string& name, CostTree& tree) {
  platform::OutFile file;
  platform::CreateFile(name, file);
  platform::WriteLine(file,
                      "Line Date     Time      AKA                  Mins     Cost      InKB     OutKB");
  platform::WriteLine(file, std::string(79, '-'));
  reportFile = &file;
  // TZ cannot change during the walk; it is read once for all lines.
  reportOffset = TimeZoneOffset();
  tree.ForEach(WriteReportLine);
  reportFile = nullptr;
  platform::WriteLine(file, std::string(79, '-'));
  platform::WriteLine(file, TotalLineText(totals));
  platform::WriteLine(file, std::string(79, '='));
  platform::CloseOutFile(file);
}

}  // namespace tvx
