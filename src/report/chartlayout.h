// The chart of cost per month as numbers, before any markup.
//
// The months from the first to the last with calls, a bar each; a stretch
// of more than a year without calls is folded into a narrow shaded gap. The
// axis runs from the lowest uncut value to the highest, the negative part
// scaled as the positive one: a few months far above the others (more than
// five times the median month and twice the next) are cut off where the
// axis ends, their values written beside them and below the chart. The
// chart is drawn in a frame of slots (one a month) by ten-thousandths of
// its height and stretched to the width at hand; its text is the page's,
// placed by percentages, so that it keeps its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "report/outputs.h"

namespace tvx::page {

constexpr int64_t kSlotUnits = 10;
constexpr int64_t kHeightUnits = 10000;

struct Fold {
  size_t FirstMonth, LastMonth;  // indices of months
  int64_t Slot;                  // its first slot
};

struct ChartFrame {
  std::vector<int64_t> SlotOf;  // each month's slot; -1 in a fold
  std::vector<Fold> Folds;
  int64_t FoldSlots = 3;
  int64_t Slots = 0;
};

// The slots of the months, with the stretches of more than twelve months
// without calls folded.
ChartFrame FrameOf(const std::vector<TableRow>& months);

// The axis: from -Bottom to Top, in hundredths, with lines at every Step;
// the months whose bars are cut off where it ends.
struct ChartAxis {
  int64_t Top = 0, Bottom = 0, Step = 1;
  std::vector<bool> Cut;
};

// A step of the value axis, 1, 2 or 5 times a power of ten hundredths, of
// which about five span range.
int64_t AxisStep(int64_t range);
ChartAxis AxisOf(const std::vector<TableRow>& months);
// The height of a value in the frame, 0 at the top of the axis.
int64_t YOf(const ChartAxis& axis, int64_t value);

// One text under the chart, in the levels of thinning that show it.
struct AxisLabel {
  int64_t At;  // in slot units
  bool Month;  // a month's number, else a year
  std::string Text;
  std::vector<int> Levels;
};

// The levels of thinning, the finest first: every month's number, every
// third, every sixth (each with every year), then years only, every one up
// to every two hundredth. Each is shown from the width at which its
// labels stand apart: the style says which from which width.
constexpr int kMonthSteps[] = {1, 3, 6};
constexpr int kYearSteps[] = {1, 2, 5, 10, 20, 50, 100, 200};
constexpr int kLevels = 3 + 8;

struct ChartLabels {
  std::vector<AxisLabel> Labels;
  // The width of the plot, in rems, from which each level fits (0: none
  // fits anywhere; the coarsest is kept all the same).
  double Needs[kLevels] = {};
};

// The labels of the months' frame for a plot of plotLeastRem to
// plotMostRem.
ChartLabels LabelsOf(const std::vector<TableRow>& months, const ChartFrame& frame,
                     double plotLeastRem, double plotMostRem);

// The bar of a month with a cost, in the frame's units.
struct ChartBar {
  size_t Month;
  bool Up, Cut;
  int64_t X, Top, Bottom;
};

// The value of a cut bar, written in one of two rows beside the plot's end.
struct CutValue {
  size_t Month;
  bool Up;
  int64_t Left, Right;  // of the bar, in slot units
  std::string Value;
  int Row = 0;  // 0 next to the plot, 1 beyond
  // The plot width in rems below which it is hidden (0: never); it is
  // left out where it fits at no width.
  double Needs = 0;
  bool Shown = true;
};

// The whole chart: its frame and axis, the values of the axis' lines, the
// room beside the plot, the bars, the cut values and the labels.
struct ChartLayout {
  ChartFrame Frame;
  ChartAxis Axis;
  int64_t Width = 0;           // of the frame, in slot units
  std::vector<int64_t> Lines;  // the values with a line, the lowest first
  // In rems: the axis' values left of the plot, the room right of it for
  // a year's label, the plot at its widest (three rems a slot at most) and
  // in the narrowest window, and what the page takes beside the plot.
  double AxisRem = 0, RightRem = 0, WidestRem = 0, PlotMostRem = 0, PlotLeastRem = 0,
         FrameRem = 0;
  std::vector<ChartBar> Bars;
  std::vector<CutValue> Cuts;
  bool TwoRows[2] = {false, false};  // of cut values below the plot, above it
  ChartLabels Labels;
};

ChartLayout LayOutChart(const std::vector<TableRow>& months);

}  // namespace tvx::page
