// The chart as markup: an SVG of its frame stretched to the width at hand,
// the page's text over it and below it, and the rules of the style that
// thin its labels; the numbers are chartlayout.cpp's.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "report/chartlayout.h"
#include "report/outputs.h"
#include "report/page.h"
#include "support/text.h"

namespace tvx::page {

namespace {

// A share of whole, as a percentage with two places.
std::string Percent(int64_t part, int64_t whole) {
  const int64_t hundredths = whole > 0 ? part * 10000 / whole : 0;
  return IntegerText(hundredths / 100) + "." +
         AtLeastTwoDigits(static_cast<int32_t>(hundredths % 100)) + "%";
}

// A line of the frame, one pixel wide however the frame is stretched.
constexpr const char* kThin = " vector-effect=\"non-scaling-stroke\"/>\n";

// A node as the page names it: its system where the nodelist lists it,
// else its address.
std::string SystemOf(const Nodelist* names, const std::string& node) {
  const std::optional<NodeEntry> entry =
      names != nullptr ? FindNode(*names, StrToAka(node)) : std::nullopt;
  return entry && !entry->System.empty() ? std::string(entry->System) : node;
}

// The month's most costly systems, for its bar's tooltip.
std::string TopSystems(const std::vector<TableRow>* top, const Nodelist* names) {
  if (top == nullptr || top->empty()) return std::string();
  std::string text = "; most: ";
  for (size_t i = 0; i < top->size(); ++i) {
    text += (i == 0 ? "" : ", ") + SystemOf(names, (*top)[i].Key) + " " +
            DecimalAmount((*top)[i].Sums.Cost);
  }
  return text;
}

// The frame's grid, folds and bars.
std::string Svg(const ChartLayout& chart, const std::vector<TableRow>& months,
                const std::map<std::string, std::vector<TableRow>>& mostCostly,
                const Nodelist* names) {
  const ChartAxis& axis = chart.Axis;
  const std::string width = IntegerText(chart.Width);
  const std::string height = IntegerText(kHeightUnits);
  std::string svg = "<svg viewBox=\"0 0 " + width + " " + height +
                    "\" preserveAspectRatio=\"none\" aria-hidden=\"true\">\n";
  svg += "<g class=\"grid\">\n";
  for (const int64_t v : chart.Lines) {
    const std::string y = IntegerText(YOf(axis, v));
    svg += "<line x1=\"0\" x2=\"" + width + "\" y1=\"" + y + "\" y2=\"" + y + "\"" +
           (v == 0 ? " class=\"zero\"" : "") + kThin;
  }
  if (axis.Bottom % axis.Step != 0) {
    svg += "<line x1=\"0\" x2=\"" + width + "\" y1=\"" + height + "\" y2=\"" + height +
           "\" class=\"end\"" + kThin;
  }
  svg += "<line class=\"axis\" x1=\"0\" x2=\"0\" y1=\"0\" y2=\"" + height + "\"" + kThin;
  svg += "</g>\n";
  for (const Fold& fold : chart.Frame.Folds) {
    svg += "<rect class=\"fold\" x=\"" + IntegerText(fold.Slot * kSlotUnits) +
           "\" y=\"0\" width=\"" + IntegerText(chart.Frame.FoldSlots * kSlotUnits) +
           "\" height=\"" + height + "\"><title>No calls from " + months[fold.FirstMonth].Key +
           " to " + months[fold.LastMonth].Key + "</title></rect>\n";
  }
  svg += "<g class=\"bars\">\n";
  for (const ChartBar& bar : chart.Bars) {
    const TableRow& month = months[bar.Month];
    const auto most = mostCostly.find(month.Key);
    const std::string title =
        month.Key + ": " + DecimalAmount(month.Sums.Cost) + " (" +
        Plural(month.Sums.Calls, "call", "calls") + ")" +
        Html(TopSystems(most != mostCostly.end() ? &most->second : nullptr, names));
    svg += "<rect class=\"" + std::string(bar.Up ? "up" : "down") + (bar.Cut ? " cut" : "") +
           "\" x=\"" + IntegerText(bar.X) + "\" y=\"" + IntegerText(bar.Top) + "\" width=\"" +
           IntegerText(kSlotUnits - 4) + "\" height=\"" + IntegerText(bar.Bottom - bar.Top) +
           "\"><title>" + title + (bar.Cut ? ", cut off where the axis ends" : "") +
           "</title></rect>\n";
    if (!bar.Cut) continue;
    // The break in the bar, near its cut end.
    const int64_t x = bar.X;
    const int64_t at = bar.Up ? 500 : kHeightUnits - 500;
    svg += "<polygon class=\"break\" points=\"" + IntegerText(x - 2) + "," +
           IntegerText(at + 150) + " " + IntegerText(x + kSlotUnits - 2) + "," +
           IntegerText(at - 50) + " " + IntegerText(x + kSlotUnits - 2) + "," +
           IntegerText(at + 100) + " " + IntegerText(x - 2) + "," + IntegerText(at + 300) +
           "\"/>\n";
  }
  svg += "</g>\n</svg>\n";
  return svg;
}

// The rules of thinning, the coarsest first: at a width the finest level
// that fits wins, its rule coming last. A cut bar's value that would meet
// another's is hidden below the width where they stand apart.
std::string ThinningStyle(const ChartLayout& chart) {
  const ChartLabels& labels = chart.Labels;
  std::string style =
      ".chart .xl{display:none}.chart .v" + IntToStr(kLevels - 1) + "{display:block}\n";
  for (int level = kLevels - 2; level >= 0; --level) {
    if (labels.Needs[level] == 0) continue;
    style += "@media (min-width:" + Tenths(labels.Needs[level] + chart.FrameRem) +
             "em){.chart .xl{display:none}.chart .v" + IntToStr(level) + "{display:block}" +
             (level < 3 ? ".chart .yr{top:1.3em}.chart .ticks{height:2.8em}" : "") + "}\n";
  }
  for (size_t i = 0; i < chart.Cuts.size(); ++i) {
    const CutValue& cut = chart.Cuts[i];
    if (cut.Needs == 0 || !cut.Shown) continue;
    style += "@media (max-width:" + Tenths(cut.Needs + chart.FrameRem) + "em){.chart .c" +
             IntegerText(static_cast<int64_t>(i)) + "{display:none}}\n";
  }
  // A few months do not stretch their bars over the whole width.
  style += ".chart .plot,.chart .ticks,.chart .xname{margin-left:" + Tenths(chart.AxisRem) +
           "rem;margin-right:" + Tenths(chart.RightRem) + "rem;max-width:" +
           Tenths(chart.WidestRem) + "rem}\n";
  return style;
}

// "a, b and c".
std::string Listed(const std::vector<std::string>& items) {
  std::string list;
  for (size_t i = 0; i < items.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  }
  return list;
}

}  // namespace

ChartHtml ChartMarkup(const std::vector<TableRow>& months,
                      const std::map<std::string, std::vector<TableRow>>& mostCostly,
                      const Nodelist* names) {
  const ChartLayout chart = LayOutChart(months);
  const int64_t width = chart.Width;
  ChartHtml out;

  // The values of the axis, as the page's text beside the plot.
  std::string values;
  for (const int64_t v : chart.Lines) {
    values += "<span class=\"yv\" style=\"top:" + Percent(YOf(chart.Axis, v), kHeightUnits) +
              "\">" + DecimalAmount(v) + "</span>\n";
  }
  std::string cutLabels;
  for (size_t i = 0; i < chart.Cuts.size(); ++i) {
    const CutValue& cut = chart.Cuts[i];
    if (!cut.Shown) continue;
    const bool starts = cut.Left * 2 < width;
    cutLabels += "<span class=\"cv " + std::string(cut.Up ? "cu" : "cd") +
                 (cut.Row == 1 ? " r1" : "") +
                 (cut.Needs > 0 ? " c" + IntegerText(static_cast<int64_t>(i)) : "") +
                 "\" style=\"" + (starts ? "left:" : "right:") +
                 Percent(starts ? cut.Left : width - cut.Right, width) + "\">" + cut.Value +
                 "</span>\n";
  }
  std::string ticks;
  for (const AxisLabel& label : chart.Labels.Labels) {
    std::string classes = label.Month ? "xl mo" : "xl yr";
    for (const int level : label.Levels) classes += " v" + IntToStr(level);
    ticks += "<span class=\"" + classes + "\" style=\"left:" + Percent(label.At, width) + "\">" +
             label.Text + "</span>\n";
  }
  out.Style = ThinningStyle(chart);

  const auto& cuts = chart.Cuts;
  const bool cutUp = std::any_of(cuts.begin(), cuts.end(), [](const CutValue& c) { return c.Up; });
  const bool cutDown =
      std::any_of(cuts.begin(), cuts.end(), [](const CutValue& c) { return !c.Up; });
  // The figures are in the table by month: a reader of the page's text is
  // spared the picture's labels.
  out.Markup = "<figure class=\"chart" + std::string(cutUp ? " cutup" : "") +
               (chart.TwoRows[1] ? " cutup2" : "") + (cutDown ? " cutdown" : "") +
               (chart.TwoRows[0] ? " cutdown2" : "") + "\">\n";
  out.Markup += "<figcaption>Cost per month, in the currency unit of the logs, " +
                months.front().Key +
                (months.size() > 1 ? " to " + months.back().Key : std::string()) +
                "</figcaption>\n";
  out.Markup += "<div class=\"plot\" aria-hidden=\"true\">\n" +
                Svg(chart, months, mostCostly, names) + values + cutLabels +
                "</div>\n<div class=\"ticks\" aria-hidden=\"true\">\n" + ticks +
                "</div>\n<div class=\"xname\" aria-hidden=\"true\">month</div>\n</figure>\n";
  if (!cuts.empty()) {
    std::vector<std::string> cutNotes;
    for (const CutValue& cut : cuts) {
      cutNotes.push_back(months[cut.Month].Key + " (" + cut.Value + ")");
    }
    out.Markup += "<p class=\"note\">Cut off where the axis ends, so that the other months show: " +
                  Listed(cutNotes) + ".</p>\n";
  }
  if (!chart.Frame.Folds.empty()) {
    std::vector<std::string> folds;
    for (const Fold& fold : chart.Frame.Folds) {
      folds.push_back(months[fold.FirstMonth].Key + " to " + months[fold.LastMonth].Key);
    }
    out.Markup += "<p class=\"note\">No calls from " + Listed(folds) +
                  ": those months are left out of the chart (the shaded gap" +
                  (folds.size() == 1 ? "" : "s") + ").</p>\n";
  }
  return out;
}

}  // namespace tvx::page
