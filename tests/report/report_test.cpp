// The fixed-column cost report: its lines and total line to the column, a
// file replaced whole, and the totals that wrap.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/numbers.h"
#include "platform/startup.h"
#include "report/report.h"
#include "fixture.h"
#include "testutil.h"
#include "written.h"

namespace {

using tvx::CostRecord;
using tvx::CostTree;
using tvxtest::Lines;
using tvxtest::ReadFile;
using tvxtest::RunInChild;
using tvxtest::TempDir;

// The parameters follow the report's columns, with the tag last, while CostRecord holds the cost
// second and the minutes after the address. The braces fill the fields by position, so a change to
// the struct's order must be matched here.
CostRecord Record(tvx::UnixTime t, const char* aka, uint16_t minutes, int32_t cost, int32_t in,
                  int32_t out, uint8_t tag) {
  return CostRecord{t, cost, in, out, tvx::StrToAka(aka), minutes, tag, false};
}

// The report alone, under path.
void WriteReport(const std::string& path, CostTree& tree) {
  tvxtest::SetArgs({});  // a run of its own
  tvx::WriteCostReport(path, tree);
}

class ReportTest : public tvxtest::ModuleTest {
 protected:
  // gtest builds a new fixture object for each test, so no test sees a report left by another.
  TempDir dir;
};

TEST_F(ReportTest, WorkedExampleByteForByte) {
  CostRecord first = Record(tvx::DateToUnix(1994, 3, 21, 9, 15, 2), "2:2454/101.0", 3, 148, 25,
                            7, 3);
  CostRecord second = Record(tvx::DateToUnix(1994, 3, 22, 18, 1, 30), "2:240/5.0", 12, 1234,
                             310, 42, 12);
  CostTree tree;
  // The later call goes in first, so the expected text also shows that the lines come out by time
  // and not in the order of insertion.
  ASSERT_TRUE(tree.Insert(&second));
  ASSERT_TRUE(tree.Insert(&first));
  std::string path = dir / "report.txt";
  WriteReport(path, tree);
  // The total line adds up the two calls: 148 + 1234 = 1382 hundredths, printed as 13.82, with 3 +
  // 12 = 15 minutes, 335 kB in and 49 kB out.
  const std::string expected =
      "Line Date     Time      AKA                  Mins     Cost      InKB     OutKB\r\n"
      "-------------------------------------------------------------------------------\r\n"
      "  3  21.03.94 09:15:02  2:2454/101.0            3     1.48        25         7\r\n"
      " 12  22.03.94 18:01:30  2:240/5.0              12    12.34       310        42\r\n"
      "-------------------------------------------------------------------------------\r\n"
      " Total:      2                                 15    13.82       335        49\r\n"
      "===============================================================================\r\n";
  EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(ReportTest, EmptyTreeGivesFiveLinesAndReplacesALongerFile) {
  std::string path = dir / "report.txt";
  // The old file is far longer than five report lines, so writing over its start without cutting
  // it would leave a tail of "x" and spoil the line count.
  tvxtest::WriteFile(path, std::string(5000, 'x'));
  CostTree tree;
  WriteReport(path, tree);
  auto lines = Lines(ReadFile(path));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], " Total:      0                                  0     0.00         0"
                      "         0");
  EXPECT_EQ(lines[4], std::string(79, '='));
}

TEST_F(ReportTest, LineColumns) {
  tvx::UnixTime t = tvx::DateToUnix(1995, 1, 2, 3, 4, 5);
  // The cases sit on the edges of the columns. Tag 127 is still a number and 128 is already PVT.
  // The long address is cut to 20 characters, but numbers are never cut: 10000 minutes take five
  // places instead of four and push the rest of the line to the right.
  struct Case {
    CostRecord record;
    const char* line;
  } cases[] = {
      {Record(t, "2:240/5", 1, 5, 0, 0, 127),
       "127  02.01.95 03:04:05  2:240/5.0               1     0.05         0         0"},
      {Record(t, "2:240/5", 1, 100, 0, 0, 128),
       "PVT  02.01.95 03:04:05  2:240/5.0               1     1.00         0         0"},
      {Record(t, "65535:65535/65535.65535", 10000, 1000000, 123456789, -1, 255),
       "PVT  02.01.95 03:04:05  65535:65535/65535.65 10000  10000.00  123456789        -1"},
      {Record(t, "1:2/3.4", 2, -105, 1, 1, 0),
       "  0  02.01.95 03:04:05  1:2/3.4                 2    -1.05         1         1"},
  };
  for (const auto& c : cases) EXPECT_EQ(tvxtest::OneLine(c.record, "report"), c.line);
}

// Every line of a long report as the general conversions write its fields:
// times of many kinds (runs of one day, far apart, before 1970) under
// several zones, every field from its usual values to its extremes, and
// more lines than one write of the file holds.
TEST_F(ReportTest, LinesAgreeWithTheFieldTexts) {
  // A fixed seed gives the same records on every run, so a failing line can be found again. It
  // must not be zero, because the shifts and XORs below would then yield zero forever.
  uint32_t seed = 99;
  const auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  // Four of six values stay below 1000 and one is any 32-bit pattern. Case 1 reaches up to
  // 199999989, so it falls on both sides of the eight places that the kB columns have.
  const auto number = [&]() -> int32_t {
    switch (next() % 6) {
      case 0: return static_cast<int32_t>(next());  // any, negative too
      case 1: return static_cast<int32_t>(next() % 100000000u) + 99999990 * (next() % 2);
      default: return static_cast<int32_t>(next() % 1000u);
    }
  };
  // Whole units right-justified in 4 with the sign, "." and two digits.
  const auto amount = [](int32_t cost) {
    // Widened before the sign is turned, since the magnitude of INT32_MIN does not fit in 32 bits.
    // For -105 the magnitude is 105, the units "-1" are padded to "  -1", and the result is "
    // -1.05". The sign is set apart from the units, so -5 keeps it as "  -0.05".
    const int64_t magnitude = cost < 0 ? -int64_t{cost} : cost;
    std::string units = (cost < 0 ? "-" : "") + std::to_string(magnitude / 100);
    if (units.size() < 4) units.insert(0, 4 - units.size(), ' ');
    return units + "." + static_cast<char>('0' + magnitude % 100 / 10) +
           static_cast<char>('0' + magnitude % 10);
  };
  for (const char* zone : {"", "EST05", "CET-01"}) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    std::vector<CostRecord> records;
    tvx::UnixTime t = -200000;
    for (int i = 0; i < 30000; ++i) {
      // Steps are mostly 1 to 300 seconds, now and then up to about eleven days, and once some 22
      // years. Time never runs back, and the comparison below relies on it to find record i at
      // line i + 2.
      t += i == 15000        ? 700000000
           : next() % 100 == 0 ? static_cast<int32_t>(next() % 1000000u)
                               : 1 + static_cast<int32_t>(next() % 300);
      CostRecord r{};
      r.Timestamp = t;
      // One part in seven may take any 16-bit value, which makes some addresses longer than their
      // 20 columns. The point is zero about two times in three.
      r.Aka = tvx::AkaAddress{static_cast<uint16_t>(next() % 7 == 0 ? next() : next() % 5),
                              static_cast<uint16_t>(next() % 7 == 0 ? next() : next() % 3000),
                              static_cast<uint16_t>(next() % 7 == 0 ? next() : next() % 300),
                              static_cast<uint16_t>(next() % 3 == 0 ? next() : 0)};
      r.Minutes = static_cast<uint16_t>(next() % 9 == 0 ? next() : next() % 60);
      r.Cost = number();
      r.KbIn = number();
      r.KbOut = number();
      r.TaskTag = static_cast<uint8_t>(next());
      records.push_back(r);
    }
    CostTree tree;
    // Addresses are taken only now that the vector is complete, because push_back may move its
    // elements while it grows.
    for (CostRecord& r : records) ASSERT_TRUE(tree.Insert(&r));
    const std::string path = dir / "report.txt";
    WriteReport(path, tree);
    const auto lines = Lines(ReadFile(path));
    // The five extra lines are the heading, the rule under it, the rule after the calls, the total
    // and the closing double rule.
    ASSERT_EQ(lines.size(), records.size() + 5);
    for (size_t i = 0; i < records.size(); ++i) {
      const CostRecord& r = records[i];
      // Cut first and then padded, so the address is exactly 20 characters wide whatever its
      // length.
      std::string aka = tvx::AkaToStr(r.Aka).substr(0, 20);
      aka.resize(20, ' ');
      // UnixToDateText reads the zone set above, as the report does, so both sides must be made
      // before TZ changes again. The widths given to NumberToText are minimums, and longer numbers
      // run over.
      const std::string expected =
          (r.TaskTag >= 128 ? std::string("PVT") : tvx::platform::NumberToText(r.TaskTag, 3)) +
          "  " + tvx::UnixToDateText(r.Timestamp) + "  " + aka + " " +
          tvx::platform::NumberToText(r.Minutes, 4) + "  " + amount(r.Cost) + "  " +
          tvx::platform::NumberToText(r.KbIn, 8) + "  " + tvx::platform::NumberToText(r.KbOut, 8);
      // An assertion rather than an expectation, so that one wrong column does not print thousands
      // of failures.
      ASSERT_EQ(lines[i + 2], expected) << "line " << i;
    }
  }
}

TEST_F(ReportTest, TotalsWrapAndCountOnlyTreeRecords) {
  // The minutes add up to 131070, beyond the 16 bits of a single call's field, and must not wrap.
  // The cost does: INT32_MAX + 1 becomes INT32_MIN, printed as -21474836.48.
  CostRecord a = Record(100, "1:1/1", 65535, INT32_MAX, 1, 2, 1);
  CostRecord b = Record(200, "1:1/1", 65535, 1, 3, 4, 1);
  CostRecord same = Record(200, "1:1/1", 65535, 1, 3, 4, 2);  // b again, of another task
  CostTree tree;
  tree.Insert(&a);
  tree.Insert(&b);
  // The tag does not make a call different, so the third record is refused. Had it been counted,
  // the total line would show 3 calls and 196605 minutes.
  EXPECT_FALSE(tree.Insert(&same));
  WriteReport(dir / "r.txt", tree);
  // 2 calls, 131070 minutes, a cost of INT32_MIN hundredths, 4 and 6 kB.
  EXPECT_EQ(Lines(ReadFile(dir / "r.txt"))[5], " Total:      2" + std::string(31, ' ') +
                                                  "131070  -21474836.48         4         6");
}

TEST_F(ReportTest, ReportInAMissingDirectoryStops) {
  CostTree tree;
  // The failed write ends the process with exit code 3, so it runs in a child to let the test
  // program go on and look at the code and the output.
  auto result = RunInChild([&] { WriteReport(dir / "no/such/report.txt", tree); });
  EXPECT_EQ(result.ExitCode, 3);
  auto lines = Lines(result.Output);
  // The message has to be a single line beginning with "! ", with nothing printed before or after
  // it.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 2), "! ");
  EXPECT_NE(lines[0].find("3"), std::string::npos);
}

}  // namespace
