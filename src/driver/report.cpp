#include "driver/report.h"

#include <cstring>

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
// The room a line is built in: the fields below store whole words of
// blanks, which may reach up to 8 characters past the line's end.
constexpr size_t kLineRoom = kMaxLineLength + 16;

void Blanks8(char* out) { std::memcpy(out, "        ", 8); }

// A number in a field of width 1..8: the usual value, which fits, is
// written over a word of blanks; any other goes the long way.
char* PutField(char* out, int32_t value, int width) {
  static constexpr int32_t kLimit[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000,
                                        100000000};
  if (value < 0 || value >= kLimit[width]) return PutNumber(out, value, width);
  Blanks8(out);
  PutDigitsEndingAt(out + width, static_cast<uint32_t>(value));
  return out + width;
}

// The report line of a record, built in out (kLineRoom characters); gives
// its end.
char* FormatLine(const CostRecord& record, DateTextWriter& dates, char* out) {
  char* p = out;
  if (record.TaskTag >= 128) {
    std::memcpy(p, "PVT", 3);
    p += 3;
  } else {
    p = PutField(p, record.TaskTag, 3);
  }
  std::memcpy(p, "  ", 2);
  p += 2;
  p += FormatDateText(dates, record.Timestamp, p);
  std::memcpy(p, "  ", 2);
  p += 2;
  // The address written over blanks, then cut to its column; the blanks
  // stand after what is kept up to the column's end.
  Blanks8(p);
  Blanks8(p + 8);
  Blanks8(p + 16);
  const std::string_view akaText = CutView(std::string_view(p, FormatAkaText(record.Aka, p)),
                                           kAkaColumn);
  p += akaText.size();                // what the cut keeps
  p += kAkaColumn - akaText.size();   // and the blanks after it
  *p++ = ' ';
  p = PutField(p, record.Minutes, 4);
  std::memcpy(p, "  ", 2);
  p += 2;
  if (record.Cost >= 0 && record.Cost < 1000000) {
    Blanks8(p);
    PutDigitsEndingAt(p + 4, static_cast<uint32_t>(record.Cost) / 100);
    p[4] = '.';
    std::memcpy(p + 5, kDigitPairs + 2 * (static_cast<uint32_t>(record.Cost) % 100), 2);
    p += 7;
  } else {
    p = PutAmount(p, record.Cost);
  }
  std::memcpy(p, "  ", 2);
  p += 2;
  p = PutField(p, record.KbIn, 8);
  std::memcpy(p, "  ", 2);
  p += 2;
  return PutField(p, record.KbOut, 8);
}

std::string LineText(const CostRecord& record, int8_t offset) {
  char buffer[kLineRoom];
  DateTextWriter dates;
  dates.Offset = offset;
  return std::string(buffer, FormatLine(record, dates, buffer));
}

void WriteReportLine(void* item) {
  const auto& record = *static_cast<const CostRecord*>(item);
  platform::EndLine(*reportFile,
                    FormatLine(record, reportDates, platform::LineRoom(*reportFile, kLineRoom)));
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
