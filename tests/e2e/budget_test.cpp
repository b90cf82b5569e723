// The budget as a cron job checks it: the exit status under it, over it,
// and with only the estimate over, beside the report and alone; the day is
// set from outside, as the tests set it on every host.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/expected.h"
#include "testutil.h"

namespace {

using tvxtest::Dos;
using tvxtest::RunResult;
using tvxtest::RunSpec;

// Runs the program once per row on the same log and compares exit status, the whole of standard
// error, and whether a report was made.
TEST(Budget, ExitsWithFourWhenTheMonthIsOverOrHeadsThere) {
  const tvxtest::TempDir dir;
  // The February call of 90.00 falls in the month before; counted in, it would make 121.00 and put
  // the rows with a budget of 100 over outright.
  tvxtest::WriteFile(dir / "c/tarvex/TARVEX.CFG", Dos({"COSTLOGFILE C:\\NET\\COST$T.LOG"}));
  // 1996-03-14 to 1996-04-13 with the 14th: 31.00 by the 16th.
  tvxtest::WriteFile(dir / "c/net/cost1.log",
                     Dos({"Tarvex CostLog", "20.02.96 10:00:00 2:2454/1 3 9000 1 1 1",
                          "14.03.96 10:00:00 2:2454/1 3 1000 1 1 1",
                          "16.03.96 10:00:00 2:2454/2 3 2100 1 1 1"}));
  // The 14th to the 20th are 7 days, and 31.00 * 31 / 7 = 137.29: over 100, yet under the 200 of
  // the first row.
  const std::string heads =
      "tvxcost: the month 1996-03-14 to 1996-04-13 heads over the budget of 100.00: 31.00 in 7 of "
      "its 31 days comes to 137.29 by its end at that rate\n";
  const struct {
    const char* About;
    std::vector<std::string> Args;
    // On 1996-05-01 the month under way began on 14 April and has no calls, so the last month with
    // calls is judged by its sum alone.
    const char* Today;
    // 4 for a budget passed or headed over, 1 for a refused argument, else 0.
    int Exit;
    std::string Errors;
    bool Report;  // r.txt is made
  } rows[] = {
      {"under", {"--budget=200"}, "1996-03-20", 0, "", false},
      {"only the estimate over", {"--budget=100"}, "1996-03-20", 4, heads, false},
      {"over", {"--budget", "30.99"}, "1996-03-20", 4,
       "tvxcost: the month 1996-03-14 to 1996-04-13 is over the budget of 30.99 by 0.01: 31.00 so "
       "far\n",
       false},
      {"the last month, none under way", {"--budget=30.5"}, "1996-05-01", 4,
       "tvxcost: the last month with calls, 1996-03-14 to 1996-04-13, went over the budget of "
       "30.50 by 0.50: 31.00\n",
       false},
      {"the estimate no longer counts", {"--budget=100"}, "1996-05-01", 0, "", false},
      {"beside the report", {"-Lr.txt", "--budget=100"}, "1996-03-20", 4, heads, true},
      {"the report alone", {"-Lr.txt"}, "1996-03-20", 0, "", true},
      {"a budget that is no amount", {"--budget=1,50"}, "1996-03-20", 1,
       "tvxcost: --budget takes an amount with two decimals at most, as --budget=49.95; \"1,50\" "
       "is none\n",
       false},
      {"a month's day out of range", {"-Lr.txt", "--period-start=29"}, "1996-03-20", 1,
       "tvxcost: --period-start takes a day of the month from 1 to 28, as --period-start=14; "
       "\"29\" is none\n",
       false},
      {"given twice", {"--budget=5", "--budget=6"}, "1996-03-20", 1,
       "tvxcost: --budget is given twice; give one value\n", false},
  };
  for (const auto& row : rows) {
    // The rows share one directory: a report left by an earlier row would fail a later one that
    // expects none.
    std::filesystem::remove(dir / "r.txt");
    RunSpec job;
    job.Args = row.Args;
    job.Args.insert(job.Args.end(), {"-N1", "--quiet", "--period-start=14"});
    // This row brings its own --period-start, so the common one goes; it must stay last in the
    // list above, and the text must match the row's About.
    if (std::string(row.About) == "a month's day out of range") job.Args.pop_back();
    job.Env = {{"TVXCOST_DRIVES", "C=" + dir / "c"}, {"TVX", "C:\\TARVEX"},
               {"TVXTEST_TODAY", row.Today}};
    job.Cwd = dir.Path();
    const RunResult r = tvxtest::Run(job);
    EXPECT_EQ(r.ExitCode, row.Exit) << row.About;
    EXPECT_EQ(r.Errors, row.Errors) << row.About;
    EXPECT_EQ(tvxtest::PathExists(dir / "r.txt"), row.Report) << row.About;
  }
}

}  // namespace
