/*
 * Checks how the command line becomes run options, what the help screen prints and how the host
 * system is named. Arguments are process-wide state, so they are installed before the parser runs.
 * Cases that end the process or print run in a child, whose exit code and output are then
 * compared. The naming checks feed made-up DOS answers to a pure text function, and only the last
 * one asks the real host.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "driver/hostenv.h"
#include "driver/options.h"
#include "platform/numbers.h"
#include "platform/startup.h"
#include "fixture.h"
#include "testutil.h"

namespace {

using tvxtest::Lines;
using tvxtest::ReadFile;
using tvxtest::RunInChild;
using tvxtest::TempDir;

using tvxtest::SetArgs;

// The options of a command line as the run takes them after the banner.
tvx::RunOptions Read(const std::vector<std::string>& args) {
  // ReadCommandLine takes no arguments and reads what is installed here, so this must come first.
  SetArgs(args);
  tvx::RunOptions options = tvx::ReadCommandLine();
  tvx::TakeStartOptions(options);
  return options;
}

TEST(HelpScreen, ThirteenLinesWithTheirColumns) {
  auto result = RunInChild([] { tvx::WriteHelpScreen(); });
  auto lines = Lines(result.Output);
  // An assert, not an expect: the indexes up to 12 below would run past a shorter list.
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], "Command Line Parameters");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2],
            "eg. TVXCOST [<TARVEX.CFG>] {-N<Task>|-SALL|-P<Log>} -L<OutLog> [-A<Akas>] [-?]");
  EXPECT_EQ(lines[4], "-N<task>    or %TASK% will used");
  EXPECT_EQ(lines[4].find("or"), 12u);
  // The search starts at the first blank, so it skips the option and finds where its text begins.
  // "-CHNO" is 5 characters, then 19 blanks lead to column 24.
  for (int i = 5; i <= 11; ++i) {
    EXPECT_EQ(lines[i].find_first_not_of(' ', lines[i].find(' ')), 24u) << lines[i];
  }
  EXPECT_EQ(lines[11], "-CHNO                   Do not change 0 minutes to 1 minutes");
  EXPECT_EQ(lines[12], "");
}

// Clears TASK before and after each test, so neither the caller's shell nor an earlier test can
// change the default task.
class OptionsTest : public tvxtest::ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    unsetenv("TASK");
  }
  void TearDown() override {
    unsetenv("TASK");
    ModuleTest::TearDown();
  }
};

// Help comes up when no output log is named, even if other options are given, and when it is asked
// for beside a valid -L. It ends the process, hence the child.
TEST_F(OptionsTest, HelpEndsTheRunWithCodeOne) {
  const std::vector<std::vector<std::string>> helpCases = {
      {}, {"-L"}, {"-Lreport.txt", "-?"}, {"/?", "-lx"}, {"-A2:240/5"}};
  for (const auto& args : helpCases) {
    auto result = RunInChild([&] { Read(args); });
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(Lines(result.Output).size(), 13u);
  }
}

TEST_F(OptionsTest, ValuesByPrefixInAnyPosition) {
  const tvx::RunOptions options = Read({"-a2:240/5;2:241", "-lMy.Txt", "-A9:9/9", "-DEBUGGING",
                                        "-chno", "-DF15.03.94", "-SALLX", "-Pp"});
  EXPECT_TRUE(options.Debug);
  EXPECT_EQ(options.OutLogName, "My.Txt");
  EXPECT_EQ(options.AkaList, "2:240/5;2:241;9:9/9");  // every -A, in order
  EXPECT_FALSE(options.AllAkas);
  EXPECT_FALSE(options.ChangeZeroMinutes);
  EXPECT_EQ(options.DateFrom, tvx::DateToUnix(1994, 3, 15, 0, 0, 0));
  EXPECT_EQ(options.DateTo, tvx::DateToUnix(2037, 12, 31, 0, 0, 0));
  EXPECT_EQ(options.Task, 1);
  EXPECT_TRUE(options.ScanAll);
  EXPECT_EQ(options.PrivateLogName, "p");
}

TEST_F(OptionsTest, DefaultsAndTheLongNameWhole) {
  const tvx::RunOptions options = Read({"-L" + std::string(255, 'n'), "/debug"});
  EXPECT_EQ(options.OutLogName, std::string(255, 'n'));
  EXPECT_TRUE(options.Debug);
  EXPECT_TRUE(options.AllAkas);
  EXPECT_TRUE(options.ChangeZeroMinutes);
  EXPECT_EQ(options.DateFrom, 0);
  EXPECT_EQ(options.DateTo, 2145830400);  // the start of 31.12.2037
  EXPECT_FALSE(options.ScanAll);
  EXPECT_EQ(options.PrivateLogName, "");
}

// The number is held to 1..250, so 251 gives 250 and -4 gives 1. Text that is no number gives 1:
// "-Nx" overrides TASK=5 with 1, while a bare "-N" leaves the 5.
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
    // Without an output log name the help screen would end the test process itself.
    std::vector<std::string> args = {"-Lr"};
    if (c.option) args.push_back(c.option);
    const tvx::RunOptions options = Read(args);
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
  // Takes the answers by value, so each row builds on its own copy. The suffix needs AX to be
  // 0x44DD, and a nonzero DL adds the number in brackets. The last row is cut at 40 characters,
  // which drops its closing bracket.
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

// The text differs from machine to machine, so only its bounds can be checked.
TEST(HostText, ThisHostNamesItself) {
  std::string text = tvx::HostEnvironmentText();
  EXPECT_FALSE(text.empty());
  EXPECT_LE(text.size(), 40u);
}

}  // namespace
