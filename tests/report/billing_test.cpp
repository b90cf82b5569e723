// What an operator holds against the phone bill: months that begin on the
// bill's day, the month under way and its estimate, the budget's verdict,
// the most costly days and the hours of the week, each against sums made
// by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "costlog/aka.h"
#include "fixture.h"
#include "report/calltext.h"
#include "report/outputs.h"
#include "written.h"

namespace {

using tvx::CostRecord;
using tvx::ExactSums;

class BillingTest : public tvxtest::ModuleTest {};

CostRecord Call(int y, int m, int d, int hour, int32_t cost, const char* aka = "2:2454/1") {
  return CostRecord{tvx::DateToUnix(static_cast<uint16_t>(y), static_cast<uint16_t>(m),
                                    static_cast<uint16_t>(d), static_cast<uint16_t>(hour), 0, 0),
                    cost, 1, 1, tvx::StrToAka(aka), 1, 1, false};
}

struct Tables {
  std::vector<CostRecord> Records;
  std::vector<const CostRecord*> Calls;
  tvx::CallTables Sums;
  Tables(std::vector<CostRecord> records, int start) : Records(std::move(records)), Sums(start) {
    for (const CostRecord& r : Records) Calls.push_back(&r);
    Sums.Add(tvx::CallBatch(Calls.data(), Calls.size()));
  }
};

// A month of the 14th and of the 28th, across a year's end and a leap
// February: each call in the month its day puts it in, the years still
// calendar years.
TEST_F(BillingTest, MonthsBeginOnTheBillsDay) {
  const std::vector<CostRecord> calls = {
      Call(1995, 12, 13, 9, 100), Call(1995, 12, 14, 9, 200), Call(1996, 1, 13, 9, 400),
      Call(1996, 1, 27, 9, 800),  Call(1996, 2, 28, 9, 1600), Call(1996, 2, 29, 9, 3200),
      Call(1996, 3, 13, 9, 6400), Call(1996, 3, 14, 9, 12800)};
  struct Month {
    const char* Key;
    const char* Span;
    int64_t Cost;
  };
  const struct {
    int Start;
    std::vector<Month> Months;
  } cases[] = {
      {14,
       {{"1995-11-14", "1995-11-14 to 1995-12-13", 100},
        {"1995-12-14", "1995-12-14 to 1996-01-13", 600},
        {"1996-01-14", "1996-01-14 to 1996-02-13", 800},
        {"1996-02-14", "1996-02-14 to 1996-03-13", 1600 + 3200 + 6400},
        {"1996-03-14", "1996-03-14 to 1996-04-13", 12800}}},
      {28,
       {{"1995-11-28", "1995-11-28 to 1995-12-27", 300},
        {"1995-12-28", "1995-12-28 to 1996-01-27", 1200},
        {"1996-02-28", "1996-02-28 to 1996-03-27", 1600 + 3200 + 6400 + 12800}}},
      {1,
       {{"1995-12", "1995-12-01 to 1995-12-31", 300},
        {"1996-01", "1996-01-01 to 1996-01-31", 1200},
        {"1996-02", "1996-02-01 to 1996-02-29", 4800},
        {"1996-03", "1996-03-01 to 1996-03-31", 19200}}},
  };
  for (const auto& c : cases) {
    Tables t(calls, c.Start);
    const std::vector<tvx::CallTables::Period> months = t.Sums.Periods();
    ASSERT_EQ(months.size(), c.Months.size()) << c.Start;
    for (size_t i = 0; i < months.size(); ++i) {
      EXPECT_EQ(months[i].Key, c.Months[i].Key) << c.Start;
      EXPECT_EQ(tvx::SpanText(months[i]), c.Months[i].Span) << c.Start;
      EXPECT_EQ(months[i].Sums.Cost, c.Months[i].Cost) << c.Start << " " << c.Months[i].Key;
    }
    const std::vector<tvx::TableRow> years = t.Sums.ByYear();
    ASSERT_EQ(years.size(), 2u);
    EXPECT_EQ(years[0].Key, "1995");
    EXPECT_EQ(years[0].Sums.Cost, 300) << c.Start;
    // Every answer names the same months with the same sums.
    tvx::RunAsked asked;
    asked.PeriodStart = c.Start;
    const std::vector<tvx::LogFigures> logs;
    tvx::CostTree tree;
    std::vector<CostRecord> held = calls;
    for (CostRecord& r : held) tree.Insert(&r);
    const std::string json = tvx::FormatInMemory(tvx::JsonFormat(), tvx::RunFacts{asked, logs}, tree);
    const std::string summary =
        tvx::FormatInMemory(tvx::SummaryFormat(), tvx::RunFacts{asked, logs}, tree);
    const std::string page = tvx::FormatInMemory(tvx::PageFormat(), tvx::RunFacts{asked, logs}, tree);
    for (const Month& month : c.Months) {
      const std::string span = month.Span;
      EXPECT_NE(json.find("{\"month\": \"" + std::string(month.Key) + "\", \"from\": \"" +
                          span.substr(0, 10) + "\", \"to\": \"" + span.substr(14) + "\""),
                std::string::npos)
          << c.Start << " " << month.Key;
      EXPECT_NE(summary.find("\n" + std::string(month.Key) + " "), std::string::npos) << month.Key;
      EXPECT_NE(page.find(">" + std::string(month.Key) + "<"), std::string::npos) << month.Key;
      if (c.Start != 1) {
        EXPECT_NE(summary.find("  " + span), std::string::npos) << month.Key;
        EXPECT_NE(page.find(span), std::string::npos) << month.Key;
      }
    }
  }
}

// The month under way: today in the last month with calls, the range asked
// not ended before it. Its estimate is the cost so far for each day gone,
// today counted, times the month's days, to the nearest cent.
TEST_F(BillingTest, TheMonthUnderWayAndItsEstimate) {
  // 1996-03-14 to 1996-04-13: 31 days; 31.00 so far.
  Tables t({Call(1996, 3, 1, 9, 999), Call(1996, 3, 14, 9, 1000), Call(1996, 3, 16, 9, 2100)}, 14);
  const struct {
    const char* About;
    int Y, M, D;
    bool DateTo;  // -DT 1996-03-17
    bool Is;
    int64_t Gone;
    int64_t Estimate;
  } cases[] = {
      {"mid-month", 1996, 3, 20, false, true, 7, 13729},  // 3100 * 31 / 7 = 13728.57
      {"its first day", 1996, 3, 14, false, true, 1, 96100},
      {"its last day", 1996, 4, 13, false, true, 31, 3100},
      {"after its end", 1996, 4, 14, false, false, 0, 0},
      {"before it", 1996, 3, 13, false, false, 0, 0},
      {"a range that ended before today", 1996, 3, 20, true, false, 0, 0},
      {"a range that ends today", 1996, 3, 17, true, true, 4, 24025},
      {"no today", 0, 0, 0, false, false, 0, 0},
  };
  for (const auto& c : cases) {
    tvx::RunAsked asked;
    asked.PeriodStart = 14;
    asked.TodayYear = c.Y;
    asked.TodayMonth = c.M;
    asked.TodayDay = c.D;
    asked.DateToGiven = c.DateTo;
    asked.DateTo = tvx::DateToUnix(1996, 3, 17, 0, 0, 0);
    const tvx::MonthUnderWay under = tvx::UnderWayOf(asked, t.Sums);
    EXPECT_EQ(under.Is, c.Is) << c.About;
    if (!under.Is) continue;
    EXPECT_EQ(under.Days, 31) << c.About;
    EXPECT_EQ(under.DaysGone, c.Gone) << c.About;
    EXPECT_EQ(under.Month.Sums.Cost, 3100) << c.About;
    EXPECT_EQ(under.Estimate, c.Estimate) << c.About;
  }
}

// The budget judges the month under way, its cost and its estimate, else
// the last month with calls.
TEST_F(BillingTest, TheBudgetsVerdict) {
  Tables t({Call(1996, 2, 20, 9, 9000), Call(1996, 3, 14, 9, 1000), Call(1996, 3, 16, 9, 2100)}, 14);
  const struct {
    const char* About;
    int64_t Budget;
    int Day;  // of 1996-03, today
    bool UnderWay;
    int64_t Over, EstimateOver;
  } cases[] = {
      {"under", 20000, 20, true, 3100 - 20000, 13729 - 20000},
      {"only the estimate over", 10000, 20, true, 3100 - 10000, 13729 - 10000},
      {"over", 3000, 20, true, 100, 13729 - 3000},
      {"the last month, none under way", 3000, 31 + 14, false, 100, 0},
  };
  for (const auto& c : cases) {
    tvx::RunAsked asked;
    asked.PeriodStart = 14;
    asked.HaveBudget = true;
    asked.Budget = c.Budget;
    asked.TodayYear = 1996;
    asked.TodayMonth = c.Day > 31 ? 4 : 3;
    asked.TodayDay = c.Day > 31 ? c.Day - 31 : c.Day;
    const tvx::BudgetVerdict verdict = tvx::JudgeBudget(asked, t.Sums);
    EXPECT_TRUE(verdict.Judged) << c.About;
    EXPECT_EQ(verdict.UnderWay, c.UnderWay) << c.About;
    EXPECT_EQ(verdict.Month.Key, "1996-03-14") << c.About;
    EXPECT_EQ(verdict.Over, c.Over) << c.About;
    EXPECT_EQ(verdict.EstimateOver, c.EstimateOver) << c.About;
  }
}

// The most costly days, ties by calls and then by the earlier day; the
// hours of the week by the local times as logged.
TEST_F(BillingTest, TheMostCostlyDaysAndTheHoursOfTheWeek) {
  // 1996-03-11 is a Monday.
  Tables t({Call(1996, 3, 11, 9, 500), Call(1996, 3, 12, 23, 500), Call(1996, 3, 13, 0, 250),
            Call(1996, 3, 13, 0, 250), Call(1996, 3, 10, 9, 500), Call(1996, 3, 17, 23, 900),
            Call(1996, 3, 18, 9, -100)},
           1);
  const std::vector<tvx::TableRow> days = t.Sums.TopDays(4);
  const std::vector<std::pair<std::string, int64_t>> expected = {
      {"1996-03-17", 900}, {"1996-03-13", 500}, {"1996-03-10", 500}, {"1996-03-11", 500}};
  ASSERT_EQ(days.size(), expected.size());
  for (size_t i = 0; i < days.size(); ++i) {
    EXPECT_EQ(days[i].Key, expected[i].first) << i;
    EXPECT_EQ(days[i].Sums.Cost, expected[i].second) << i;
  }
  EXPECT_EQ(t.Sums.TopDays(100).size(), 6u);  // every day with calls
  const auto& week = t.Sums.WeekHours();
  const auto at = [&week](int weekday, int hour) { return week[static_cast<size_t>(weekday * 24 + hour)]; };
  EXPECT_EQ(at(0, 9).Cost, 500 - 100);   // two Mondays at 9
  EXPECT_EQ(at(0, 9).Calls, 2);
  EXPECT_EQ(at(1, 23).Cost, 500);        // Tuesday 23:00
  EXPECT_EQ(at(2, 0).Calls, 2);          // Wednesday 0:00
  EXPECT_EQ(at(6, 9).Cost, 500);         // Sunday 9:00
  EXPECT_EQ(at(6, 23).Cost, 900);
  int64_t calls = 0;
  for (const ExactSums& hour : week) calls += hour.Calls;
  EXPECT_EQ(calls, 7);
}

}  // namespace
