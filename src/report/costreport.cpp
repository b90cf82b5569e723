// The fixed-column cost report: header, one line per call in time order,
// and the total line. The lines are built in blocks over the threads and
// written in order as each block is ready.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "costlog/aka.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/stages.h"
#include "platform/threads.h"
#include "report/lineblocks.h"
#include "report/outputs.h"
#include "report/report.h"
#include "support/text.h"
#include "unixdate/unixdate.h"

namespace tvx {

namespace {

constexpr size_t kAkaColumn = 20;

// Shortest report line: every number fits its field.
constexpr size_t kMinLineLength = 78;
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

using report::kBlockLines;
// A block of the most lines fits what the platform keeps for a thread.
static_assert(kBlockLines * (kLineRoom + 2) <= platform::kThreadBufferBytes);

// A block of lines and the sums of its calls.
struct Block {
  report::BlockRoom Room;
  Sums Totals{0, 0, 0, 0, 0};
};

}  // namespace

struct CostReport {
  platform::OutFile File;
  int8_t Offset = 0;  // TZ cannot change during the walk: read once for all lines
  Sums Totals{0, 0, 0, 0, 0};
  std::vector<Block> Ring;  // blocks being built, taken in turn
  bool Finished = false;    // the total line is written
};

void CostReportEnd::operator()(CostReport* report) const { delete report; }

namespace {

// The lines of a batch of calls, in blocks enough to keep the threads busy
// and a ring of them no larger than the lines need: a small report takes
// little memory. The sums are the same in any order, modulo 2^32.
void WriteLines(CostReport& report, CallBatch calls) {
  const size_t records = calls.size();
  if (records == 0) return;
  const report::BlockCut cut = report::CutIntoBlocks(records);
  const size_t lines = cut.Lines, blocks = cut.Blocks, ring = cut.Ring;
  if (report.Ring.size() < ring) report.Ring.resize(ring);
  // A report line has at least 78 characters and its line end.
  {
    const platform::StageScope stage(platform::Stage::Write);
    platform::ReserveDisk(report.File, records * (kMinLineLength + 2));
  }
  const size_t ownLines = std::clamp<size_t>(records / 2, 256, kBlockLines);
  for (size_t i = 0; i < ring; ++i) {
    report::MakeRoom(report.Ring[i].Room, i, lines, ownLines, kLineRoom + 2);
  }
  platform::RunInOrder(
      static_cast<int>(blocks), static_cast<int>(ring),
      [&](int i) {
        const platform::StageScope stage(platform::Stage::Format);
        Block& block = report.Ring[static_cast<size_t>(i) % ring];
        DateTextWriter dates;
        dates.Offset = report.Offset;
        Sums sums{0, 0, 0, 0, 0};
        char* p = block.Room.Text;
        const size_t first = static_cast<size_t>(i) * lines;
        const size_t last = std::min(records, first + lines);
        for (size_t k = first; k < last; ++k) {
          const CostRecord& record = *calls[k];
          p = FormatLine(record, dates, p);
          p[0] = '\r';
          p[1] = '\n';
          p += 2;
          AddCall(sums, record);
        }
        block.Room.Length = static_cast<size_t>(p - block.Room.Text);
        block.Totals = sums;
      },
      [&](int i) {
        const platform::StageScope stage(platform::Stage::Write);
        const Block& block = report.Ring[static_cast<size_t>(i) % ring];
        platform::WriteBytes(report.File, block.Room.Text, block.Room.Length);
        AddSums(report.Totals, block.Totals);
      });
}

}  // namespace

CostReportFile OpenCostReport(const std::string& name) {
  const platform::StageScope stage(platform::Stage::Write);
  CostReportFile report(new CostReport);
  OpenOutput(name, report->File);
  platform::WriteLine(report->File,
                      "Line Date     Time      AKA                  Mins     Cost      InKB     OutKB");
  platform::WriteLine(report->File, std::string(79, '-'));
  report->Offset = TimeZoneOffset();
  return report;
}

CallWriter CostReportLines(CostReport& report) {
  return [&report](CallBatch calls) { WriteLines(report, calls); };
}

void FinishCostReport(CostReport& report) {
  if (report.Finished) return;
  report.Finished = true;
  const platform::StageScope stage(platform::Stage::Write);
  report.Ring.clear();
  platform::WriteLine(report.File, std::string(79, '-'));
  platform::WriteLine(report.File, TotalLineText(report.Totals));
  platform::WriteLine(report.File, std::string(79, '='));
  platform::FinishOutFile(report.File);
}

Sums CloseCostReport(CostReport& report) {
  FinishCostReport(report);
  const platform::StageScope stage(platform::Stage::Write);
  platform::CloseOutFile(report.File);
  return report.Totals;
}

Sums WriteCostReport(const std::string& name, CostTree& tree) {
  const CostReportFile report = OpenCostReport(name);
  WalkCalls(tree, {CostReportLines(*report)});
  return CloseCostReport(*report);
}

std::string ReportLineText(const CostRecord& record) {
  return LineText(record, TimeZoneOffset());
}

std::string TotalLineText(const Sums& totals) {
  return " Total: " + platform::NumberToText(totals.Calls, 6) + std::string(31, ' ') +
         platform::NumberToText(totals.Minutes, 4) + "  " + AmountText(totals.Cost) + "  " +
         platform::NumberToText(totals.KbIn, 8) + "  " + platform::NumberToText(totals.KbOut, 8);
}

}  // namespace tvx
