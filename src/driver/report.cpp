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
// The offset of the walk, with the date part of the last line's day.
DateTextWriter reportDates;

int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Longest report line: every number at its widest.
constexpr size_t kMaxLineLength = 96;

// The report line of a record, built in out; gives its length.
size_t FormatLine(const CostRecord& record, DateTextWriter& dates, char* out) {
  char* p = out;
  if (record.TaskTag >= 128) {
    *p++ = 'P';
    *p++ = 'V';
    *p++ = 'T';
  } else {
    p = PutNumber(p, record.TaskTag, 3);
  }
  *p++ = ' ';
  *p++ = ' ';
  p += FormatDateText(dates, record.Timestamp, p);
  *p++ = ' ';
  *p++ = ' ';
  // The address followed by blanks, the whole cut to its column: written
  // in place, then the cut keeps its first characters.
  const std::string_view akaText = CutView(std::string_view(p, FormatAkaText(record.Aka, p)),
                                           kAkaColumn);
  p += akaText.size();
  for (size_t i = akaText.size(); i < kAkaColumn; ++i) *p++ = ' ';
  *p++ = ' ';
  p = PutNumber(p, record.Minutes, 4);
  *p++ = ' ';
  *p++ = ' ';
  p = PutAmount(p, record.Cost);
  *p++ = ' ';
  *p++ = ' ';
  p = PutNumber(p, record.KbIn, 8);
  *p++ = ' ';
  *p++ = ' ';
  p = PutNumber(p, record.KbOut, 8);
  return static_cast<size_t>(p - out);
}

std::string LineText(const CostRecord& record, int8_t offset) {
  char buffer[kMaxLineLength];
  DateTextWriter dates;
  dates.Offset = offset;
  return std::string(buffer, FormatLine(record, dates, buffer));
}

void WriteReportLine(void* item) {
  const auto& record = *static_cast<const CostRecord*>(item);
  char buffer[kMaxLineLength];
  platform::WriteLineChars(*reportFile, buffer, FormatLine(record, reportDates, buffer));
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
  reportDates = DateTextWriter{};
  reportDates.Offset = TimeZoneOffset();
  tree.ForEach(WriteReportLine);
  reportFile = nullptr;
  platform::WriteLine(file, std::string(79, '-'));
  platform::WriteLine(file, TotalLineText(totals));
  platform::WriteLine(file, std::string(79, '='));
  platform::CloseOutFile(file);
}

}  // namespace tvx
