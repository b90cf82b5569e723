// The chart's layout from a table of monthly sums: the slots and folds,
// the axis and its cut bars, the bars and the cut values' rows, and which
// labels each level of thinning shows from which width. The values are
// worked out from the rules: the frame is ten units a slot and 10000 high;
// a label's room is .8 of the page's em, a figure .65em, a year's label
// 3.55em (four figures and 0.95) and a month's 1.85em (two figures and .55).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "report/chartlayout.h"

namespace {

using tvx::TableRow;
using tvx::page::AxisLabel;
using tvx::page::ChartAxis;
using tvx::page::ChartFrame;
using tvx::page::ChartLabels;
using tvx::page::ChartLayout;
using tvx::page::kLevels;

// The months from year-month on, a call in each month with a cost or, with
// allCalled, in every month.
std::vector<TableRow> Months(int year, int month, const std::vector<int64_t>& costs,
                             bool allCalled = false) {
  std::vector<TableRow> rows;
  for (const int64_t cost : costs) {
    char key[16];
    std::snprintf(key, sizeof key, "%04d-%02d", year, month);
    TableRow row{key, {}};
    row.Sums.Calls = cost != 0 || allCalled ? 1 : 0;
    row.Sums.Cost = cost;
    rows.push_back(row);
    if (++month > 12) month = 1, ++year;
  }
  return rows;
}

// n months of cost, then the rest.
std::vector<int64_t> Costs(size_t n, int64_t cost, std::vector<int64_t> rest = {}) {
  std::vector<int64_t> costs(n, cost);
  costs.insert(costs.end(), rest.begin(), rest.end());
  return costs;
}

TEST(ChartLayout, MonthsTakeASlotEachAndLongGapsFold) {
  const struct {
    const char* What;
    std::vector<int64_t> Costs;
    std::vector<int64_t> SlotOf;  // of the months listed in Some
    std::vector<size_t> Some;
    int64_t Slots, FoldSlots;
    std::vector<tvx::page::Fold> Folds;
    bool AllCalled = false;
  } cases[] = {
      {"one month", {500}, {0}, {0}, 1, 3, {}},
      {"twelve empty months stay", Costs(1, 100, Costs(12, 0, {100})), {0, 1, 13}, {0, 1, 13},
       14, 3, {}},
      // Calls without a cost are no gap.
      {"calls that cost nothing", Costs(1, 100, Costs(13, 0, {100})), {0, 1, 14}, {0, 1, 14},
       15, 3, {}, true},
      // Two months shown: the fold takes its least, three slots.
      {"thirteen fold", Costs(1, 100, Costs(13, 0, {100})), {0, -1, -1, 4}, {0, 1, 13, 14}, 5, 3,
       {{1, 13, 1}}},
      // 120 months shown: a fold of 120 / 30 slots.
      {"a fold widens with the months", Costs(60, 100, Costs(13, 0, Costs(60, 100))),
       {59, -1, 64, 123}, {59, 60, 73, 132}, 124, 4, {{60, 72, 60}}},
      {"two folds", Costs(1, 100, Costs(13, 0, Costs(1, 100, Costs(20, 0, {100})))),
       {0, 4, 8}, {0, 14, 35}, 9, 3, {{1, 13, 1}, {15, 34, 5}}},
  };
  for (const auto& c : cases) {
    const std::vector<TableRow> months = Months(1994, 1, c.Costs, c.AllCalled);
    const ChartFrame frame = tvx::page::FrameOf(months);
    EXPECT_EQ(frame.Slots, c.Slots) << c.What;
    EXPECT_EQ(frame.FoldSlots, c.FoldSlots) << c.What;
    ASSERT_EQ(frame.SlotOf.size(), months.size()) << c.What;
    for (size_t k = 0; k < c.Some.size(); ++k) {
      EXPECT_EQ(frame.SlotOf[c.Some[k]], c.SlotOf[k]) << c.What << ", month " << c.Some[k];
    }
    ASSERT_EQ(frame.Folds.size(), c.Folds.size()) << c.What;
    for (size_t k = 0; k < c.Folds.size(); ++k) {
      EXPECT_EQ(frame.Folds[k].FirstMonth, c.Folds[k].FirstMonth) << c.What;
      EXPECT_EQ(frame.Folds[k].LastMonth, c.Folds[k].LastMonth) << c.What;
      EXPECT_EQ(frame.Folds[k].Slot, c.Folds[k].Slot) << c.What;
    }
  }
}

TEST(ChartLayout, AxisStepIsOneTwoOrFiveTimesAPowerOfTenWithAboutFiveToTheRange) {
  // The least step of which five reach the range.
  const struct {
    int64_t Range, Step;
  } cases[] = {{1, 1},   {5, 1},     {6, 2},     {10, 2},      {11, 5},       {25, 5},
               {26, 10}, {50, 10},   {51, 20},   {250, 50},    {251, 100},    {1300, 500},
               {123456, 50000},      {5000000000, 1000000000}, {5000000001, 2000000000}};
  for (const auto& c : cases) EXPECT_EQ(tvx::page::AxisStep(c.Range), c.Step) << c.Range;
}

TEST(ChartLayout, AxisSpansTheUncutMonthsAndCutsThoseFarAboveTheRest) {
  const struct {
    const char* What;
    std::vector<int64_t> Costs;
    int64_t Top, Bottom, Step;
    std::vector<size_t> Cut;
    bool AllCalled = false;
  } cases[] = {
      // 12.34 on a step of 5.00, up to the next line.
      {"one month", {1234}, 1500, 0, 500, {}},
      {"no cost at all", {0, 0}, 100, 0, 20, {}, true},
      // The part below zero as large as its values, no more.
      {"a negative month", {1000, -300, 800}, 1000, 300, 500, {}},
      // The median month 10.00, the next 10.00: 100.00 is above both.
      {"one month far above", Costs(12, 1000, {10000}), 1000, 0, 200, {12}},
      {"not above five times the median", Costs(12, 1000, {5000}), 5000, 0, 1000, {}},
      {"not twice the next", Costs(11, 1000, {6000, 4000}), 6000, 0, 2000, {}},
      // Two years: two months may be cut, the second twice the median.
      {"two months far above", Costs(22, 1000, {30000, 20000}), 1000, 0, 200, {22, 23}},
      // A cut side with no other bar gets an eighth of the other side.
      {"a refund far below", Costs(12, 1000, {-10000}), 1000, 125, 500, {12}},
      {"far above refunds", Costs(12, -4200, {100000}), 1000, 4200, 1000, {12}},
      {"two months, one cut", {100, 10000}, 100, 0, 20, {1}},
  };
  for (const auto& c : cases) {
    const ChartAxis axis = tvx::page::AxisOf(Months(1996, 1, c.Costs, c.AllCalled));
    EXPECT_EQ(axis.Top, c.Top) << c.What;
    EXPECT_EQ(axis.Bottom, c.Bottom) << c.What;
    EXPECT_EQ(axis.Step, c.Step) << c.What;
    std::vector<size_t> cut;
    for (size_t i = 0; i < axis.Cut.size(); ++i) {
      if (axis.Cut[i]) cut.push_back(i);
    }
    EXPECT_EQ(cut, c.Cut) << c.What;
  }
}

TEST(ChartLayout, BarsStandOnZeroAndTheSmallestStaysVisible) {
  // 10.00 up to -3.00: zero at 1000 / 1300 of the height.
  const ChartLayout chart = tvx::page::LayOutChart(Months(1996, 1, {1000, -300, 800}));
  EXPECT_EQ(chart.Width, 30);
  EXPECT_EQ(chart.Lines, (std::vector<int64_t>{0, 500, 1000}));
  ASSERT_EQ(chart.Bars.size(), 3u);
  const struct {
    bool Up;
    int64_t X, Top, Bottom;
  } bars[] = {{true, 2, 0, 7692}, {false, 12, 7692, 10000}, {true, 22, 1538, 7692}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(chart.Bars[i].Month, i);
    EXPECT_EQ(chart.Bars[i].Up, bars[i].Up) << i;
    EXPECT_FALSE(chart.Bars[i].Cut) << i;
    EXPECT_EQ(chart.Bars[i].X, bars[i].X) << i;
    EXPECT_EQ(chart.Bars[i].Top, bars[i].Top) << i;
    EXPECT_EQ(chart.Bars[i].Bottom, bars[i].Bottom) << i;
  }
  EXPECT_TRUE(chart.Cuts.empty());

  // 0.01 of 10.00 would be ten units high; it is thirty. A month without a
  // cost has no bar.
  const ChartLayout small = tvx::page::LayOutChart(Months(1996, 1, {1000, 0, 1, 900, 800}));
  ASSERT_EQ(small.Bars.size(), 4u);
  EXPECT_EQ(small.Bars[1].Month, 2u);
  EXPECT_EQ(small.Bars[1].Top, 9970);
  EXPECT_EQ(small.Bars[1].Bottom, 10000);
}

TEST(ChartLayout, CutBarsReachTheAxisEndAndTheirValuesTakeTwoRowsWhereTheyMeet) {
  // Months 10 and 11 of two years cut, side by side in the left half of a
  // plot of 24 slots, the larger first.
  std::vector<int64_t> costs = Costs(24, 1000);
  costs[10] = 30000;
  costs[11] = 20000;
  const ChartLayout chart = tvx::page::LayOutChart(Months(1996, 1, costs));
  // The axis' widest value, 10.00, is 5 figures: 3.25em of the labels'
  // font and a gap of .6rem; right of the plot the room of a year's label
  // but its gap, and .2rem.
  EXPECT_DOUBLE_EQ(chart.AxisRem, 3.2);
  EXPECT_DOUBLE_EQ(chart.RightRem, 2.56);
  EXPECT_DOUBLE_EQ(chart.WidestRem, 72);
  EXPECT_DOUBLE_EQ(chart.PlotMostRem, 76 - 3 - 3.2 - 2.56);
  EXPECT_DOUBLE_EQ(chart.PlotLeastRem, 20 - 1.5 - 3.2 - 2.56);
  EXPECT_DOUBLE_EQ(chart.FrameRem, 3.2 + 2.56 + 3 + 1);
  ASSERT_EQ(chart.Bars.size(), 24u);
  for (const size_t i : {10u, 11u}) {
    EXPECT_TRUE(chart.Bars[i].Cut) << i;
    EXPECT_EQ(chart.Bars[i].Top, 0) << i;
    EXPECT_EQ(chart.Bars[i].Bottom, 10000) << i;
  }
  ASSERT_EQ(chart.Cuts.size(), 2u);
  EXPECT_EQ(chart.Cuts[0].Value, "300.00");
  EXPECT_EQ(chart.Cuts[0].Left, 102);
  EXPECT_EQ(chart.Cuts[0].Right, 108);
  EXPECT_EQ(chart.Cuts[0].Row, 0);
  EXPECT_EQ(chart.Cuts[0].Needs, 0);
  // 300.00 and a gap, 3.62rem, in the 10 units between the two bars of a
  // frame of 240: apart from a plot of 86.88rem, more than the narrowest;
  // so 200.00 goes to the second row, where nothing stands in its way.
  EXPECT_EQ(chart.Cuts[1].Value, "200.00");
  EXPECT_EQ(chart.Cuts[1].Row, 1);
  EXPECT_EQ(chart.Cuts[1].Needs, 0);
  EXPECT_TRUE(chart.Cuts[0].Shown && chart.Cuts[1].Shown);
  EXPECT_TRUE(chart.TwoRows[1]);
  EXPECT_FALSE(chart.TwoRows[0]);
}

struct WantLabel {
  const char* Text;
  int64_t At;
  std::vector<int> Levels;
};

void ExpectLabels(const char* what, const ChartLabels& labels, const std::vector<double>& needs,
                  size_t count, const std::vector<WantLabel>& want) {
  for (int level = 0; level < kLevels; ++level) {
    EXPECT_NEAR(labels.Needs[level], needs[static_cast<size_t>(level)], 1e-9)
        << what << ", level " << level;
  }
  EXPECT_EQ(labels.Labels.size(), count) << what;
  for (const WantLabel& w : want) {
    const AxisLabel* found = nullptr;
    for (const AxisLabel& label : labels.Labels) {
      if (label.Text == w.Text && label.At == w.At) found = &label;
    }
    ASSERT_NE(found, nullptr) << what << ": no label " << w.Text << " at " << w.At;
    EXPECT_EQ(found->Levels, w.Levels) << what << ": " << w.Text << " at " << w.At;
  }
}

TEST(ChartLayout, EachLevelOfThinningFitsFromTheWidthItsClosestLabelsNeed) {
  // A level's labels stand apart in a plot of room * .8 * slots / closest
  // rems; a single label's closest is the slots and one. The plot is
  // 12.74rem at the narrowest and 30 at the widest.
  const double least = 12.74, most = 30;
  const double year = 3.55 * 0.8, month = 1.85 * 0.8;
  {
    // One month: every level fits; its number is at the finest alone.
    const std::vector<TableRow> months = Months(1996, 5, {100});
    const ChartLabels labels =
        tvx::page::LabelsOf(months, tvx::page::FrameOf(months), least, most);
    ExpectLabels("one month", labels, std::vector<double>(kLevels, year / 2), 2,
                 {{"05", 5, {0}}, {"1996", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}});
  }
  {
    // Two years: every month needs 35.52rem, wider than the plot, and is
    // left out; every third month 11.84, every sixth 5.92; both years
    // 5.68, the first alone 24 / 25 of a year's room.
    const std::vector<TableRow> months = Months(1996, 1, Costs(24, 100));
    const ChartLabels labels =
        tvx::page::LabelsOf(months, tvx::page::FrameOf(months), least, most);
    const double one = year * 24 / 25;
    ExpectLabels("two years", labels,
                 {0, month * 24 / 3, month * 24 / 6, year * 2, one, one, one, one, one, one, one},
                 10,
                 {{"1996", 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                  {"1997", 120, {1, 2, 3}},
                  {"01", 5, {1, 2}},
                  {"04", 35, {1}},
                  {"07", 65, {1, 2}},
                  {"10", 95, {1}},
                  {"01", 125, {1, 2}},
                  {"10", 215, {1}}});
  }
  {
    // A call in 1994-01, none for 21 months, then 1995-11 to 1996-02: the
    // second stretch is named by the January two months after its start,
    // 1995 shows only with every year.
    const std::vector<TableRow> months =
        Months(1994, 1, Costs(1, 100, Costs(21, 0, Costs(4, 100))));
    const ChartFrame frame = tvx::page::FrameOf(months);
    ASSERT_EQ(frame.Slots, 8);
    const ChartLabels labels = tvx::page::LabelsOf(months, frame, least, most);
    const double named = year * 8 / 6;
    ExpectLabels("a fold", labels,
                 {month * 8, year * 8 / 2, year * 8 / 2, named, named, named, named, named, named,
                  named, named},
                 8,
                 {{"1994", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                  {"1995", 40, {0, 1, 2}},
                  {"1996", 60, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                  {"01", 5, {0, 1, 2}},
                  {"11", 45, {0}},
                  {"12", 55, {0}},
                  {"01", 65, {0, 1, 2}},
                  {"02", 75, {0}}});
  }
  {
    // From 1995-03: 1996 is ten months from the first label, too near for
    // a round year of every second (twelve months at least), not for
    // every year's (six).
    const std::vector<TableRow> months = Months(1995, 3, Costs(24, 100));
    const ChartLabels labels =
        tvx::page::LabelsOf(months, tvx::page::FrameOf(months), least, most);
    const double one = year * 24 / 25;
    ExpectLabels("a round year near the first", labels,
                 {0, month * 24 / 3, year * 24 / 10, year * 24 / 10, one, one, one, one, one, one,
                  one},
                 11,
                 {{"1995", 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                  {"1996", 100, {1, 2, 3}},
                  {"1997", 220, {1, 2, 3}},
                  {"04", 15, {1}},
                  {"07", 45, {1, 2}}});
  }
  {
    // Twenty years from 1990 in a plot of at most 67.24rem: months only
    // every sixth; a round year stands six steps of months from the
    // anchor at least, so that 2000 is no label of every fiftieth or
    // hundredth year; the coarsest takes it, 120 slots from 1990, more
    // than the 53.5 that two years' labels need at the narrowest.
    const std::vector<TableRow> months = Months(1990, 1, Costs(240, 100));
    const ChartLabels labels =
        tvx::page::LabelsOf(months, tvx::page::FrameOf(months), least, 67.24);
    const double alone = year * 240 / 241;
    ExpectLabels("twenty years", labels,
                 {0, 0, month * 240 / 6, year * 240 / 12, year * 240 / 24, year * 240 / 60,
                  year * 240 / 120, year * 240 / 120, alone, alone, year * 240 / 120},
                 60,
                 {{"1990", 0, {2, 3, 4, 5, 6, 7, 8, 9, 10}},
                  {"1991", 120, {2, 3}},
                  {"1992", 240, {2, 3, 4}},
                  {"1995", 600, {2, 3, 5}},
                  {"2000", 1200, {2, 3, 4, 5, 6, 7, 10}},
                  {"07", 65, {2}}});
  }
}

}  // namespace
