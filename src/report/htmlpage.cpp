// The page: the span of the calls, the range and filters asked for, the
// chart of cost per month, the tables, the logs read and the calls whose
// date was checked, in one file that needs nothing from elsewhere (no
// script, style sheet, font or image of its own). It reads on a phone, on
// a desktop and on paper: the tables flow beside each other where they fit
// and fold each row onto two lines where none would; the chart's text keeps
// its size at any width, and its labels are thinned by the width at hand.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/calltext.h"
#include "report/outputs.h"
#include "report/page.h"
#include "support/text.h"

namespace tvx {
namespace page {
namespace {

// The text with each date (yyyy-mm-dd, with its time where one follows)
// kept on one line.
std::string DatesWhole(const std::string& html) {
  const auto digits = [&html](size_t at, size_t count) {
    if (at + count > html.size()) return false;
    for (size_t i = at; i < at + count; ++i) {
      if (html[i] < '0' || html[i] > '9') return false;
    }
    return true;
  };
  std::string out;
  for (size_t i = 0; i < html.size();) {
    if (digits(i, 4) && html.compare(i + 4, 1, "-") == 0 && digits(i + 5, 2) &&
        html.compare(i + 7, 1, "-") == 0 && digits(i + 8, 2) &&
        (i == 0 || html[i - 1] < '0' || html[i - 1] > '9')) {
      size_t end = i + 10;
      if (html.compare(end, 1, " ") == 0 && digits(end + 1, 2) &&
          html.compare(end + 3, 1, ":") == 0 && digits(end + 4, 2) &&
          html.compare(end + 6, 1, ":") == 0 && digits(end + 7, 2)) {
        end += 9;
      }
      out += "<span class=\"nw\">" + html.substr(i, end - i) + "</span>";
      i = end;
    } else {
      out += html[i++];
    }
  }
  return out;
}

// yyyy-mm-dd hh:mm:ss of the local time.
std::string LocalTimeText(int8_t offset, UnixTime t) {
  const report::LocalTime local = report::LocalTimeOf(offset, t);
  return IntToStr(local.Year) + "-" + AtLeastTwoDigits(local.Month) + "-" +
         AtLeastTwoDigits(local.Day) + " " + AtLeastTwoDigits(local.Hour) + ":" +
         AtLeastTwoDigits(local.Minute) + ":" + AtLeastTwoDigits(local.Second);
}

// ---- Tables -------------------------------------------------------------

// The tables' font, in ems of the page's; each cell's padding each side.
constexpr double kTableEm = 0.9375;
constexpr double kCellPadEm = 0.5;

// A table as its cells' texts, all in one place, so that its widths are
// known before it is written.
struct Grid {
  std::vector<std::string> Head;
  std::vector<std::vector<std::string>> Body;
  std::vector<std::string> Foot;
  bool Rest = false;  // the last row of the body sums the others; its key wraps
  // A line under a body row's key (a node's system and place), one for each
  // row or none. It wraps at its blanks, and inside a word that is longer
  // than the line: it widens no column, the key's column being as wide as
  // the keys make it and, where the rows fold, the cost below the key.
  std::vector<std::string> Notes;
  // The widest text of each column, in ems of the table's font; heads
  // that wrap count by their longest word.
  std::vector<double> Widest(bool headsWrap = false) const {
    std::vector<double> ems(Head.size(), 0.0);
    const auto take = [&ems](const std::vector<std::string>& row, bool bold) {
      for (size_t i = 0; i < row.size() && i < ems.size(); ++i) {
        ems[i] = std::max(ems[i], TextEms(row[i], bold));
      }
    };
    if (headsWrap) {
      for (size_t i = 0; i < Head.size(); ++i) ems[i] = LongestWordEms(Head[i], true);
    } else {
      take(Head, true);
    }
    for (size_t r = 0; r < Body.size(); ++r) {
      if (Rest && r + 1 == Body.size()) {
        std::vector<std::string> rest = Body[r];
        ems[0] = std::max(ems[0], LongestWordEms(rest[0], false));
        rest[0].clear();
        take(rest, false);
      } else {
        take(Body[r], false);
      }
    }
    take(Foot, true);
    return ems;
  }
  static double LongestWordEms(const std::string& text, bool bold) {
    double ems = 0;
    size_t from = 0;
    while (from <= text.size()) {
      const size_t to = std::min(text.find(' ', from), text.size());
      ems = std::max(ems, TextEms(std::string_view(text).substr(from, to - from), bold));
      from = to + 1;
    }
    return ems;
  }
};

std::vector<std::string> SumsCells(const std::string& key, const ExactSums& sums) {
  return {key, IntegerText(sums.Calls), IntegerText(sums.Minutes), DecimalAmount(sums.Cost),
          IntegerText(sums.KbIn), IntegerText(sums.KbOut)};
}

// A table of sums: a row for each key, the rest in one row when given, and
// the total at its foot.
Grid SumsGrid(const std::string& keyName, const std::vector<TableRow>& rows,
              const ExactSums* total, const TableRow* rest) {
  Grid grid;
  grid.Head = {keyName, "Calls", "Minutes", "Cost", "kB in", "kB out"};
  for (const TableRow& row : rows) grid.Body.push_back(SumsCells(row.Key, row.Sums));
  if (rest != nullptr) grid.Body.push_back(SumsCells(rest->Key, rest->Sums));
  grid.Rest = rest != nullptr;
  if (total != nullptr) grid.Foot = SumsCells("Total", *total);
  return grid;
}

// The width up to which a log's name in the table of logs does not wrap,
// and that the path on the host takes at least, in ems.
constexpr double kLongestNameEm = 16;
constexpr double kLeastPathEm = 10;

// A table keeps together on paper when it is this short.
constexpr size_t kShortRows = 12;

std::string CellsHtml(const char* tag, const std::vector<std::string>& cells,
                      const char* rowClass = nullptr, const std::string& note = std::string()) {
  std::string out = rowClass != nullptr ? std::string("<tr class=\"") + rowClass + "\">" : "<tr>";
  for (size_t i = 0; i < cells.size(); ++i) {
    out += std::string("<") + tag + ">" + Html(cells[i]) +
           (i == 0 && !note.empty() ? "<span class=\"system\">" + Html(note) + "</span>" : "") +
           "</" + tag + ">";
  }
  return out + "</tr>\n";
}

std::string SumsTableHtml(const std::string& title, const Grid& grid) {
  std::string out = std::string("<section class=\"table") +
                    (grid.Body.size() <= kShortRows ? " short" : "") + "\">\n<h2>" + Html(title) +
                    "</h2>\n<table class=\"sums\">\n<thead>" + CellsHtml("th", grid.Head) +
                    "</thead>\n<tbody>\n";
  for (size_t i = 0; i < grid.Body.size(); ++i) {
    out += CellsHtml("td", grid.Body[i], grid.Rest && i + 1 == grid.Body.size() ? "rest" : nullptr,
                     i < grid.Notes.size() ? grid.Notes[i] : std::string());
  }
  out += "</tbody>\n<tfoot>" + CellsHtml("td", grid.Foot) + "</tfoot>\n</table>\n</section>\n";
  return out;
}

// The most costly rows, at most kTopNodes, as the table by node orders
// them (the higher cost first, then more calls, then the order given); the
// others are summed in rest, their number in restCount.
std::vector<TableRow> MostCostly(std::vector<TableRow> rows, ExactSums& rest, int64_t& restCount) {
  rest = ExactSums{};
  restCount = 0;
  if (rows.size() <= kTopNodes) return rows;
  std::stable_sort(rows.begin(), rows.end(), [](const TableRow& a, const TableRow& b) {
    if (a.Sums.Cost != b.Sums.Cost) return a.Sums.Cost > b.Sums.Cost;
    return a.Sums.Calls > b.Sums.Calls;
  });
  for (size_t i = kTopNodes; i < rows.size(); ++i) rest.Add(rows[i].Sums);
  restCount = static_cast<int64_t>(rows.size() - kTopNodes);
  rows.resize(kTopNodes);
  return rows;
}

// The width a table takes unfolded, in ems of the page's font.
double TableEms(const std::vector<double>& widest) {
  double ems = 0;
  for (const double w : widest) ems += w + 2 * kCellPadEm;
  return ems * kTableEm;
}

// The rules that fold a kind of table's rows onto two or three lines where
// it would not fit the window unfolded: a row's cells then lie in a grid of
// a few columns, the same in every row, so that the heads still stand over
// their cells; the font shrinks below its size only where even that would
// not fit, for a grid of gridEms.
std::string FoldedStyle(const std::string& table, const std::vector<double>& widest,
                        double gridEms, const std::string& rules) {
  const std::string t = "table." + table;
  return "@media screen and (max-width:" + Tenths(TableEms(widest) + 2 * kPadRem + kScrollRem) +
         "em){\n" + t + "," + t + " thead," + t + " tbody," + t + " tfoot," + t + " tr," + t +
         " th," + t + " td{display:block}\n" + t +
         " tr{display:grid;border-bottom:1px solid #e6e6e6}\n" + t + " th," + t +
         " td{border:none;padding:.15em .35em}\n" + t + " thead tr{border-bottom:2px solid #888}\n" +
         t + " tfoot tr{border-top:2px solid #888;border-bottom:none}\n" + t +
         "{font-size:min(.9375em,calc((100vw - 2.5rem) / " + Tenths(gridEms) + "))}\n" + rules +
         "}\n";
}

std::string FoldedStyles(const std::vector<double>& sums, const std::vector<double>& logs,
                         const std::vector<double>& checked) {
  const auto fr = [](double ems) { return "minmax(0," + Tenths(ems) + "fr)"; };
  const double pad = 2 * kCellPadEm;
  std::string s;
  // By month and the like: the key, calls and minutes over cost, kB in and
  // kB out.
  if (!sums.empty()) {
    const double c1 = std::max(sums[0], sums[3]) + pad, c2 = std::max(sums[1], sums[4]) + pad,
                 c3 = std::max(sums[2], sums[5]) + pad;
    s += FoldedStyle("sums", sums, c1 + c2 + c3 + 1,
                     ".sums tr{grid-template-columns:" + fr(c1) + " " + fr(c2) + " " + fr(c3) +
                         "}\n");
  }
  // The logs: the task and the log with its path on the host over the
  // counts. A path breaks where it must, a log's name not before its column
  // is as wide as the widest name, up to a limit.
  s += ".logs td:nth-child(2){min-width:" + Tenths(logs[1]) + "em}\n";
  double counts = logs[0];
  for (size_t i = 2; i < logs.size(); ++i) counts = std::max(counts, logs[i]);
  s += FoldedStyle("logs", logs, 4 * (counts + pad) + 1,
                   ".logs tr{grid-template-columns:repeat(4,minmax(0,1fr))}\n"
                   ".logs td:nth-child(2),.logs th:nth-child(2){grid-column:2/5;min-width:0;width:auto}\n");
  // The date-checked calls: the words and their time over the address and
  // whether it was taken.
  if (!checked.empty()) {
    const double w1 = std::max(checked[0], checked[2]) + pad,
                 w2 = std::max(checked[1], checked[3]) + pad;
    s += FoldedStyle("checked", checked, w1 + w2 + 1,
                     ".checked tr{grid-template-columns:" + fr(w1) + " " + fr(w2) +
                         "}\n.checked th[colspan],.checked tr.more td{grid-column:1/3}\n"
                         ".checked td:nth-child(2),.checked th:nth-child(2){white-space:normal}\n");
  }
  return s;
}

}  // namespace
}  // namespace page

std::string HtmlPage(const RunAsked& asked, const std::vector<LogFigures>& logs,
                     const CallTables& tables, const Nodelist* names) {
  using namespace page;
  const int8_t offset = TimeZoneOffset();
  const ExactSums& total = tables.Totals();
  const bool any = total.Calls > 0;
  std::string span;
  if (any) {
    const std::string first = IsoDate(offset, tables.FirstCall());
    const std::string last = IsoDate(offset, tables.LastCall());
    span = first == last ? first : first + " to " + last;
  }
  const std::string title = any ? "Call costs " + span : "Call costs: no calls";

  // The tables, as cells first: their widths lay the page out.
  struct Shown {
    std::string Title;
    Grid Cells;
  };
  std::vector<Shown> shown;
  if (any) {
    shown.push_back({"By month", SumsGrid("Month", tables.ByMonth(), &total, nullptr)});
    // Each month's span and budget under it, where there is one.
    std::vector<std::string> monthNotes;
    bool anyNote = false;
    for (const CallTables::Period& month : tables.Periods()) {
      monthNotes.push_back(MonthNote(asked, month));
      anyNote = anyNote || !monthNotes.back().empty();
    }
    if (anyNote) shown.back().Cells.Notes = monthNotes;
    shown.push_back({"By year", SumsGrid("Year", tables.ByYear(), &total, nullptr)});
    ExactSums restNets;
    int64_t otherNets = 0;
    const std::vector<TableRow> nets = MostCostly(tables.ByNet(), restNets, otherNets);
    const TableRow netRow{"Other " + Plural(otherNets, "net", "nets"), restNets};
    shown.push_back({otherNets > 0 ? "By net (the " + IntegerText(kTopNodes) + " most costly)"
                                   : "By net",
                     SumsGrid("Net", nets, &total, otherNets > 0 ? &netRow : nullptr)});
    ExactSums restNodes;
    int64_t otherNodes = 0;
    const std::vector<TableRow> nodes = tables.ByNode(restNodes, otherNodes);
    const TableRow nodeRow{"Other " + Plural(otherNodes, "node", "nodes"), restNodes};
    shown.push_back(
        {otherNodes > 0 ? "By node (the " + IntegerText(kTopNodes) + " most costly)" : "By node",
         SumsGrid("Node", nodes, &total, otherNodes > 0 ? &nodeRow : nullptr)});
    // Each node's system and place under it, where a nodelist was read.
    if (names != nullptr && names->Count > 0) {
      for (const TableRow& row : nodes) {
        const std::optional<NodeEntry> entry = FindNode(*names, StrToAka(row.Key));
        shown.back().Cells.Notes.push_back(entry ? SystemAndPlace(*entry) : "not in the nodelist");
      }
    }
    shown.push_back({"By task", SumsGrid("Task", tables.ByTask(), &total, nullptr)});
    shown.push_back({"The most costly days",
                     SumsGrid("Day", tables.TopDays(kTopDays), nullptr, nullptr)});
  }
  Grid logGrid;
  logGrid.Head = {"Task", "Log, and its path on this host", "Lines", "Calls taken",
                  "Lines not taken", "Date checks"};
  int64_t checks = 0;
  for (const LogFigures& log : logs) {
    char task[8];
    logGrid.Body.push_back({std::string(task, report::PutTask(task, log.Tag)), log.Name,
                            IntegerText(log.Lines), IntegerText(log.CallsTaken),
                            IntegerText(log.Lines - log.CallsTaken), IntegerText(log.DateChecks)});
    checks += log.DateChecks;
  }
  Grid checkedGrid;
  if (checks > 0) {
    checkedGrid.Head = {"In the log", "Taken as", "Address", "Taken"};
    for (const LogFigures& log : logs) {
      for (const DateCheckedCall& call : log.DateChecked) {
        checkedGrid.Body.push_back({call.DateWord + " " + call.TimeWord,
                                    LocalTimeText(offset, call.Timestamp), call.Address,
                                    call.Taken ? "yes" : "no"});
      }
    }
  }

  // Each kind of table folds where its widest no longer fits beside the
  // page's padding; the columns of the sums are as wide as the widest of
  // their tables'.
  std::vector<double> sumsWidest;
  for (const Shown& table : shown) {
    const std::vector<double> w = table.Cells.Widest();
    sumsWidest.resize(w.size(), 0.0);
    for (size_t i = 0; i < w.size(); ++i) sumsWidest[i] = std::max(sumsWidest[i], w[i]);
  }
  std::vector<double> logWidest = logGrid.Widest(true);
  logWidest[1] = std::max(std::min(logWidest[1], kLongestNameEm), kLeastPathEm);
  std::vector<double> checkedWidest;
  if (checks > 0) checkedWidest = checkedGrid.Widest(true);

  ChartHtml chart;
  if (any) chart = ChartMarkup(tables.MonthSpan(), tables.TopNodesByMonth(), names);

  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>" + title + "</title>\n<style>\n" + std::string(page::Style()) + chart.Style +
         FoldedStyles(sumsWidest, logWidest, checkedWidest) + "</style>\n</head>\n<body>\n";
  out += "<header>\n<h1>" + DatesWhole(title) + "</h1>\n";
  if (any) {
    out += "<p class=\"span\">" +
           DatesWhole(total.Calls == 1
                          ? "The call shown took place at " +
                                LocalTimeText(offset, tables.FirstCall())
                          : "The calls shown took place from " +
                                LocalTimeText(offset, tables.FirstCall()) + " to " +
                                LocalTimeText(offset, tables.LastCall())) +
           ", local time.</p>\n";
  }
  out += "<p class=\"asked\">Asked for: " + DatesWhole(Html(AskedText(asked))) + ".</p>\n";
  out += "<p class=\"total\">" + Plural(total.Calls, "call", "calls") + ", " +
         IntegerText(total.Minutes) + " minutes, cost " + DecimalAmount(total.Cost) + ", " +
         IntegerText(total.KbIn) + " kB in, " + IntegerText(total.KbOut) +
         " kB out.</p>\n";
  if (const std::string under = UnderWayText(asked, tables); !under.empty()) {
    out += "<p class=\"under\">" + DatesWhole(Html(under)) + "</p>\n";
  }
  out += "</header>\n";
  if (any) {
    out += "<section class=\"costs\">\n<h2>Cost per month</h2>\n" + chart.Markup + "</section>\n";
    out += "<div class=\"tables\">\n";
    for (const Shown& table : shown) out += SumsTableHtml(table.Title, table.Cells);
    out += "</div>\n";
    out += WeekHtml(tables.WeekHours());
  } else {
    out += "<p class=\"none\">No calls were taken from the logs with the range and filters "
           "asked for: there is no chart and there are no tables.</p>\n";
  }

  out += "<section class=\"table" + std::string(logs.size() <= kShortRows ? " short" : "") +
         "\">\n<h2>Logs read</h2>\n<table class=\"logs\">\n<thead>" + CellsHtml("th", logGrid.Head) +
         "</thead>\n<tbody>\n";
  for (size_t i = 0; i < logs.size(); ++i) {
    const std::vector<std::string>& row = logGrid.Body[i];
    out += "<tr><td>" + row[0] + "</td><td>" + Html(row[1]) + "<span class=\"host\">" +
           Html(HostPathText(logs[i].HostPath)) + "</span></td>";
    for (size_t k = 2; k < row.size(); ++k) out += "<td>" + row[k] + "</td>";
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n</section>\n";

  if (checks > 0) {
    out += "<section class=\"table" +
           std::string(checkedGrid.Body.size() <= kShortRows ? " short" : "") +
           "\">\n<h2>Calls whose date and time read back otherwise</h2>\n"
           "<p class=\"note\">Their date and time words are no date of the mailer's form "
           "(dd.mm.yy hh:mm:ss of 1970 to 2037): the call was taken at the time they were read "
           "as, which may be another.</p>\n<table class=\"checked\">\n<thead>" +
           CellsHtml("th", checkedGrid.Head) + "</thead>\n";
    for (const LogFigures& log : logs) {
      if (log.DateChecks == 0) continue;
      char task[8];
      out += "<tbody>\n<tr><th colspan=\"4\" scope=\"rowgroup\">Task " +
             std::string(task, report::PutTask(task, log.Tag)) + ", " + Html(log.Name) + ": " +
             Plural(log.DateChecks, "call", "calls") + "</th></tr>\n";
      for (const DateCheckedCall& call : log.DateChecked) {
        out += CellsHtml("td", {call.DateWord + " " + call.TimeWord,
                                LocalTimeText(offset, call.Timestamp), call.Address,
                                call.Taken ? "yes" : "no"});
      }
      const int64_t more = log.DateChecks - static_cast<int64_t>(log.DateChecked.size());
      if (more > 0) {
        out += "<tr class=\"more\"><td colspan=\"4\">and " + Plural(more, "call", "calls") +
               " more of this log</td></tr>\n";
      }
      out += "</tbody>\n";
    }
    out += "</table>\n</section>\n";
  }
  out += "<footer>Made by " + Html(asked.Program) + ".</footer>\n</body>\n</html>\n";
  return out;
}

OutputFormat PageFormat() {
  OutputFormat format;
  format.Needs = TablesNeeded::kMonthNodes;
  format.After = [](OutputSink& sink, const RunFacts& facts, const CallTables* tables) {
    SinkWrite(sink, HtmlPage(facts.Asked, facts.Logs, *tables, facts.Names));
  };
  return format;
}

}  // namespace tvx
