// The fixed-column cost report: header, one line per call in time order,
// and the total line. The lines are built in blocks over the threads and
// written in order as each block is ready.
#include <cstring>
#include <memory>
#include <string>

#include "costlog/aka.h"
#include "platform/console.h"
#include "platform/startup.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "report/lineblocks.h"
#include "report/outputs.h"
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

// The report line of a call and its line end, as the blocks write them.
char* PutReportLine(report::LineContext& dates, const CostRecord& call, char* out) {
  char* p = FormatLine(call, dates.Report, out);
  p[0] = '\r';
  p[1] = '\n';
  return p + 2;
}

// A block of the most lines fits what the platform keeps for a thread.
static_assert(report::BlockLinesOf(kLineRoom + 2) == report::kBlockLines);

std::string TotalLineText(const Sums& totals) {
  return " Total: " + platform::NumberToText(totals.Calls, 6) + std::string(31, ' ') +
         platform::NumberToText(totals.Minutes, 4) + "  " + AmountText(totals.Cost) + "  " +
         platform::NumberToText(totals.KbIn, 8) + "  " + platform::NumberToText(totals.KbOut, 8);
}

// The sums as the report counts them, in 32 bits that wrap.
Sums Wrapped(const ExactSums& exact) {
  const auto wrap = [](int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
  };
  return Sums{wrap(exact.Calls), wrap(exact.Minutes), wrap(exact.Cost), wrap(exact.KbIn),
              wrap(exact.KbOut)};
}

// The total line keeps the report's 32-bit sums; where one of them wrapped
// the user hears what it is exactly, and where the exact sums are.
void NoteWrappedTotals(const std::string& name, const ExactSums& exact) {
  const Sums shown = Wrapped(exact);
  if (shown.Calls == exact.Calls && shown.Minutes == exact.Minutes && shown.Cost == exact.Cost &&
      shown.KbIn == exact.KbIn && shown.KbOut == exact.KbOut) {
    return;
  }
  std::string wrapped;
  const auto add = [&wrapped](bool differs, const std::string& what) {
    if (differs) wrapped += (wrapped.empty() ? "" : ", ") + what;
  };
  add(shown.Calls != exact.Calls, "the calls are " + IntegerText(exact.Calls));
  add(shown.Minutes != exact.Minutes, "the minutes are " + IntegerText(exact.Minutes));
  add(shown.Cost != exact.Cost, "the cost is " + DecimalAmount(exact.Cost));
  add(shown.KbIn != exact.KbIn, "the kB in are " + IntegerText(exact.KbIn));
  add(shown.KbOut != exact.KbOut, "the kB out are " + IntegerText(exact.KbOut));
  platform::Note((name == "-" ? std::string("the report") : name) +
                 ": the total line wrapped, since the report counts in 32 bits; exactly, " +
                 wrapped + "; --summary and --json give the exact sums");
}

// The report of a run while it is written.
struct CostReport {
  // TZ cannot change during the walk: read once for all lines.
  report::LineBlocks Lines{PutReportLine, kLineRoom + 2, kMinLineLength + 2, TimeZoneOffset()};
};

}  // namespace

OutputFormat ReportFormat() {
  const auto report = std::make_shared<CostReport>();
  OutputFormat format;
  format.NameCheckedOnly = true;
  // Writing the report over a file it was made from would lose that file;
  // the other outputs were checked before the scan.
  format.AfterScan = [](const std::string& name) {
    if (name == "-") return;
    const char* what = platform::IsReadThisRun(name)  ? " is a file this run reads, not written"
                       : platform::IsNamedInput(name) ? " is an input of the configuration, not written"
                                                      : nullptr;
    if (what == nullptr) return;
    platform::ConsoleWriteLine("! TvxCost Logfile " + ProperCase(name) + what);
    platform::ConsoleWriteLine();
    platform::Exit(platform::kAccessDenied);
  };
  format.Before = [](OutputSink& sink, const RunFacts&) {
    SinkWrite(sink, "Line Date     Time      AKA                  Mins     Cost      InKB     OutKB\r\n");
    SinkWrite(sink, std::string(79, '-') + "\r\n");
  };
  format.Calls = [report](OutputSink& sink, CallBatch calls, CallTables* tables) {
    report->Lines.Write(sink, calls, 0, tables);
  };
  format.Build = [report](CallBatch calls, CallTables* tables) {
    report->Lines.Build(calls, 0, tables);
  };
  format.Put = [report](OutputSink& sink) { report->Lines.Put(sink); };
  format.After = [report](OutputSink& sink, const RunFacts&, const CallTables*) {
    report->Lines.Release();
    SinkWrite(sink, std::string(79, '-') + "\r\n");
    SinkWrite(sink, TotalLineText(Wrapped(report->Lines.Totals())) + "\r\n");
    SinkWrite(sink, std::string(79, '=') + "\r\n");
  };
  format.Written = [report](const std::string& name) {
    NoteWrappedTotals(name, report->Lines.Totals());
  };
  return format;
}

}  // namespace tvx
