// The outputs beyond the report: the texts of one call (the local time
// with its four-digit year, before 1970 too, the amounts, the task), and
// the tables, their top nodes and rest, the same at every thread count.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/startup.h"
#include "platform/testing.h"
#include "fixture.h"
#include "report/calltext.h"
#include "report/outputs.h"
#include "written.h"

namespace {

using tvx::CostRecord;
using tvx::ExactSums;

CostRecord Record(tvx::UnixTime t, const char* aka, uint16_t minutes, int32_t cost, uint8_t tag) {
  return CostRecord{t, cost, 7, 3, tvx::StrToAka(aka), minutes, tag, false};
}

class OutputsTest : public tvxtest::ModuleTest {};

std::string CsvRowText(const CostRecord& call) { return tvxtest::OneLine(call, "csv"); }
std::string JsonCallText(const CostRecord& call) { return tvxtest::OneLine(call, "json"); }

TEST_F(OutputsTest, AmountsAreDecimalsWithTwoPlacesAndTheirSign) {
  const struct {
    int64_t Hundredths;
    const char* Text;
  } cases[] = {{0, "0.00"},         {5, "0.05"},           {-5, "-0.05"},
               {100, "1.00"},       {-105, "-1.05"},       {123456, "1234.56"},
               {INT32_MIN, "-21474836.48"}, {INT64_MAX, "92233720368547758.07"},
               {INT64_MIN, "-92233720368547758.08"}};
  for (const auto& c : cases) EXPECT_EQ(tvx::DecimalAmount(c.Hundredths), c.Text) << c.Hundredths;
}

TEST_F(OutputsTest, TimesAreLocalWithTheirFourDigitYear) {
  // 21.03.94 09:15:02 at the offset of TZ, shown as the log wrote it.
  setenv("TZ", "CET-1", 1);
  const tvx::UnixTime t = tvx::DateToUnix(1994, 3, 21, 9, 15, 2);
  EXPECT_EQ(CsvRowText(Record(t, "2:2454/101.0", 3, 148, 3)),
            "1994-03-21T09:15:02,3,2:2454/101.0,3,1.48,7,3,0,");
  EXPECT_EQ(JsonCallText(Record(t, "2:2454/101.0", 3, -148, 255)),
            "{\"time\":\"1994-03-21T09:15:02\",\"task\":\"PVT\",\"address\":\"2:2454/101.0\","
            "\"minutes\":3,\"cost\":-1.48,\"cents\":-148,\"kb_in\":7,\"kb_out\":3,\"date_checked\":false}");
  // 2000 to 2037 keep their century, which the report's two digits drop.
  EXPECT_EQ(CsvRowText(Record(tvx::DateToUnix(2037, 12, 31, 23, 59, 59), "1:1/1", 1, 0, 12)),
            "2037-12-31T23:59:59,12,1:1/1.0,1,0.00,7,3,0,");
}

TEST_F(OutputsTest, TimesBeforeTheCalendarStartRunBackwards) {
  // A misread date can lie before 1970: the calendar runs on backwards, so
  // that the text is a real date and time still.
  const struct {
    tvx::UnixTime T;
    const char* Text;
  } cases[] = {{-1, "1969-12-31T23:59:59"},
               {-86400, "1969-12-31T00:00:00"},
               {-86401, "1969-12-30T23:59:59"},
               {INT32_MIN, "1901-12-13T20:45:52"},
               {0, "1970-01-01T00:00:00"},
               {INT32_MAX, "2038-01-19T03:14:07"}};
  for (const auto& c : cases) {
    const std::string row = CsvRowText(Record(c.T, "1:1/1", 1, 0, 1));
    EXPECT_EQ(row.substr(0, 19), c.Text) << c.T;
  }
  // One writer over many times: the day it keeps is never taken for another.
  tvx::report::IsoTimeWriter writer;
  char out[32];
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(out, tvx::report::PutIsoTime(writer, c.T, out)), c.Text) << c.T;
  }
}

// A text field that a spreadsheet would read as a formula gets an
// apostrophe before it; every other text, and the numbers, times and
// addresses of a row, are written as they are. A name's control bytes are
// shown as the console shows them.
TEST_F(OutputsTest, CsvTextsThatReadAsFormulasAreGuarded) {
  const struct {
    const char* Text;
    const char* Field;
  } cases[] = {
      {"=1+1", "'=1+1"},
      {"+49 30 123", "'+49 30 123"},
      {"-Point", "'-Point"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tTab", "'\tTab"},
      {"\rReturn", "\"'\rReturn\""},
      {"=HYPERLINK(\"http://x/?\"&A1;\"click\")", "\"'=HYPERLINK(\"\"http://x/?\"\"&A1;\"\"click\"\")\""},
      {"a=b", "a=b"},
      {"Net 1, Hub", "\"Net 1, Hub\""},
      {"", ""},
  };
  for (const auto& c : cases) {
    char out[256];
    EXPECT_EQ(std::string(out, tvx::report::PutCsvText(out, c.Text)), c.Field) << c.Text;
  }
  EXPECT_EQ(tvx::report::CsvSystemField("\x1b[2J=x\x07"), "\xE2\x86\x90[2J=x\xE2\x80\xA2");
  EXPECT_EQ(tvx::report::CsvSystemField("=x"), "'=x");
  // A negative cost is a number still.
  EXPECT_EQ(CsvRowText(Record(0, "1:1/1", 1, -105, 1)), "1970-01-01T00:00:00,1,1:1/1.0,1,-1.05,7,3,0,");
}

TEST_F(OutputsTest, TablesAddUpAndShowTheTwentyMostCostlyNodes) {
  std::vector<CostRecord> records;
  // 30 nodes of two nets, node n costing n * 10 in each of its two calls;
  // one refund month.
  for (int n = 1; n <= 30; ++n) {
    const std::string aka = (n % 2 == 0 ? "2:240/" : "1:3614/") + std::to_string(n);
    records.push_back(Record(tvx::DateToUnix(1999, 12, 31, 12, 0, n), aka.c_str(), 1, n * 10, 2));
    records.push_back(Record(tvx::DateToUnix(2000, 2, 1, 0, 0, n), aka.c_str(), 2, n * 10, 255));
  }
  records.push_back(Record(tvx::DateToUnix(2000, 5, 5, 5, 5, 5), "1:3614/1", 0, -5000, 2));
  std::vector<const CostRecord*> calls;
  for (const CostRecord& r : records) calls.push_back(&r);

  for (const int threads : {1, 2, 8}) {
    tvx::platform::SetThreadCount(threads);
    tvx::CallTables tables;
    tables.Add(tvx::CallBatch(calls.data(), 20));
    tables.Add(tvx::CallBatch(calls.data() + 20, calls.size() - 20));
    const ExactSums& total = tables.Totals();
    EXPECT_EQ(total.Calls, 61);
    EXPECT_EQ(total.Minutes, 90);
    EXPECT_EQ(total.Cost, 2 * 4650 - 5000);
    // The span of the calls, whichever batch and part held its ends.
    EXPECT_EQ(tables.FirstCall(), tvx::DateToUnix(1999, 12, 31, 12, 0, 1));
    EXPECT_EQ(tables.LastCall(), tvx::DateToUnix(2000, 5, 5, 5, 5, 5));
    const auto months = tables.ByMonth();
    ASSERT_EQ(months.size(), 3u);
    EXPECT_EQ(months[0].Key, "1999-12");
    EXPECT_EQ(months[2].Key, "2000-05");
    EXPECT_EQ(months[2].Sums.Cost, -5000);
    // From the first month to the last, every month between.
    const auto span = tables.MonthSpan();
    ASSERT_EQ(span.size(), 6u);
    EXPECT_EQ(span[1].Key, "2000-01");
    EXPECT_EQ(span[1].Sums.Calls, 0);
    const auto years = tables.ByYear();
    ASSERT_EQ(years.size(), 2u);
    EXPECT_EQ(years[1].Key, "2000");
    const auto nets = tables.ByNet();
    ASSERT_EQ(nets.size(), 2u);
    EXPECT_EQ(nets[0].Key, "1:3614");
    EXPECT_EQ(nets[1].Key, "2:240");
    ExactSums rest;
    int64_t restNodes = 0;
    const auto nodes = tables.ByNode(rest, restNodes);
    ASSERT_EQ(nodes.size(), 20u);
    EXPECT_EQ(nodes[0].Key, "2:240/30");
    EXPECT_EQ(nodes[19].Key, "1:3614/11");
    EXPECT_EQ(restNodes, 10);
    // The refund puts node 1 last among the rest; the rest add up.
    ExactSums added = rest;
    for (const auto& row : nodes) added.Add(row.Sums);
    EXPECT_EQ(added.Cost, total.Cost);
    EXPECT_EQ(added.Calls, total.Calls);
    const auto tasks = tables.ByTask();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].Key, "2");
    EXPECT_EQ(tasks[1].Key, "PVT");
    EXPECT_EQ(tasks[1].Sums.Calls, 30);
  }
}

// Each month's most costly nodes, for the page's chart: the same at every
// thread count, in the order of the table by node, points with their node.
TEST_F(OutputsTest, MonthsNameTheirMostCostlyNodes) {
  std::vector<CostRecord> records;
  // Five nodes in January, node n costing n * 10 (node 5 also as a point);
  // one in February.
  for (int n = 1; n <= 5; ++n) {
    const std::string aka = "2:240/" + std::to_string(n);
    records.push_back(Record(tvx::DateToUnix(2001, 1, n, 0, 0, 0), aka.c_str(), 1, n * 10, 1));
  }
  records.push_back(Record(tvx::DateToUnix(2001, 1, 20, 0, 0, 0), "2:240/1.7", 1, 100, 1));
  records.push_back(Record(tvx::DateToUnix(2001, 2, 1, 0, 0, 0), "1:1/1", 1, 7, 1));
  std::vector<const CostRecord*> calls;
  for (const CostRecord& r : records) calls.push_back(&r);
  for (const int threads : {1, 2, 8}) {
    tvx::platform::SetThreadCount(threads);
    tvx::CallTables tables;
    tables.GatherMonthNodes(3);
    // More calls than one thread gathers alone, in time order as the walk
    // hands them.
    std::vector<const CostRecord*> many;
    for (const CostRecord* call : calls) many.insert(many.end(), 2000, call);
    tables.Add(tvx::CallBatch(many.data(), many.size()));
    const auto top = tables.TopNodesByMonth();
    ASSERT_EQ(top.size(), 2u);
    const auto& january = top.at("2001-01");
    ASSERT_EQ(january.size(), 3u);
    EXPECT_EQ(january[0].Key, "2:240/1");  // 10 and the point's 100
    EXPECT_EQ(january[0].Sums.Cost, 2000 * 110);
    EXPECT_EQ(january[1].Key, "2:240/5");
    EXPECT_EQ(january[2].Key, "2:240/4");
    ASSERT_EQ(top.at("2001-02").size(), 1u);
    EXPECT_EQ(top.at("2001-02")[0].Key, "1:1/1");
  }
}

TEST_F(OutputsTest, ExactTotalsWhereTheReportsWrap) {
  // 40,000 calls of 100,000.00 each: far beyond 2^31 hundredths.
  const CostRecord big = Record(tvx::DateToUnix(2001, 1, 1, 0, 0, 0), "2:2454/1", 60, 10000000, 1);
  std::vector<const CostRecord*> calls(40000, &big);
  tvx::CallTables tables;
  tables.Add(tvx::CallBatch(calls.data(), calls.size()));
  EXPECT_EQ(tables.Totals().Cost, int64_t{400000000000});
  EXPECT_EQ(tvx::DecimalAmount(tables.Totals().Cost), "4000000000.00");
}

// The summary's lines fit 79 columns: a text goes on at its blanks, a line
// may be full to the last column, and a word longer than a line is cut.
TEST_F(OutputsTest, WrappedLinesFitTheirWidth) {
  const struct {
    const char* Text;
    size_t Width;
    std::vector<std::string> Lines;
  } cases[] = {
      {"", 10, {""}},
      {"one two", 10, {"one two"}},
      {"one two three", 7, {"one two", "  three"}},    // the first line full
      {"one two three", 8, {"one two", "  three"}},
      {"abcdefghijkl", 5, {"abcde", "  fgh", "  ijk", "  l"}},  // a word longer than a line
      {"ab abcdefghij", 5, {"ab", "  abc", "  def", "  ghi", "  j"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tvx::WrappedLines(c.Text, c.Width, 2), c.Lines) << c.Text;
    for (const std::string& line : tvx::WrappedLines(c.Text, c.Width, 2)) {
      EXPECT_LE(line.size(), c.Width) << c.Text;
    }
  }
}

// A host path that is no UTF-8 is written as a file: URI writes it, so that
// it names its file still.
TEST_F(OutputsTest, HostPathsThatAreNoUtf8AreEscaped) {
  const struct {
    std::string Path;
    const char* Text;
  } cases[] = {
      {"/srv/fido/cost3.log", "/srv/fido/cost3.log"},
      {"/srv/100%/x", "/srv/100%/x"},                        // valid UTF-8 stays as it is
      {"/srv/f\xC3\xBC" "r/x", "/srv/f\xC3\xBC" "r/x"},        // so does a UTF-8 letter
      {"/srv/f\xFCr/100%", "/srv/f%FCr/100%25"},            // Latin-1: the byte and the "%"
      {"/a\xC3\xBC\xC3", "/a\xC3\xBC%C3"},                    // a character cut short
      {"/\xC0\xAF", "/%C0%AF"},                              // an overlong form
      {"/\xED\xA0\x80", "/%ED%A0%80"},                       // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(tvx::HostPathText(c.Path), c.Text) << c.Path;
}

}  // namespace
