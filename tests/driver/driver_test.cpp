#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "driver/hostenv.h"
#include "driver/options.h"
#include "driver/report.h"
#include "platform/numbers.h"
#include "platform/startup.h"
#include "testutil.h"

namespace {

using tvx::CostRecord;
using tvx::CostTree;
using tvxtest::Lines;
using tvxtest::ReadFile;
using tvxtest::RunInChild;
using tvxtest::TempDir;

void SetArgs(std::vector<const char*> args) {
  args.insert(args.begin(), "tvxcost");
  tvx::platform::InitPlatform(static_cast<int>(args.size()), args.data());
}

CostRecord Record(tvx::UnixTime t, const char* aka, uint16_t minutes, int32_t cost, int32_t in,
                  int32_t out, uint8_t tag) {
  return CostRecord{t, cost, in, out, tvx::StrToAka(aka), minutes, tag};
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("TZ");
    SetArgs({});
    tvx::ResetTotals();
  }
  TempDir dir;
};

TEST_F(ReportTest, WorkedExampleByteForByte) {
  CostRecord first = Record(tvx::DateToUnix(1994, 3, 21, 9, 15, 2), "2:2454/101.0", 3, 148, 25,
                            7, 3);
  CostRecord second = Record(tvx::DateToUnix(1994, 3, 22, 18, 1, 30), "2:240/5.0", 12, 1234,
                             310, 42, 12);
  CostTree tree;
  ASSERT_TRUE(tree.Insert(&second));
  ASSERT_TRUE(tree.Insert(&first));
  std::string path = dir / "report.txt";
  tvx::WriteCostReport(path, tree);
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
  tvxtest::WriteFile(path, std::string(5000, 'x'));
  CostTree tree;
  tvx::WriteCostReport(path, tree);
  auto lines = Lines(ReadFile(path));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], " Total:      0                                  0     0.00         0"
                      "         0");
  EXPECT_EQ(lines[4], std::string(79, '='));
}

TEST_F(ReportTest, LineColumns) {
  tvx::UnixTime t = tvx::DateToUnix(1995, 1, 2, 3, 4, 5);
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
  for (const auto& c : cases) EXPECT_EQ(tvx::ReportLineText(c.record), c.line);
}

// Every line of a long report as the general conversions write its fields:
// times of many kinds (runs of one day, far apart, before 1970) under
// several zones, every field from its usual values to its extremes, and
// more lines than one write of the file holds.
TEST_F(ReportTest, LinesAgreeWithTheFieldTexts) {
  uint32_t seed = 99;
  const auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  const auto number = [&]() -> int32_t {
    switch (next() % 6) {
      case 0: return static_cast<int32_t>(next());  // any, negative too
      case 1: return static_cast<int32_t>(next() % 100000000u) + 99999990 * (next() % 2);
      default: return static_cast<int32_t>(next() % 1000u);
    }
  };
  // Whole units right-justified in 4 with the sign, "." and two digits.
  const auto amount = [](int32_t cost) {
    const int64_t magnitude = cost < 0 ? -int64_t{cost} : cost;
    std::string units = (cost < 0 ? "-" : "") + std::to_string(magnitude / 100);
    if (units.size() < 4) units.insert(0, 4 - units.size(), ' ');
    return units + "." + static_cast<char>('0' + magnitude % 100 / 10) +
           static_cast<char>('0' + magnitude % 10);
  };
  for (const char* zone : {"", "EST05", "CET-01"}) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    tvx::ResetTotals();
    std::vector<CostRecord> records;
    tvx::UnixTime t = -200000;
    for (int i = 0; i < 30000; ++i) {
      t += i == 15000        ? 700000000
           : next() % 100 == 0 ? static_cast<int32_t>(next() % 1000000u)
                               : 1 + static_cast<int32_t>(next() % 300);
      CostRecord r{};
      r.Timestamp = t;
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
    for (CostRecord& r : records) ASSERT_TRUE(tree.Insert(&r));
    const std::string path = dir / "report.txt";
    tvx::WriteCostReport(path, tree);
    const auto lines = Lines(ReadFile(path));
    ASSERT_EQ(lines.size(), records.size() + 5);
    for (size_t i = 0; i < records.size(); ++i) {
      const CostRecord& r = records[i];
      std::string aka = tvx::AkaToStr(r.Aka).substr(0, 20);
      aka.resize(20, ' ');
      const std::string expected =
          (r.TaskTag >= 128 ? std::string("PVT") : tvx::platform::NumberToText(r.TaskTag, 3)) +
          "  " + tvx::UnixToDateText(r.Timestamp) + "  " + aka + " " +
          tvx::platform::NumberToText(r.Minutes, 4) + "  " + amount(r.Cost) + "  " +
          tvx::platform::NumberToText(r.KbIn, 8) + "  " + tvx::platform::NumberToText(r.KbOut, 8);
      ASSERT_EQ(lines[i + 2], expected) << "line " << i;
    }
  }
  unsetenv("TZ");
}

TEST_F(ReportTest, TotalsWrapAndCountOnlyTreeRecords) {
  CostRecord a = Record(100, "1:1/1", 65535, INT32_MAX, 1, 2, 1);
  CostRecord b = Record(200, "1:1/1", 65535, 1, 3, 4, 1);
  CostRecord same = Record(200, "1:1/2", 7, 7, 7, 7, 2);
  CostTree tree;
  tree.Insert(&a);
  tree.Insert(&b);
  EXPECT_FALSE(tree.Insert(&same));
  tvx::WriteCostReport(dir / "r.txt", tree);
  const tvx::ReportTotals& totals = tvx::Totals();
  EXPECT_EQ(totals.Calls, 2);
  EXPECT_EQ(totals.Minutes, 131070);
  EXPECT_EQ(totals.Cost, INT32_MIN);
  EXPECT_EQ(totals.KbIn, 4);
  EXPECT_EQ(totals.KbOut, 6);
}

TEST_F(ReportTest, ReportInAMissingDirectoryStops) {
  CostTree tree;
  auto result = RunInChild([&] { tvx::WriteCostReport(dir / "no/such/report.txt", tree); });
  EXPECT_EQ(result.ExitCode, 3);
  auto lines = Lines(result.Output);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 2), "! ");
  EXPECT_NE(lines[0].find("3"), std::string::npos);
}

TEST(HelpScreen, ThirteenLinesWithTheirColumns) {
  auto result = RunInChild([] { tvx::WriteHelpScreen(); });
  auto lines = Lines(result.Output);
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], "Command Line Parameters");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2],
            "eg. TVXCOST [<TARVEX.CFG>] {-N<Task>|-SALL|-P<Log>} -L<OutLog> [-A<Akas>] [-?]");
  EXPECT_EQ(lines[4], "-N<task>    or %TASK% will used");
  EXPECT_EQ(lines[4].find("or"), 12u);
  for (int i = 5; i <= 11; ++i) {
    EXPECT_EQ(lines[i].find_first_not_of(' ', lines[i].find(' ')), 24u) << lines[i];
  }
  EXPECT_EQ(lines[11], "-CHNO                   Do not change 0 minutes to 1 minutes");
  EXPECT_EQ(lines[12], "");
}

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("TZ");
    unsetenv("TASK");
  }
  void TearDown() override { unsetenv("TASK"); }
};

TEST_F(OptionsTest, HelpEndsTheRunWithCodeOne) {
  const std::vector<std::vector<const char*>> helpCases = {
      {}, {"-L"}, {"-Lreport.txt", "-?"}, {"/?", "-lx"}, {"-A2:240/5"}};
  for (const auto& args : helpCases) {
    auto result = RunInChild([&] {
      SetArgs(args);
      tvx::RunOptions options;
      tvx::ReadStartOptions(options);
    });
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(Lines(result.Output).size(), 13u);
  }
}

TEST_F(OptionsTest, ValuesByPrefixInAnyPosition) {
  SetArgs({"-a2:240/5;2:241", "-lMy.Txt", "-A9:9/9", "-DEBUGGING", "-chno", "-DF15.03.94",
           "-SALLX", "-Pp"});
  tvx::RunOptions options;
  tvx::ReadStartOptions(options);
  tvx::ReadScanOptions(options);
  EXPECT_TRUE(options.Debug);
  EXPECT_EQ(options.OutLogName, "My.Txt");
  EXPECT_EQ(options.AkaList, "2:240/5;2:241");
  EXPECT_FALSE(options.AllAkas);
  EXPECT_FALSE(options.ChangeZeroMinutes);
  EXPECT_EQ(options.DateFrom, tvx::DateToUnix(1994, 3, 15, 0, 0, 0));
  EXPECT_EQ(options.DateTo, tvx::DateToUnix(2037, 12, 31, 0, 0, 0));
  EXPECT_EQ(options.Task, 1);
  EXPECT_TRUE(options.ScanAll);
  EXPECT_EQ(options.PrivateLogName, "p");
}

TEST_F(OptionsTest, DefaultsAndTheLongNameCut) {
  std::string longName = "-L" + std::string(100, 'n');
  SetArgs({longName.c_str(), "/debug"});
  tvx::RunOptions options;
  tvx::ReadStartOptions(options);
  tvx::ReadScanOptions(options);
  EXPECT_EQ(options.OutLogName, std::string(79, 'n'));
  EXPECT_TRUE(options.Debug);
  EXPECT_TRUE(options.AllAkas);
  EXPECT_TRUE(options.ChangeZeroMinutes);
  EXPECT_EQ(options.DateFrom, 0);
  EXPECT_EQ(options.DateTo, 2145830400);  // the start of 31.12.2037
  EXPECT_FALSE(options.ScanAll);
  EXPECT_EQ(options.PrivateLogName, "");
}

TEST_F(OptionsTest, TaskFromEnvironmentThenOption) {
  struct Case {
    const char* task;  // nullptr: unset
    const char* option;
    int expected;
  } cases[] = {
      {nullptr, nullptr, 1}, {"  12", nullptr, 12}, {"12 ", nullptr, 1}, {"$1f", nullptr, 31},
      {"0", nullptr, 1},     {"251", nullptr, 250}, {"300", nullptr, 250}, {"-4", nullptr, 1},
      {"5", "-N7", 7},       {"5", "-Nx", 1},       {"5", "-N", 5},
  };
  for (const auto& c : cases) {
    if (c.task) {
      setenv("TASK", c.task, 1);
    } else {
      unsetenv("TASK");
    }
    std::vector<const char*> args = {"-Lr"};
    if (c.option) args.push_back(c.option);
    SetArgs(args);
    tvx::RunOptions options;
    tvx::ReadStartOptions(options);
    EXPECT_EQ(options.Task, c.expected) << (c.task ? c.task : "-") << " " << (c.option ? c.option : "");
  }
}

TEST(HostText, DosAnswers) {
  auto dos = [](uint8_t major, uint8_t minor) {
    return tvx::DosAnswers{true, 0, 0, major, minor, 0, 0, 0, 0};
  };
  auto drdos = [](uint8_t al, uint8_t ah) {
    return tvx::DosAnswers{false, al, ah, 6, 0, 0, 0, 0, 0};
  };
  auto with4dos = [](tvx::DosAnswers a, uint16_t ax, uint8_t bl, uint8_t bh, uint8_t dl) {
    a.FourDosAX = ax;
    a.FourDosBL = bl;
    a.FourDosBH = bh;
    a.FourDosDL = dl;
    return a;
  };
  struct Case {
    tvx::DosAnswers answers;
    const char* text;
  } cases[] = {
      {dos(6, 22), "DOS 6.22"},
      {dos(5, 0), "DOS 5.0"},
      {dos(3, 30), "DOS 3.30"},
      {drdos(0x63, 0x10), "DR-DOS 3.41"},
      {drdos(0x64, 0x10), "DR-DOS 3.42"},
      {drdos(0x65, 0x10), "DR-DOS 5.00"},
      {drdos(0x66, 0x10), "DR-DOS "},
      {drdos(0x66, 0x00), "DR-DOS .mU"},
      {drdos(0x67, 0x10), "DR-DOS 6.00"},
      {drdos(0x67, 0x11), "DR-DOS 6.00.mU"},
      {drdos(0x71, 0x10), "DR-DOS 6.0 Mar'93"},
      {drdos(0x72, 0x10), "Novell DOS 7.0"},
      {drdos(0x72, 0x14), "Novell DOS 7.0.mU"},
      {drdos(0x60, 0x10), "DR-DOS "},
      {drdos(0x73, 0x00), "DR-DOS .mU"},
      {with4dos(dos(6, 22), 0x44DD, 5, 52, 0), "DOS 6.22 + 4DOS 5.52"},
      {with4dos(dos(6, 22), 0x44DD, 5, 52, 1), "DOS 6.22 + 4DOS 5.52 (1)"},
      {with4dos(dos(6, 22), 0x44DC, 5, 52, 1), "DOS 6.22"},
      {with4dos(drdos(0x71, 0x00), 0x44DD, 255, 255, 255),
       "DR-DOS 6.0 Mar'93.mU + 4DOS 255.255 (255"},
  };
  for (const auto& c : cases) EXPECT_EQ(tvx::HostTextFromDos(c.answers), c.text);
}

TEST(HostText, ThisHostNamesItself) {
  std::string text = tvx::HostEnvironmentText();
  EXPECT_FALSE(text.empty());
  EXPECT_LE(text.size(), 40u);
}

}  // namespace
