// The chart's layout: see chartlayout.h.
#include "report/chartlayout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "report/outputs.h"
#include "report/page.h"
#include "support/text.h"

namespace tvx::page {

namespace {

constexpr size_t kFoldAfter = 12;  // empty months that stay shown
constexpr int64_t kLeastBarUnits = 30;
constexpr double kLabelEm = 0.8;  // the labels' font, in ems of the page's
constexpr double kWidestSlotRem = 3;
// The room of a year's label (four figures, its tick and a gap) and of a
// month's (two figures and a gap), in ems of the labels' font.
constexpr double kYearLabelEm = 4 * kFigureEm + 0.35 + 0.6;
constexpr double kMonthLabelEm = 2 * kFigureEm + 0.55;

}  // namespace

ChartFrame FrameOf(const std::vector<TableRow>& months) {
  ChartFrame frame;
  const size_t n = months.size();
  frame.SlotOf.assign(n, -1);
  // The folds first: their width follows from the months that are shown.
  std::vector<std::pair<size_t, size_t>> empty;
  size_t shown = n;
  for (size_t i = 0; i < n;) {
    if (months[i].Sums.Calls != 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < n && months[j].Sums.Calls == 0) ++j;
    if (j - i > kFoldAfter) {
      empty.emplace_back(i, j - 1);
      shown -= j - i;
    }
    i = j;
  }
  frame.FoldSlots = std::max<int64_t>(3, static_cast<int64_t>(shown / 30));
  int64_t slot = 0;
  size_t next = 0;
  for (size_t i = 0; i < n; ++i) {
    if (next < empty.size() && i == empty[next].first) {
      frame.Folds.push_back(Fold{empty[next].first, empty[next].second, slot});
      slot += frame.FoldSlots;
      i = empty[next].second;
      ++next;
      continue;
    }
    frame.SlotOf[i] = slot++;
  }
  frame.Slots = slot;
  return frame;
}

int64_t AxisStep(int64_t range) {
  int64_t step = 1;
  for (;;) {
    for (const int64_t f : {1, 2, 5}) {
      if (step * f * 5 >= range) return step * f;
    }
    step *= 10;
  }
}

ChartAxis AxisOf(const std::vector<TableRow>& months) {
  ChartAxis axis;
  axis.Cut.assign(months.size(), false);
  std::vector<int64_t> sizes;  // of the bars
  for (const TableRow& row : months) {
    if (row.Sums.Cost != 0) sizes.push_back(row.Sums.Cost < 0 ? -row.Sums.Cost : row.Sums.Cost);
  }
  std::sort(sizes.begin(), sizes.end(), std::greater<>());
  int64_t cutAbove = -1;  // bars larger than this are cut
  if (sizes.size() >= 2) {
    const int64_t median = sizes[sizes.size() / 2];
    // About one month of a year at most, one at least.
    const size_t most = std::max<size_t>(1, sizes.size() / 12);
    for (size_t j = 1; j <= most && j < sizes.size(); ++j) {
      if (sizes[j - 1] > 5 * median && sizes[j - 1] > 2 * sizes[j]) cutAbove = sizes[j];
    }
  }
  bool cutUp = false, cutDown = false;
  for (size_t i = 0; i < months.size(); ++i) {
    const int64_t cost = months[i].Sums.Cost;
    const int64_t size = cost < 0 ? -cost : cost;
    if (cutAbove >= 0 && size > cutAbove) {
      axis.Cut[i] = true;
      (cost > 0 ? cutUp : cutDown) = true;
      continue;
    }
    if (cost > 0) axis.Top = std::max(axis.Top, cost);
    if (cost < 0) axis.Bottom = std::max(axis.Bottom, -cost);
  }
  // A cut bar of a side without another gets a little room of its own.
  if (cutUp && axis.Top == 0) axis.Top = std::max<int64_t>(1, axis.Bottom / 8);
  if (cutDown && axis.Bottom == 0) axis.Bottom = std::max<int64_t>(1, axis.Top / 8);
  if (axis.Top == 0 && axis.Bottom == 0) axis.Top = 100;
  axis.Step = AxisStep(axis.Top + axis.Bottom);
  // The top on a line of the axis; the part below zero as large as its
  // values, no more.
  axis.Top = (axis.Top + axis.Step - 1) / axis.Step * axis.Step;
  return axis;
}

int64_t YOf(const ChartAxis& axis, int64_t value) {
  // In floating point: the sums of a month may be too large for their
  // product with the frame's height.
  return static_cast<int64_t>(std::floor(static_cast<double>(axis.Top - value) *
                                         static_cast<double>(kHeightUnits) /
                                         static_cast<double>(axis.Top + axis.Bottom)));
}

ChartLabels LabelsOf(const std::vector<TableRow>& months, const ChartFrame& frame,
                     double plotLeastRem, double plotMostRem) {
  ChartLabels result;
  struct Candidate {
    int64_t Slot;
    int32_t Year, Month;
    size_t Segment;  // the stretch of months between folds
    bool Start;      // the first month of its stretch
  };
  std::vector<Candidate> years;  // the first month of each stretch, and Januaries
  std::vector<Candidate> all;
  size_t segment = 0;
  for (size_t i = 0; i < months.size(); ++i) {
    if (frame.SlotOf[i] < 0) continue;
    const std::string& key = months[i].Key;  // yyyy-mm, or yyyy-mm-dd from another day
    const size_t dash = key.find('-');
    const auto year = static_cast<int32_t>(std::stol(key.substr(0, dash)));
    const auto month = static_cast<int32_t>(std::stol(key.substr(dash + 1, 2)));
    const bool start = i == 0 || frame.SlotOf[i - 1] < 0;
    if (start && i > 0) ++segment;
    const Candidate c{frame.SlotOf[i], year, month, segment, start};
    all.push_back(c);
    if (start || month == 1) years.push_back(c);
  }
  const double slots = static_cast<double>(std::max<int64_t>(frame.Slots, 1));
  // Each stretch is named by one year at every level: that of its first
  // month, or of a January soon after it.
  constexpr int64_t kSoon = 6;
  std::vector<bool> anchor(years.size(), false);
  for (size_t i = 0; i < years.size(); ++i) {
    if (!years[i].Start) continue;
    size_t named = i;
    for (size_t j = i + 1; j < years.size() && years[j].Segment == years[i].Segment; ++j) {
      if (years[j].Slot - years[i].Slot < kSoon) named = j;
    }
    anchor[named] = true;
  }
  // The years of a level: the anchors and the round years that stand half
  // a step apart from them. The coarsest serves where no other fits: the
  // anchors, then the round years, each where it stands apart from those
  // taken before in the narrowest plot.
  const double apart = kYearLabelEm * kLabelEm * slots / plotLeastRem;
  const auto yearsOf = [&](int step, bool coarsest) {
    std::vector<bool> taken(years.size(), false);
    const int64_t least = 6 * step;
    if (coarsest) {
      for (const bool anchors : {true, false}) {
        for (size_t i = 0; i < years.size(); ++i) {
          const Candidate& c = years[i];
          if (anchor[i] != anchors || (!anchors && (c.Month != 1 || c.Year % step != 0))) {
            continue;
          }
          bool near = false;
          for (size_t j = 0; j < years.size(); ++j) {
            if (taken[j] && static_cast<double>(std::abs(years[j].Slot - c.Slot)) < apart) {
              near = true;
            }
          }
          taken[i] = !near;
        }
      }
      return taken;
    }
    for (size_t i = 0; i < years.size(); ++i) {
      const Candidate& c = years[i];
      const bool round = c.Month == 1 && c.Year % step == 0;
      if (anchor[i]) {
        taken[i] = true;
        continue;
      }
      if (!round) continue;
      bool near = false;
      for (size_t j = 0; j < years.size(); ++j) {
        if (anchor[j] && std::abs(years[j].Slot - c.Slot) < least) near = true;
      }
      taken[i] = !near;
    }
    return taken;
  };
  // The plot width at which labels of this room stand apart.
  const auto needs = [&](const std::vector<int64_t>& at, double roomEm) -> double {
    int64_t closest = frame.Slots + 1;
    for (size_t i = 1; i < at.size(); ++i) closest = std::min(closest, at[i] - at[i - 1]);
    return roomEm * kLabelEm * slots / static_cast<double>(std::max<int64_t>(closest, 1));
  };
  std::vector<std::vector<bool>> yearSets;
  std::vector<double> yearNeeds;
  for (const int step : kYearSteps) {
    yearSets.push_back(yearsOf(step, step == kYearSteps[std::size(kYearSteps) - 1]));
    std::vector<int64_t> at;
    for (size_t i = 0; i < years.size(); ++i) {
      if (yearSets.back()[i]) at.push_back(years[i].Slot);
    }
    yearNeeds.push_back(needs(at, kYearLabelEm));
  }
  // Months by their numbers, where every year is shown too, and the year
  // of each stretch's first month.
  const std::vector<bool> everyYear(years.size(), true);
  std::vector<int64_t> everyYearAt;
  for (const Candidate& c : years) everyYearAt.push_back(c.Slot);
  const double everyYearNeeds = needs(everyYearAt, kYearLabelEm);
  std::vector<std::vector<bool>> monthSets;
  for (int m = 0; m < 3; ++m) {
    std::vector<bool> set(all.size(), false);
    std::vector<int64_t> at;
    for (size_t i = 0; i < all.size(); ++i) {
      if ((all[i].Month - 1) % kMonthSteps[m] == 0) {
        set[i] = true;
        at.push_back(all[i].Slot);
      }
    }
    monthSets.push_back(set);
    result.Needs[m] = std::max(needs(at, kMonthLabelEm), everyYearNeeds);
  }
  for (size_t k = 0; k < std::size(kYearSteps); ++k) result.Needs[3 + k] = yearNeeds[k];
  // A level that fits at no width is left out; the coarsest is kept.
  for (int level = 0; level < kLevels - 1; ++level) {
    if (result.Needs[level] > plotMostRem) result.Needs[level] = 0;
  }
  for (int m = 0; m < 3; ++m) {
    if (result.Needs[m] == 0) continue;
    for (size_t i = 0; i < all.size(); ++i) {
      if (!monthSets[static_cast<size_t>(m)][i]) continue;
      const int64_t at = all[i].Slot * kSlotUnits + kSlotUnits / 2;
      auto found = std::find_if(result.Labels.begin(), result.Labels.end(),
                                [&](const AxisLabel& l) { return l.Month && l.At == at; });
      if (found == result.Labels.end()) {
        result.Labels.push_back(AxisLabel{at, true, AtLeastTwoDigits(all[i].Month), {}});
        found = result.Labels.end() - 1;
      }
      found->Levels.push_back(m);
    }
  }
  for (int level = 0; level < kLevels; ++level) {
    if (level < kLevels - 1 && result.Needs[level] == 0) continue;
    const std::vector<bool>& set = level < 3 ? everyYear : yearSets[static_cast<size_t>(level - 3)];
    for (size_t i = 0; i < years.size(); ++i) {
      if (!set[i]) continue;
      const int64_t at = years[i].Slot * kSlotUnits;
      auto found = std::find_if(result.Labels.begin(), result.Labels.end(),
                                [&](const AxisLabel& l) { return !l.Month && l.At == at; });
      if (found == result.Labels.end()) {
        result.Labels.push_back(AxisLabel{at, false, IntToStr(years[i].Year), {}});
        found = result.Labels.end() - 1;
      }
      found->Levels.push_back(level);
    }
  }
  return result;
}

ChartLayout LayOutChart(const std::vector<TableRow>& months) {
  ChartLayout chart;
  chart.Frame = FrameOf(months);
  chart.Axis = AxisOf(months);
  const ChartFrame& frame = chart.Frame;
  const ChartAxis& axis = chart.Axis;
  const int64_t width = std::max<int64_t>(frame.Slots, 1) * kSlotUnits;
  chart.Width = width;

  // The values of the axis, as the page's text beside the plot.
  double valueEms = 0;
  for (int64_t v = -(axis.Bottom / axis.Step) * axis.Step; v <= axis.Top; v += axis.Step) {
    chart.Lines.push_back(v);
    valueEms = std::max(valueEms, TextEms(DecimalAmount(v)));
  }
  chart.AxisRem = valueEms * kLabelEm + 0.6;
  chart.RightRem = (kYearLabelEm - 0.6) * kLabelEm + 0.2;
  chart.WidestRem = kWidestSlotRem * static_cast<double>(std::max<int64_t>(frame.Slots, 1));
  const double plotMost =
      std::min(kPageRem - 2 * kPadRem - chart.AxisRem - chart.RightRem, chart.WidestRem);
  // The plot in the narrowest window the page is laid out for.
  const double plotLeast =
      std::max(4.0, kNarrowestRem - 2 * kNarrowPadRem - chart.AxisRem - chart.RightRem);
  chart.PlotMostRem = plotMost;
  chart.PlotLeastRem = plotLeast;
  chart.FrameRem = chart.AxisRem + chart.RightRem + 2 * kPadRem + kScrollRem;
  chart.Labels = LabelsOf(months, frame, plotLeast, plotMost);

  std::vector<CutValue>& cuts = chart.Cuts;
  const int64_t zero = YOf(axis, 0);
  for (size_t i = 0; i < months.size(); ++i) {
    const int64_t cost = months[i].Sums.Cost;
    if (cost == 0 || frame.SlotOf[i] < 0) continue;
    const bool up = cost > 0;
    int64_t top, bottom;
    if (axis.Cut[i]) {
      top = up ? 0 : zero;
      bottom = up ? zero : kHeightUnits;
    } else {
      top = YOf(axis, up ? cost : 0);
      bottom = YOf(axis, up ? 0 : cost);
      if (bottom - top < kLeastBarUnits) {
        if (up) top = bottom - kLeastBarUnits; else bottom = top + kLeastBarUnits;
      }
    }
    const int64_t x = frame.SlotOf[i] * kSlotUnits + 2;
    chart.Bars.push_back(ChartBar{i, up, axis.Cut[i], x, top, bottom});
    if (axis.Cut[i]) cuts.push_back(CutValue{i, up, x, x + kSlotUnits - 4, DecimalAmount(cost)});
  }

  // The values of the cut bars, in the left half of the plot from the bar
  // on, in the right half up to it, in the larger's order: each in the
  // first of two rows where it stands clear of those placed there at the
  // narrowest plot, else where it needs the least width; where the plot is
  // narrower than that it is left out (the note lists it).
  const auto magnitude = [&](const CutValue& bar) {
    const int64_t cost = months[bar.Month].Sums.Cost;
    return cost < 0 ? -cost : cost;
  };
  // The plot width at which the labels of two cut bars stand apart.
  const auto apartAt = [&](const CutValue& x, const CutValue& y) {
    const CutValue& a = x.Left < y.Left ? x : y;  // the one on the left
    const CutValue& b = x.Left < y.Left ? y : x;
    const bool aStarts = a.Left * 2 < width, bStarts = b.Left * 2 < width;
    const double wa = TextEms(a.Value) * kLabelEm, wb = TextEms(b.Value) * kLabelEm;
    constexpr double kGap = 0.5;
    double room, apart;
    if (aStarts && bStarts) {
      room = wa + kGap, apart = static_cast<double>(b.Left - a.Left);
    } else if (aStarts) {
      room = wa + wb + kGap, apart = static_cast<double>(b.Right - a.Left);
    } else if (!bStarts) {
      room = wb + kGap, apart = static_cast<double>(b.Right - a.Right);
    } else {
      return 0.0;  // they go apart
    }
    return room * static_cast<double>(width) / std::max(apart, 1.0);
  };
  std::vector<size_t> order(cuts.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return magnitude(cuts[x]) > magnitude(cuts[y]); });
  for (size_t k = 0; k < order.size(); ++k) {
    CutValue& cut = cuts[order[k]];
    double needs[2] = {0, 0};
    for (size_t q = 0; q < k; ++q) {
      const CutValue& placed = cuts[order[q]];
      if (placed.Up == cut.Up && placed.Shown) {
        needs[placed.Row] = std::max(needs[placed.Row], apartAt(cut, placed));
      }
    }
    cut.Row = needs[0] <= plotLeast || needs[0] <= needs[1] ? 0 : 1;
    cut.Needs = needs[cut.Row] <= plotLeast ? 0 : needs[cut.Row];
    cut.Shown = cut.Needs <= plotMost;
    if (cut.Row == 1 && cut.Shown) chart.TwoRows[cut.Up ? 1 : 0] = true;
  }
  return chart;
}
}  // namespace tvx::page
