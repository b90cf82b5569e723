// The summary: the totals by month, year, net, node and task as text
// tables of 79 columns, to a file or to standard output after the run's own
// lines.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "report/outputs.h"
#include "support/text.h"

namespace tvx {

namespace {

constexpr const char* kEnd = platform::kHostLineEnd;

std::string Right(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string Left(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// A row of the text tables: the key in 18 columns, then the five sums; 79
// columns when they fit, a wider number written whole.
std::string SummaryRow(const std::string& key, const ExactSums& sums) {
  return Left(key, 18) + " " + Right(IntegerText(sums.Calls), 9) + " " +
         Right(IntegerText(sums.Minutes), 10) + " " + Right(DecimalAmount(sums.Cost), 13) + " " +
         Right(IntegerText(sums.KbIn), 12) + " " + Right(IntegerText(sums.KbOut), 12);
}

// The line under a node's row that names its system and where it is: cut
// to 79 columns, as the console shows the characters.
std::string NameLine(const Nodelist& names, const std::string& node) {
  const std::optional<NodeEntry> entry = FindNode(names, StrToAka(node));
  if (!entry) return "  (not in the nodelist)";
  return platform::ShownText(Cut("  " + SystemAndPlace(*entry), 79));
}

// A table of sums; under each row the line that under gives, where it
// gives one; the total at its foot, where there is one.
void AddTable(std::string& out, const std::string& title, const std::vector<TableRow>& rows,
              const ExactSums* total, const TableRow* rest = nullptr,
              const std::function<std::string(size_t)>& under = nullptr) {
  const std::string rule(79, '-');
  out += Left(title, 18) + " " + Right("Calls", 9) + " " + Right("Minutes", 10) + " " +
         Right("Cost", 13) + " " + Right("kB in", 12) + " " + Right("kB out", 12) + kEnd;
  out += rule + kEnd;
  for (size_t i = 0; i < rows.size(); ++i) {
    out += SummaryRow(rows[i].Key, rows[i].Sums) + kEnd;
    const std::string line = under ? under(i) : std::string();
    if (!line.empty()) out += line + kEnd;
  }
  if (rest != nullptr) out += SummaryRow(rest->Key, rest->Sums) + kEnd;
  out += rule + kEnd;
  if (total != nullptr) out += SummaryRow("Total", *total) + kEnd;
  out += kEnd;
}

}  // namespace

std::string SummaryText(const RunAsked& asked, const CallTables& tables, const Nodelist* names) {
  // The patterns and the private log's name as given: shown as the console
  // shows them, since the summary may go to a terminal; a long list of
  // patterns goes on over further lines.
  std::string out;
  for (const std::string& line : WrappedLines("Summary of the " + AskedText(asked), 79, 2)) {
    out += platform::ShownText(line) + platform::kHostLineEnd;
  }
  out += platform::kHostLineEnd;
  const ExactSums* total = &tables.Totals();
  // Each month's span and budget under it, where there is one.
  const std::vector<CallTables::Period> months = tables.Periods();
  AddTable(out, "Month", tables.ByMonth(), total, nullptr, [&](size_t i) {
    const std::string note = MonthNote(asked, months[i]);
    return note.empty() ? note : platform::ShownText(Cut("  " + note, 79));
  });
  if (const std::string under = UnderWayText(asked, tables); !under.empty()) {
    for (const std::string& line : WrappedLines(under, 79, 2)) out += line + kEnd;
    out += kEnd;
  }
  AddTable(out, "Year", tables.ByYear(), total);
  AddTable(out, "Net", tables.ByNet(), total);
  ExactSums rest;
  int64_t restNodes = 0;
  const std::vector<TableRow> nodes = tables.ByNode(rest, restNodes);
  const TableRow restRow{"Other " + IntegerText(restNodes) + (restNodes == 1 ? " node" : " nodes"), rest};
  // Each node's system under it, where a nodelist was read.
  const bool named = names != nullptr && names->Count > 0;
  AddTable(out, "Node", nodes, total, restNodes > 0 ? &restRow : nullptr, [&](size_t i) {
    return named ? NameLine(*names, nodes[i].Key) : std::string();
  });
  AddTable(out, "Task", tables.ByTask(), total);
  AddTable(out, "Most costly day", tables.TopDays(kTopDays), nullptr);
  // When the money goes, by the local times as logged.
  const std::array<ExactSums, 7 * 24>& week = tables.WeekHours();
  std::vector<TableRow> hours(24), days(7);
  for (size_t i = 0; i < week.size(); ++i) {
    hours[i % 24].Sums.Add(week[i]);
    days[i / 24].Sums.Add(week[i]);
  }
  for (int h = 0; h < 24; ++h) hours[static_cast<size_t>(h)].Key = HourText(h);
  for (size_t d = 0; d < 7; ++d) days[d].Key = kWeekdays[d];
  AddTable(out, "Hour of the day", hours, total);
  AddTable(out, "Day of the week", days, total);
  return out;
}

OutputFormat SummaryFormat() {
  OutputFormat format;
  format.Needs = TablesNeeded::kTables;
  format.AfterTheRun = true;
  format.After = [](OutputSink& sink, const RunFacts& facts, const CallTables* tables) {
    SinkWrite(sink, SummaryText(facts.Asked, *tables, facts.Names));
  };
  return format;
}

}  // namespace tvx
