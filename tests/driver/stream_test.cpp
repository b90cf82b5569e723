// The outputs written while the logs are read against those written from
// the tree at the end: the same bytes in every file and on the console,
// with the windows and pieces cut where each case has its turn, on one
// thread (where the tree gives them) and on several.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/startup.h"
#include "platform/testing.h"
#include "fixture.h"
#include "testutil.h"

namespace {

namespace p = tvx::platform;
using tvxtest::ReadFile;
using tvxtest::TempDir;
using tvxtest::WriteFile;

std::string Call(int second, const std::string& aka = "2:2454/101", int cost = 148) {
  char line[96];
  std::snprintf(line, sizeof line, "%02d.03.95 %02d:%02d:%02d %s 3 %d 25 7 1\r\n", 1 + second / 86400,
                second / 3600 % 24, second / 60 % 60, second % 60, aka.c_str(), cost);
  return line;
}

// Calls a minute apart from the given one on.
std::string Calls(int from, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += Call(36000 + 60 * (from + i));
  return text;
}

struct Case {
  const char* Name;
  std::string Log;
  std::string Second;  // the log of task 2, for -SALL
  std::vector<std::string> Args;
};

const std::string kHead = "Tarvex cost log\r\n";

std::vector<Case> Cases() {
  return {
      {"in_order", kHead + Calls(0, 40), "", {"-N1"}},
      {"a_repeat_of_one_second", kHead + Calls(0, 7) + Call(36000 + 60 * 6) + Calls(7, 20), "",
       {"-N1"}},
      {"one_second_in_two_tasks", kHead + Calls(0, 12), kHead + Calls(5, 3) + Calls(20, 5),
       {"-SALL"}},
      {"a_step_back_in_time", kHead + Calls(0, 9) + Call(36000 + 60 * 3 + 1) + Calls(9, 20), "",
       {"-N1"}},
      {"a_ctrl_z_in_mid_piece", kHead + Calls(0, 11) + "\x1A" + Calls(11, 20), "", {"-N1"}},
      {"a_lone_cr_line_end",
       [] {
         std::string log = kHead + Calls(0, 30);
         for (size_t at = log.find("\r\n", 200); at != std::string::npos; at = log.find("\r\n", at + 300)) {
           log.erase(at + 1, 1);
         }
         return log;
       }(),
       "",
       {"-N1"}},
      {"a_refused_eight_word_line",
       kHead + Calls(0, 8) + Call(36000 + 60 * 8, "2:240/5") + Calls(9, 20) +
           "aa.bb.cc dd:ee:ff 2:2454/7 1 1 1 1 1\r\n" + Calls(29, 5),
       "",
       {"-N1", "-A2:2454/"}},
  };
}

// The windows and the shortest pieces of their lines: every few lines a
// boundary, each case's turn at one of them.
const p::WindowTuning kTunings[] = {{0, 0}, {96, 48}, {150, 64}, {333, 100}, {700, 128}};

struct Outcome {
  std::string Console;
  int Code = 0;
  std::vector<std::string> Files;
};

const char* const kOutputs[] = {"r.txt", "c.csv", "j.json", "s.txt", "h.html"};

// Runs the program on dir's installation with the outputs in out; tree:
// with a hook that answers every host operation as the host does, which
// keeps the outputs to the end.
Outcome RunOnce(const TempDir& dir, const Case& c, const p::WindowTuning& tuning, int threads,
            const std::string& out, bool tree) {
  std::vector<std::string> args = c.Args;
  args.push_back("-L" + out + "/r.txt");
  args.push_back("--csv=" + out + "/c.csv");
  args.push_back("--json=" + out + "/j.json");
  args.push_back("--summary=" + out + "/s.txt");
  args.push_back("--html=" + out + "/h.html");
  const auto result = tvxtest::RunInChild([&] {
    setenv("TVX", dir.Path().c_str(), 1);
    tvxtest::SetArgs(args);
    p::SetWindowTuning(tuning);
    p::SetThreadCount(threads);
    p::SetFaultHook(tree ? [](p::Operation) { return p::FaultAnswer{}; } : p::FaultHook{nullptr});
    const int code = tvx::RunProgram();
    p::SetFaultHook(nullptr);
    p::Exit(code);
  });
  Outcome run;
  // What is left of the memory depends on the runs before in the process
  // (Windows runs the child in it); what the run used does not.
  static const std::regex left("[0-9]+K Memory Available|, [0-9]+ bytes memory remaining");
  run.Console = std::regex_replace(result.Output, left, "#");
  run.Code = result.ExitCode;
  for (const char* name : kOutputs) {
    run.Files.push_back(ReadFile(out + "/" + name));
    std::remove((out + "/" + name).c_str());
  }
  return run;
}

class StreamTest : public tvxtest::ModuleTest, public ::testing::WithParamInterface<Case> {};

TEST_P(StreamTest, WritesWhatTheTreeWrites) {
  const Case& c = GetParam();
  TempDir dir;
  WriteFile(dir / "TARVEX.CFG", "COSTLOGFILE " + dir / "COST$T.LOG\r\n");
  WriteFile(dir / "COST1.LOG", c.Log);
  if (!c.Second.empty()) WriteFile(dir / "COST2.LOG", c.Second);
  tvxtest::MakeDirs(dir / "out");
  for (const p::WindowTuning& tuning : kTunings) {
    for (const int threads : {1, 2, 4}) {
      SCOPED_TRACE("window " + std::to_string(tuning.WindowBytes) + ", pieces " +
                   std::to_string(tuning.PieceBytes) + ", " + std::to_string(threads) + " thread(s)");
      const Outcome streamed = RunOnce(dir, c, tuning, threads, dir / "out", false);
      const Outcome tree = RunOnce(dir, c, tuning, threads, dir / "out", true);
      EXPECT_EQ(streamed.Code, tree.Code);
      EXPECT_EQ(streamed.Console, tree.Console);
      for (size_t i = 0; i < std::size(kOutputs); ++i) {
        EXPECT_FALSE(tree.Files[i].empty()) << kOutputs[i];
        EXPECT_EQ(streamed.Files[i], tree.Files[i]) << kOutputs[i];
      }
    }
  }
}

// A stop for memory in the scan while a helper writes the lines before
// it (each task of a helper waits first, so that it always does): the
// same console and status as from the tree, the earlier report as it was,
// and no file beside left.
class StreamStopTest : public tvxtest::ModuleTest {};

TEST_F(StreamStopTest, AStopWhileTheLinesAreWrittenLeavesNoFileBeside) {
  TempDir dir;
  WriteFile(dir / "TARVEX.CFG", "COSTLOGFILE " + dir / "COST$T.LOG\r\n");
  WriteFile(dir / "COST1.LOG", kHead + Calls(0, 400));
  tvxtest::MakeDirs(dir / "out");
  for (const int threads : {1, 2, 4}) {
    std::string consoles[2];
    for (const bool tree : {false, true}) {
      WriteFile(dir / "out/r.txt", "the earlier report\r\n");
      std::vector<std::string> args{"-N1", "-L" + dir / "out/r.txt", "--csv=" + dir / "out/c.csv"};
      const auto result = tvxtest::RunInChild([&] {
        setenv("TVX", dir.Path().c_str(), 1);
        tvxtest::SetArgs(args);
        p::SetWindowTuning({200, 64});
        p::SetThreadCount(threads);
        p::SetFaultHook(tree ? [](p::Operation) { return p::FaultAnswer{}; } : p::FaultHook{nullptr});
        p::SetTaskHook([](int task) {
          if (task >= 0) p::Wait(30);
        });
        p::SetFreeMemory(12000);
        const int code = tvx::RunProgram();
        p::Exit(code);
      });
      p::SetTaskHook(nullptr);
      SCOPED_TRACE(std::to_string(threads) + " thread(s), " + (tree ? "from the tree" : "as read"));
      EXPECT_EQ(result.ExitCode, 203);
      EXPECT_NE(result.Output.find("Scanning Logfile"), std::string::npos);
      EXPECT_EQ(ReadFile(dir / "out/r.txt"), "the earlier report\r\n");
      EXPECT_EQ(tvxtest::Entries(dir / "out"), std::vector<std::string>{"r.txt"});
      static const std::regex left("[0-9]+K Memory Available|, [0-9]+ bytes memory remaining");
      consoles[tree ? 1 : 0] = std::regex_replace(result.Output, left, "#");
    }
    EXPECT_EQ(consoles[0], consoles[1]);
  }
}

INSTANTIATE_TEST_SUITE_P(Boundaries, StreamTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.Name); });

}  // namespace
