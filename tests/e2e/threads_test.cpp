// The built program at 1, 2, 3 and 8 threads: the same console, byte for
// byte, the same report and the same exit code, on random and damaged logs
// (the fuzz corpus and generated ones: in order, out of order, interleaved,
// with repeated seconds and dates that the date check reports).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using tvxtest::RunResult;
using tvxtest::RunSpec;

// A log of calls from second start on, step seconds apart at most; a few
// lines damaged in the ways the mailer's logs are.
std::string GeneratedLog(std::mt19937& rng, int lines, int start, int step) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string log = "Tarvex CostLog\r\n";
  long t = start;
  char text[160];
  for (int i = 0; i < lines; ++i) {
    t += pick(4) == 0 ? 0 : 1 + pick(step);
    if (pick(200) == 0) t -= pick(20000);
    if (t < 0) t = 0;
    const long day = t / 86400;
    std::snprintf(text, sizeof text, "%02ld.%02ld.%02ld %02ld:%02ld:%02ld 2:%d/%d.%d %d %d %d %d 1",
                  1 + day % 28, 1 + day / 28 % 12, 94 + day / 336 % 6, t / 3600 % 24, t / 60 % 60,
                  t % 60, 240 + pick(30), pick(900), pick(3), pick(40), pick(9000), pick(999),
                  pick(999));
    std::string line = text;
    switch (pick(100)) {
      case 0: line = "1.3.94 10:00:00 2:240/1 3 5 7 9 1"; break;
      case 1: line.replace(6, 2, "00"); break;  // the year 2000
      case 2: line.replace(0, 2, "31"); line.replace(3, 2, "02"); break;
      case 3: line += " 9"; break;
      case 4: line += std::string(400, 'x'); break;
      case 5: line = "  " + line + "   "; break;
      default: break;
    }
    log += line + (pick(300) == 0 ? "\n" : "\r\n");
  }
  return log;
}

class Threads : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(1994);
    Put("c/tarvex/TARVEX.CFG", "COSTLOGFILE C:\\LOGS\\COST$T.LOG\r\n");
    // Tasks 1 to 4 interleave; task 5 is long enough for several windows;
    // task 6 is out of order; tasks 7 on are the fuzz corpus's logs.
    for (int task = 1; task <= 4; ++task) {
      Put("c/logs/cost" + std::to_string(task) + ".log", GeneratedLog(rng, 6000, task, 30));
    }
    Put("c/logs/cost5.log", GeneratedLog(rng, 130000, 0, 40));
    std::string shuffled = "Tarvex CostLog\r\n";
    for (int i = 0; i < 3000; ++i) {
      const int s = (i * 7919) % 3000;
      shuffled += "0" + std::to_string(1 + s / 1000) + ".02.95 1" + std::to_string(s / 100 % 10) +
                  ":" + std::to_string(10 + s % 50) + ":1" + std::to_string(s % 10) +
                  " 2:240/" + std::to_string(i % 77) + " 3 " + std::to_string(i) + " 4 5 1\r\n";
    }
    Put("c/logs/cost6.log", shuffled);
    int task = 7;
    for (const auto& e :
         std::filesystem::directory_iterator(std::string(TVX_SOURCE_DIR) + "/fuzz/corpus/costlog")) {
      Put("c/logs/cost" + std::to_string(task++) + ".log", tvxtest::ReadFile(e.path().string()));
      corpus_.push_back(e.path().string());
    }
  }

  void Put(const std::string& rel, const std::string& bytes) {
    tvxtest::WriteFile(dir_ / rel, bytes);
  }

  struct Outcome {
    std::string Console;  // the banner's and the last line's free memory masked
    std::string Errors;   // the plain words on standard error
    std::string Report;
    int ExitCode;
  };
  Outcome Run(std::vector<std::string> args, int threads) {
    RunSpec job;
    job.Args = std::move(args);
    job.Args.push_back("-Lc:\\report.txt");
    job.Cwd = dir_.Path();
    job.Env = {{"TVXCOST_DRIVES", "C=" + dir_ / "c"},
               {"TVX", "C:\\TARVEX"},
               {"TASK", "5"},
               {"TVXCOST_THREADS", std::to_string(threads)}};
    std::filesystem::remove(dir_ / "c/report.txt");
    const RunResult r = tvxtest::Run(job);
    static const std::regex available("\xE2\x96\xA0 [0-9]+K Memory Available");
    static const std::regex remaining(", -?[0-9]+ bytes memory remaining");
    std::string console = std::regex_replace(r.Output, available, "<available>");
    console = std::regex_replace(console, remaining, "<remaining>");
    const std::string report = dir_ / "c/report.txt";
    return {console, r.Errors, tvxtest::PathExists(report) ? tvxtest::ReadFile(report) : "",
            r.ExitCode};
  }

  tvxtest::TempDir dir_;
  std::vector<std::string> corpus_;
};

TEST_F(Threads, EveryThreadCountWritesTheSame) {
  std::vector<std::vector<std::string>> runs = {
      {"-SALL"},
      {"-SALL", "-DEBUG", "-CHNO"},
      {"-SALL", "-A2:24;2:250/1", "-DF01.03.94", "-DT01.06.99"},
      {},  // task 5, the long log
      {"-N6", "-DEBUG"},
  };
  for (const std::string& file : corpus_) runs.push_back({"-P" + file, "-DEBUG"});
  int checked = 0;
  for (const auto& args : runs) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    const Outcome one = Run(args, 1);
    EXPECT_EQ(one.ExitCode, 0) << one.Console;
    EXPECT_FALSE(one.Report.empty());
    if (one.Console.find("  this Fucking UnixDate UNIT") != std::string::npos) ++checked;
    for (int threads : {2, 3, 8}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      const Outcome got = Run(args, threads);
      EXPECT_EQ(got.ExitCode, one.ExitCode);
      EXPECT_EQ(got.Console, one.Console);
      EXPECT_EQ(got.Errors, one.Errors);
      EXPECT_TRUE(got.Report == one.Report) << "the reports differ";
    }
  }
  EXPECT_GE(checked, 4) << "too few runs with date-check lines";
}

}  // namespace
