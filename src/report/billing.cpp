// The month under way, its estimate and the budget's verdict: what an
// operator holds against the phone bill.
#include <memory>
#include <string>

#include "platform/console.h"
#include "report/calltext.h"
#include "report/outputs.h"
#include "support/numbers.h"

namespace tvx {

namespace {

// The exit status of a run whose month is over the budget, or heads there.
constexpr int kExitOverBudget = 4;

// a * b / c, rounded to the nearest, a half away from zero.
int64_t ScaledRounded(int64_t a, int64_t b, int64_t c) {
  // The product is formed before the division, so a * b must fit into 64 bits; c must be positive.
  const int64_t product = a * b;
  const int64_t quotient = product / c;
  const int64_t rest = product % c;
  // C++ division cuts towards zero, so the rest has the product's sign and its size is compared.
  // For 5 * 1 / 2 the quotient is 2 and the rest 1, which gives 3; for -5 the result is -3.
  if (2 * (rest < 0 ? -rest : rest) >= c) return quotient + (product < 0 ? -1 : 1);
  return quotient;
}

}  // namespace

MonthUnderWay UnderWayOf(const RunAsked& asked, const CallTables& tables) {
  MonthUnderWay under;
  const std::vector<CallTables::Period> months = tables.Periods();
  // A TodayYear of 0 means that the day is not known, and then no month counts as under way.
  if (months.empty() || asked.TodayYear == 0) return under;
  const int64_t today = report::DayOf(asked.TodayYear, asked.TodayMonth, asked.TodayDay);
  const CallTables::Period& last = months.back();
  // Only the last period is looked at, with both its ends included. If today lies outside it,
  // there is nothing to project.
  if (today < last.FirstDay || today > last.LastDay) return under;
  // A range that ends before today asks about what was, not what comes.
  if (asked.DateToGiven) {
    const report::LocalTime end = report::LocalTimeOf(TimeZoneOffset(), asked.DateTo);
    // A range that ends today still counts as under way; one that ended yesterday does not.
    if (report::DayOf(end.Year, end.Month, end.Day) < today) return under;
  }
  under.Is = true;
  under.Month = last;
  under.Days = last.LastDay - last.FirstDay + 1;
  // Today counts as a whole day, so DaysGone is at least 1 and can serve as the divisor below.
  under.DaysGone = today - last.FirstDay + 1;
  // With a cost of 1000 after 7 of 31 days, 31000 / 7 is 4428 with a rest of 4, rounded up to
  // 4429.
  under.Estimate = ScaledRounded(last.Sums.Cost, under.Days, under.DaysGone);
  return under;
}

BudgetVerdict JudgeBudget(const RunAsked& asked, const CallTables& tables) {
  BudgetVerdict verdict;
  const std::vector<CallTables::Period> months = tables.Periods();
  // Without a budget or without months Judged keeps its default, and BudgetFormat takes that as
  // nothing to say.
  if (!asked.HaveBudget || months.empty()) return verdict;
  const MonthUnderWay under = UnderWayOf(asked, tables);
  verdict.Judged = true;
  verdict.UnderWay = under.Is;
  verdict.Month = months.back();
  // The difference is signed: a negative value is what is left, and a cost equal to the budget is
  // not over. A month that has already ended is judged too.
  verdict.Over = verdict.Month.Sums.Cost - asked.Budget;
  if (under.Is) verdict.EstimateOver = under.Estimate - asked.Budget;
  return verdict;
}

std::string SpanText(const CallTables::Period& month) {
  return report::DayText(month.FirstDay) + " to " + report::DayText(month.LastDay);
}

std::string AgainstBudget(int64_t budget, int64_t cost) {
  // Amounts passed to DecimalAmount are never negative here as the larger is always put first;
  // spending exactly the budget reads as "left" with zero.
  return cost > budget ? "over " + DecimalAmount(cost - budget) : "left " + DecimalAmount(budget - cost);
}

std::string MonthNote(const RunAsked& asked, const CallTables::Period& month) {
  // The span is given only where months begin on another day than the first. With a start of 1 and
  // no budget the note stays empty.
  std::string note = asked.PeriodStart != 1 ? SpanText(month) : std::string();
  if (asked.HaveBudget) {
    note += (note.empty() ? "" : "; ") + std::string("budget ") + DecimalAmount(asked.Budget) +
            ", " + AgainstBudget(asked.Budget, month.Sums.Cost);
  }
  return note;
}

std::string UnderWayText(const RunAsked& asked, const CallTables& tables) {
  const MonthUnderWay under = UnderWayOf(asked, tables);
  if (!under.Is) return std::string();
  std::string text = "The month under way, " + SpanText(under.Month) + ": " +
                     DecimalAmount(under.Month.Sums.Cost) + " in " + IntegerText(under.DaysGone) +
                     " of its " + IntegerText(under.Days) + " days, " +
                     DecimalAmount(under.Estimate) + " by its end at that rate";
  // The budget is held against the estimate here, while MonthNote holds it against the cost so
  // far.
  if (asked.HaveBudget) {
    text += " (budget " + DecimalAmount(asked.Budget) + ": " +
            AgainstBudget(asked.Budget, under.Estimate) + " at that rate)";
  }
  return text + ".";
}

std::string HourText(int hour) {
  const auto two = [](int h) { return std::string(h < 10 ? "0" : "") + IntToStr(h); };
  // The end is not wrapped at midnight: hour 23 gives "23:00-24:00".
  return two(hour) + ":00-" + two(hour + 1) + ":00";
}

OutputFormat BudgetFormat() {
  struct Verdict {
    int Status = 0;
    std::string Words;
  };
  // Both callbacks outlive this function and share this one object: After fills it and Ending
  // reads it. Ending must therefore run last, or it returns 0.
  const auto verdict = std::make_shared<Verdict>();
  OutputFormat format;
  // After dereferences the tables without a test, so this request for them has to stay.
  format.Needs = TablesNeeded::kTables;
  format.WritesNoFile = true;
  format.After = [verdict](OutputSink&, const RunFacts& facts, const CallTables* tables) {
    const BudgetVerdict judged = JudgeBudget(facts.Asked, *tables);
    if (!judged.Judged) return;
    const std::string budget = DecimalAmount(facts.Asked.Budget);
    const std::string cost = DecimalAmount(judged.Month.Sums.Cost);
    const std::string span = SpanText(judged.Month);
    // A month already over comes before one that only heads there. With a budget of 4000, a cost
    // of 1000 and an estimate of 4429, Over is -3000 and EstimateOver 429, so the second branch
    // speaks.
    if (judged.UnderWay && judged.Over > 0) {
      verdict->Words = "the month " + span + " is over the budget of " + budget + " by " +
                       DecimalAmount(judged.Over) + ": " + cost + " so far";
    } else if (judged.UnderWay && judged.EstimateOver > 0) {
      const MonthUnderWay under = UnderWayOf(facts.Asked, *tables);
      verdict->Words = "the month " + span + " heads over the budget of " + budget + ": " + cost +
                       " in " + IntegerText(under.DaysGone) + " of its " +
                       IntegerText(under.Days) + " days comes to " +
                       DecimalAmount(under.Estimate) + " by its end at that rate";
    } else if (!judged.UnderWay && judged.Over > 0) {
      verdict->Words = "the last month with calls, " + span + ", went over the budget of " +
                       budget + " by " + DecimalAmount(judged.Over) + ": " + cost;
    }
    // The words decide the status: a month within its budget leaves them empty, and the run keeps
    // its status of 0.
    if (!verdict->Words.empty()) verdict->Status = kExitOverBudget;
  };
  format.Ending = [verdict] {
    if (verdict->Status != 0) platform::Note(verdict->Words);
    return verdict->Status;
  };
  return format;
}

}  // namespace tvx
