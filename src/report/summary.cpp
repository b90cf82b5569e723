// The summary: the totals by month, year, net, node and task as text
// tables of 79 columns, to a file or to standard output after the run's own
// lines.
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

void AddTable(std::string& out, const std::string& title, const std::vector<TableRow>& rows,
              const ExactSums& total, const TableRow* rest = nullptr,
              const Nodelist* names = nullptr) {
  const std::string rule(79, '-');
  out += Left(title, 18) + " " + Right("Calls", 9) + " " + Right("Minutes", 10) + " " +
         Right("Cost", 13) + " " + Right("kB in", 12) + " " + Right("kB out", 12) + kEnd;
  out += rule + kEnd;
  for (const TableRow& row : rows) {
    out += SummaryRow(row.Key, row.Sums) + kEnd;
    if (names != nullptr) out += NameLine(*names, row.Key) + kEnd;
  }
  if (rest != nullptr) out += SummaryRow(rest->Key, rest->Sums) + kEnd;
  out += rule + kEnd;
  out += SummaryRow("Total", total) + kEnd;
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
  const ExactSums& total = tables.Totals();
  AddTable(out, "Month", tables.ByMonth(), total);
  AddTable(out, "Year", tables.ByYear(), total);
  AddTable(out, "Net", tables.ByNet(), total);
  ExactSums rest;
  int64_t restNodes = 0;
  const std::vector<TableRow> nodes = tables.ByNode(rest, restNodes);
  const TableRow restRow{"Other " + IntegerText(restNodes) + (restNodes == 1 ? " node" : " nodes"), rest};
  // Each node's system under it, where a nodelist was read.
  AddTable(out, "Node", nodes, total, restNodes > 0 ? &restRow : nullptr,
           names != nullptr && names->Count > 0 ? names : nullptr);
  AddTable(out, "Task", tables.ByTask(), total);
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
