// The page: the range and filters, the chart of cost per month as inline
// SVG, the tables and the logs read, in one file that needs nothing from
// elsewhere (no script, style sheet, font or image of its own).
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "report/calltext.h"
#include "report/outputs.h"
#include "support/text.h"

namespace tvx {

namespace {

std::string Html(const std::string& text) {
  const std::string utf8 = platform::Utf8Text(text);
  std::string out;
  for (const char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // A control byte of a name is shown as a blank.
        out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
  }
  return out;
}

std::string Integer(int64_t value) {
  char buffer[24];
  return std::string(buffer, report::PutInteger(buffer, value));
}

std::string Px(int64_t value) { return Integer(value); }

// The chart's frame, in pixels of the page at its full width.
constexpr int kWidth = 960;
constexpr int kHeight = 390;
constexpr int kLeft = 80;
constexpr int kRight = 16;
constexpr int kTop = 34;
constexpr int kPlotHeight = 300;
constexpr int kPlotWidth = kWidth - kLeft - kRight;

// A step of the value axis, 1, 2 or 5 times a power of ten hundredths, of
// which about five span range.
int64_t AxisStep(int64_t range) {
  int64_t step = 1;
  for (;;) {
    for (const int64_t f : {1, 2, 5}) {
      if (step * f * 5 >= range) return step * f;
    }
    step *= 10;
  }
}

std::string Chart(const std::vector<TableRow>& months) {
  std::string svg;
  const size_t n = months.size();
  int64_t most = 0, least = 0;
  for (const TableRow& row : months) {
    most = std::max(most, row.Sums.Cost);
    least = std::min(least, row.Sums.Cost);
  }
  const int64_t step = AxisStep(std::max<int64_t>(most - least, 1));
  const int64_t stepsUp = (most + step - 1) / step;
  const int64_t stepsDown = (-least + step - 1) / step;
  const int64_t steps = std::max<int64_t>(stepsUp + stepsDown, 1);
  // Whole pixels for every step, so that the zero line and each bar's
  // ends lie on pixel edges.
  const int64_t stepPx = kPlotHeight / steps;
  const int64_t zeroY = kTop + stepPx * (stepsUp == 0 && stepsDown == 0 ? steps : stepsUp);
  svg += "<svg class=\"chart\" width=\"" + Px(kWidth) +
         "\" height=\"" + Px(kHeight) + "\" viewBox=\"0 0 " + Px(kWidth) + " " + Px(kHeight) +
         "\" role=\"img\" aria-label=\"Cost per month\">\n";
  svg += "<text class=\"unit\" x=\"" + Px(kLeft) + "\" y=\"" + Px(kTop - 14) +
         "\">Cost per month, in the currency unit of the logs</text>\n";
  // The value axis: a line and a label at every step.
  svg += "<g class=\"grid\" shape-rendering=\"crispEdges\">\n";
  for (int64_t k = -stepsDown; k <= stepsUp; ++k) {
    const int64_t y = zeroY - k * stepPx;
    svg += "<line x1=\"" + Px(kLeft) + "\" x2=\"" + Px(kLeft + kPlotWidth) + "\" y1=\"" + Px(y) +
           "\" y2=\"" + Px(y) + "\"" + (k == 0 ? " class=\"zero\"" : "") + "/>\n";
    svg += "<text class=\"value\" x=\"" + Px(kLeft - 8) + "\" y=\"" + Px(y + 4) + "\">" +
           DecimalAmount(k * step) + "</text>\n";
  }
  svg += "<line class=\"axis\" x1=\"" + Px(kLeft) + "\" x2=\"" + Px(kLeft) + "\" y1=\"" +
         Px(zeroY - stepsUp * stepPx) + "\" y2=\"" + Px(zeroY + stepsDown * stepPx) + "\"/>\n";
  svg += "</g>\n";
  // The bars: one to a month with a cost; a month without one has none.
  svg += "<g class=\"bars\" shape-rendering=\"crispEdges\">\n";
  const double slot = n > 0 ? static_cast<double>(kPlotWidth) / static_cast<double>(n) : 0.0;
  const int64_t barWidth = std::max<int64_t>(1, static_cast<int64_t>(slot * 0.7));
  const auto slotX = [&](size_t i) {
    return kLeft + static_cast<int64_t>(static_cast<double>(i) * slot);
  };
  for (size_t i = 0; i < n; ++i) {
    const ExactSums& sums = months[i].Sums;
    if (sums.Cost == 0) continue;
    const int64_t magnitude = sums.Cost < 0 ? -sums.Cost : sums.Cost;
    const auto height = std::max<int64_t>(
        1, std::llround(static_cast<double>(magnitude) * static_cast<double>(stepPx) /
                        static_cast<double>(step)));
    const int64_t x = slotX(i) + std::max<int64_t>(0, (static_cast<int64_t>(slot) - barWidth) / 2);
    const int64_t y = sums.Cost > 0 ? zeroY - height : zeroY;
    svg += "<rect class=\"" + std::string(sums.Cost > 0 ? "up" : "down") + "\" x=\"" + Px(x) +
           "\" y=\"" + Px(y) + "\" width=\"" + Px(barWidth) + "\" height=\"" + Px(height) +
           "\"><title>" + months[i].Key + ": " + DecimalAmount(sums.Cost) + " (" +
           Integer(sums.Calls) + (sums.Calls == 1 ? " call" : " calls") + ")</title></rect>\n";
  }
  svg += "</g>\n";
  // The month axis: every month by its number where there is room, else
  // the years.
  const int64_t labelY = zeroY + stepsDown * stepPx + 18;
  svg += "<g class=\"months\">\n";
  const bool everyMonth = n <= 36;
  const size_t yearsApart =
      everyMonth ? 1 : std::max<size_t>(1, static_cast<size_t>(std::ceil(44.0 / (slot * 12.0))));
  for (size_t i = 0; i < n; ++i) {
    const std::string& key = months[i].Key;  // yyyy-mm
    const std::string year = key.substr(0, key.size() - 3);
    const bool january = key.ends_with("-01");
    const int64_t middle = slotX(i) + static_cast<int64_t>(slot / 2);
    if (everyMonth) {
      svg += "<text x=\"" + Px(middle) + "\" y=\"" + Px(labelY) + "\">" + key.substr(key.size() - 2) +
             "</text>\n";
      if (january || i == 0) {
        svg += "<text class=\"year\" x=\"" + Px(middle) + "\" y=\"" + Px(labelY + 16) + "\">" + year +
               "</text>\n";
      }
    } else if ((january && std::stol(year) % static_cast<long>(yearsApart) == 0) ||
               (i == 0 && !january && slot * static_cast<double>(13 - std::stol(key.substr(key.size() - 2))) >= 44.0)) {
      svg += "<line x1=\"" + Px(slotX(i)) + "\" x2=\"" + Px(slotX(i)) + "\" y1=\"" +
             Px(labelY - 18) + "\" y2=\"" + Px(labelY - 12) + "\"/>\n";
      svg += "<text x=\"" + Px(slotX(i)) + "\" y=\"" + Px(labelY) + "\">" + year + "</text>\n";
    }
  }
  svg += "<text class=\"unit\" x=\"" + Px(kLeft + kPlotWidth) + "\" y=\"" +
         Px(labelY + (everyMonth ? 32 : 16)) + "\" text-anchor=\"end\">month</text>\n";
  svg += "</g>\n</svg>\n";
  return svg;
}

std::string SumsCells(const ExactSums& sums) {
  return "<td>" + Integer(sums.Calls) + "</td><td>" + Integer(sums.Minutes) + "</td><td>" +
         DecimalAmount(sums.Cost) + "</td><td>" + Integer(sums.KbIn) + "</td><td>" +
         Integer(sums.KbOut) + "</td>";
}

std::string Table(const std::string& title, const std::string& keyName,
                  const std::vector<TableRow>& rows, const ExactSums& total,
                  const TableRow* rest = nullptr) {
  std::string out = "<section class=\"table\">\n<h2>" + title + "</h2>\n<table>\n<thead><tr><th>" +
                    keyName +
                    "</th><th>Calls</th><th>Minutes</th><th>Cost</th><th>kB in</th><th>kB "
                    "out</th></tr></thead>\n<tbody>\n";
  for (const TableRow& row : rows) out += "<tr><td>" + Html(row.Key) + "</td>" + SumsCells(row.Sums) + "</tr>\n";
  if (rest != nullptr) {
    out += "<tr class=\"rest\"><td>" + Html(rest->Key) + "</td>" + SumsCells(rest->Sums) + "</tr>\n";
  }
  out += "</tbody>\n<tfoot><tr><td>Total</td>" + SumsCells(total) + "</tr></tfoot>\n</table>\n</section>\n";
  return out;
}

constexpr const char* kStyle = R"(:root{color-scheme:light}
body{font-family:system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans","Liberation Sans",Arial,sans-serif;color:#1d1d1f;background:#fff;margin:0 auto;max-width:1040px;padding:24px;line-height:1.45}
h1{font-size:1.6rem;margin:0 0 .3rem}
h2{font-size:1.1rem;margin:1.6rem 0 .4rem;padding-bottom:.2rem;border-bottom:1px solid #ccc}
p.asked{margin:0 0 .4rem;color:#333}
p.total{margin:0;color:#333}
.tables{display:grid;grid-template-columns:repeat(auto-fit,minmax(460px,1fr));column-gap:32px}
table{border-collapse:collapse;font-variant-numeric:tabular-nums;width:100%}
th,td{padding:3px 8px;text-align:right;border-bottom:1px solid #e6e6e6;white-space:nowrap}
th:first-child,td:first-child{text-align:left}
thead th{border-bottom:2px solid #888;font-weight:600}
tfoot td{font-weight:600;border-top:2px solid #888;border-bottom:none}
tbody tr:nth-child(even){background:#f5f7fa}
tr.rest td{font-style:italic}
td.path{text-align:left;white-space:normal;word-break:break-all}
svg.chart{display:block;max-width:100%;height:auto}
svg text{font-family:inherit;font-size:12px;fill:#333}
svg .unit{font-size:12px;fill:#555}
svg .value{text-anchor:end}
svg .months text{text-anchor:middle}
svg .months line,svg .axis{stroke:#888}
svg .grid line{stroke:#e2e2e2}
svg .grid line.zero{stroke:#888}
svg rect.up{fill:#1f6fc5}
svg rect.down{fill:#c0392b}
footer{margin-top:2rem;color:#666;font-size:.85rem}
@page{size:A4;margin:14mm}
@media print{body{max-width:none;padding:0;font-size:9pt}h2{break-after:avoid}.table,svg.chart{break-inside:avoid}tr{break-inside:avoid}tbody tr:nth-child(even){background:none}.tables{display:block}}
)";

}  // namespace

std::string HtmlPage(const RunAsked& asked, const std::vector<LogFigures>& logs,
                     const CallTables& tables) {
  const int8_t offset = TimeZoneOffset();
  const ExactSums& total = tables.Totals();
  const std::string range = IsoDate(offset, asked.DateFrom) + " to " + IsoDate(offset, asked.DateTo);
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>Call costs " + range + "</title>\n<style>\n" + std::string(kStyle) +
         "</style>\n</head>\n<body>\n";
  out += "<header>\n<h1>Call costs " + range + "</h1>\n";
  std::string asks = AskedText(asked);
  asks[0] = static_cast<char>(asks[0] - 'a' + 'A');
  out += "<p class=\"asked\">" + Html(asks) + ".</p>\n";
  out += "<p class=\"total\">" + Integer(total.Calls) + (total.Calls == 1 ? " call, " : " calls, ") +
         Integer(total.Minutes) + " minutes, cost " + DecimalAmount(total.Cost) + ", " +
         Integer(total.KbIn) + " kB in, " + Integer(total.KbOut) + " kB out.</p>\n</header>\n";
  out += "<h2>Cost per month</h2>\n";
  out += Chart(tables.MonthSpan());
  out += "<div class=\"tables\">\n";
  out += Table("By month", "Month", tables.ByMonth(), total);
  out += Table("By year", "Year", tables.ByYear(), total);
  out += Table("By net", "Net", tables.ByNet(), total);
  ExactSums rest;
  int64_t restNodes = 0;
  const std::vector<TableRow> nodes = tables.ByNode(rest, restNodes);
  const TableRow restRow{"Other " + Integer(restNodes) + (restNodes == 1 ? " node" : " nodes"), rest};
  out += Table("By node (the " + Integer(static_cast<int64_t>(kTopNodes)) + " most costly)", "Node",
               nodes, total, restNodes > 0 ? &restRow : nullptr);
  out += Table("By task", "Task", tables.ByTask(), total);
  out += "</div>\n";
  out += "<section>\n<h2>Logs read</h2>\n<table>\n<thead><tr><th>Task</th><th>Log</th><th>On this "
         "host</th><th>Lines</th><th>Calls taken</th><th>Lines not taken</th><th>Date "
         "checks</th></tr></thead>\n<tbody>\n";
  for (const LogFigures& log : logs) {
    char task[8];
    out += "<tr><td>" + std::string(task, report::PutTask(task, log.Tag)) + "</td><td class=\"path\">" +
           Html(log.Name) + "</td><td class=\"path\">" + Html(log.HostPath) + "</td><td>" +
           Integer(log.Lines) + "</td><td>" + Integer(log.CallsTaken) + "</td><td>" +
           Integer(log.Lines - log.CallsTaken) + "</td><td>" + Integer(log.DateChecks) +
           "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n</section>\n";
  out += "<footer>Made by " + Html(asked.Program) + ".</footer>\n</body>\n</html>\n";
  return out;
}

Output MakeHtmlOutput(const std::string& name) {
  const auto file = std::make_shared<platform::OutFile>();
  Output out;
  out.Option = "--html";
  out.Name = name;
  out.NeedsTables = true;
  out.Open = [file, name](const RunFacts&) { OpenOutput(name, *file); };
  out.Finish = [file](const RunFacts& facts, const CallTables* tables) {
    platform::WriteText(*file, HtmlPage(facts.Asked, facts.Logs, *tables));
    platform::FinishOutFile(*file);
  };
  out.PutInPlace = [file] { platform::CloseOutFile(*file); };
  return out;
}

}  // namespace tvx
