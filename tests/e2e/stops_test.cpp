// Stops of a run large enough to be spread over the threads: a host
// operation that fails, a host allocation refused, a signal, a full file
// system and an address-space limit, each met while helpers are at work
// (the helpers are slowed down on purpose, so that every run meets them
// so). Each run must end as the stop says, by its code or by its signal,
// never by a crash, with the earlier report as it was and nothing left
// beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "testutil.h"

#ifndef TVX_FAULTHOST
#define TVX_FAULTHOST ""
#endif

namespace {

using tvxtest::RunResult;
using tvxtest::RunSpec;

const std::string kOlder = "an older report\r\n";
const std::string kWriting = "\xE2\x96\xA0 Writing TvxCost Logfile Report.Txt ...";

// Two task logs whose calls interleave, 150,000 in all: several windows of
// each log and several batches of the report.
std::string TaskLog(int task, int calls) {
  std::string log = "Tarvex CostLog\r\n";
  log.reserve(static_cast<size_t>(calls) * 46 + 16);
  char line[96];
  for (int i = 0; i < calls; ++i) {
    const long t = 2L * i + task;
    std::snprintf(line, sizeof line, "%02ld.%02ld.95 %02ld:%02ld:%02ld 2:24%d/%d 3 %d 10 2 1\r\n",
                  1 + t / 86400 % 28, 1 + t / 86400 / 28 % 12, t / 3600 % 24, t / 60 % 60, t % 60,
                  task, i % 900, i % 500);
    log += line;
  }
  return log;
}

class Stops : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new tvxtest::TempDir;
    tvxtest::WriteFile(*dir_ / "c/tarvex/TARVEX.CFG", "COSTLOGFILE C:\\LOGS\\COST$T.LOG\r\n");
    tvxtest::WriteFile(*dir_ / "c/logs/cost1.log", TaskLog(1, 75000));
    tvxtest::WriteFile(*dir_ / "c/logs/cost2.log", TaskLog(2, 75000));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    if (std::string(TVX_FAULTHOST).empty()) GTEST_SKIP() << "no fault host on this side";
  }

  // The run of args in out (a directory of its own), TASK 1, on threads.
  static RunSpec Job(const std::vector<std::string>& args, const std::string& out, int threads) {
    RunSpec job;
    job.Program = TVX_FAULTHOST;
    job.Args = args;
    job.Args.push_back("-Lreport.txt");
    job.Cwd = out;
    job.Env = {{"TVXCOST_DRIVES", "C=" + *dir_ / "c"},
               {"TVX", "C:\\TARVEX"},
               {"TASK", "1"},
               {"TVXCOST_THREADS", std::to_string(threads)}};
    if (threads > 1) job.Env.emplace_back("TVXTEST_SLOW_HELPERS", "3");
    return job;
  }

  // Runs job over an earlier report; what went wrong, or empty.
  static std::string Judge(const RunSpec& job, RunResult& r) {
    tvxtest::WriteFile(job.Cwd + "/report.txt", kOlder);
    r = tvxtest::Run(job);
    return Check(job.Cwd, r);
  }

  // What a run left in its directory; what went wrong, or empty.
  static std::string Check(const std::string& dir, const RunResult& r) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      if (e.path().filename().string().rfind(".tvxcost.", 0) == 0) return "a file left beside";
    }
    const std::string report = tvxtest::ReadFile(dir + "/report.txt");
    if (r.Signal == 0 && r.ExitCode == 0) {
      const auto lines = tvxtest::Lines(report);
      return !lines.empty() && lines.back() == std::string(79, '=') ? std::string()
                                                                    : "a report not whole";
    }
    return report == kOlder ? std::string() : "the earlier report changed";
  }

  static tvxtest::TempDir* dir_;
  tvxtest::TempDir out_;
};

tvxtest::TempDir* Stops::dir_ = nullptr;

// The console with the banner's free memory left out: the same at every
// thread count.
std::string Console(const RunResult& r) {
  return std::regex_replace(std::regex_replace(r.Output, tvxtest::AvailableLine(), "<available>"),
                            tvxtest::UsedLine(), "<used>");
}

struct StopCase {
  const char* Name;
  const char* Kind;
  int Error;
  int Code;
  const char* Line;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.Name; }

class EveryStop : public Stops, public ::testing::WithParamInterface<StopCase> {};

// The Nth operation of the kind fails, for N from the first on until a run
// no longer comes that far: each run at 8 slowed threads ends with the
// stop's line and code, and where the operations are the same at every
// thread count, with the same console as the run on one thread.
TEST_P(EveryStop, EndsAsOnOneThread) {
  const StopCase& c = GetParam();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-SALL"}, std::vector<std::string>{}}) {
    SCOPED_TRACE(args.empty() ? "task 1" : "-SALL");
    int stops = 0;
    for (long n = 1;; n += n < 16 ? 1 : n / 2) {
      ASSERT_LT(n, 100000) << "the run never ends";
      RunSpec one = Job(args, out_.Path(), 1);
      RunSpec many = Job(args, out_.Path(), 8);
      const std::string fault = std::string(c.Kind) + ":" + std::to_string(n) + ":" +
                                std::to_string(c.Error);
      one.Env.emplace_back("TVXTEST_FAULT", fault);
      many.Env.emplace_back("TVXTEST_FAULT", fault);
      RunResult r1, r8;
      ASSERT_EQ(Judge(one, r1), "") << fault;
      ASSERT_EQ(Judge(many, r8), "") << fault << " on 8 threads";
      for (const RunResult* r : {&r1, &r8}) {
        ASSERT_EQ(r->Signal, 0) << fault << (r == &r8 ? " on 8 threads" : "");
        if (r->ExitCode == 0) continue;  // the run never came this far
        EXPECT_EQ(r->ExitCode, c.Code) << fault;
        const auto lines = tvxtest::Lines(r->Output);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.Line) << fault;
      }
      // Reads, writes and allocations are cut the same way at every thread
      // count but for the report's writes, whose blocks follow the threads.
      if (r1.ExitCode == 0 && r8.ExitCode == 0) break;
      if (r1.ExitCode != 0 && r8.ExitCode != 0) ++stops;
      if (std::string(c.Kind) != "write") {
        EXPECT_EQ(r8.ExitCode, r1.ExitCode) << fault;
        EXPECT_EQ(Console(r8), Console(r1)) << fault;
        EXPECT_EQ(r8.Errors, r1.Errors) << fault;
      }
    }
    EXPECT_GT(stops, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Threaded, EveryStop,
    ::testing::Values(StopCase{"WriteDiskFull", "write", ENOSPC, 101, "! Error #101 (disk full)"},
                      StopCase{"WriteIoError", "write", EIO, 162, "! Error #162 (input/output error)"},
                      StopCase{"Close", "close", EIO, 162, "! Error #162 (input/output error)"},
                      StopCase{"Rename", "rename", EACCES, 5, "! Error #5 (access denied)"},
                      StopCase{"Create", "create", ENOSPC, 101, "! Error #101 (disk full)"},
                      StopCase{"Read", "read", EIO, 162, "! Error #162 (input/output error)"},
                      StopCase{"Allocate", "allocate", ENOMEM, 203, "! Error #203 (out of memory)"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Every output at once, the Nth write, close, create or rename failing: a
// run that stops keeps every earlier file as it was, one that ends well
// puts each in place whole, and none leaves a file beside.
TEST_F(Stops, EveryOutputKeepsItsEarlierFile) {
  const std::vector<std::string> outputs = {"summary.txt", "calls.csv", "costs.json", "costs.html"};
  for (const char* kind : {"write", "close", "create", "rename"}) {
    int stops = 0;
    for (long n = 1;; n += n < 8 ? 1 : n / 2) {
      ASSERT_LT(n, 100000) << "the run never ends";
      RunSpec job = Job({"-SALL", "--summary=summary.txt", "--csv=calls.csv",
                         "--json=costs.json", "--html=costs.html"},
                        out_.Path(), 8);
      job.Env.emplace_back("TVXTEST_FAULT", std::string(kind) + ":" + std::to_string(n) + ":" +
                                                std::to_string(ENOSPC));
      for (const std::string& name : outputs) tvxtest::WriteFile(out_ / name, "older " + name);
      RunResult r;
      ASSERT_EQ(Judge(job, r), "") << kind << " " << n;
      ASSERT_EQ(r.Signal, 0);
      if (r.ExitCode == 0) {
        for (const std::string& name : outputs) {
          EXPECT_NE(tvxtest::ReadFile(out_ / name), "older " + name) << name;
        }
        const std::string json = tvxtest::ReadFile(out_ / "costs.json");
        EXPECT_TRUE(json.ends_with("  }\n}\n")) << "a document not whole";
        break;
      }
      ++stops;
      // Also a rename that fails after others were put in place: those are
      // put back.
      for (const std::string& name : outputs) {
        EXPECT_EQ(tvxtest::ReadFile(out_ / name), "older " + name) << kind << " " << n;
      }
    }
    EXPECT_GT(stops, 0) << kind;
  }
}

// A host allocation refused anywhere from the report's making on stops with
// 203 and leaves nothing beside the report, or, once the report is in
// place, is met and the run ends well: each one in turn, since a few
// allocations of the end lie between others.
TEST_F(Stops, RefusedHostMemoryLeavesNothingBeside) {
  int stops = 0;
  for (long n = 1;; ++n) {
    ASSERT_LT(n, 1000000) << "the run never ends";
    RunSpec job = Job({"-SALL"}, out_.Path(), 8);
    job.Env.emplace_back("TVXTEST_REFUSE_NEW", std::to_string(n));
    RunResult r;
    ASSERT_EQ(Judge(job, r), "") << "allocation " << n;
    if (r.ExitCode == 124) GTEST_SKIP() << "the host's allocation cannot be replaced here";
    ASSERT_EQ(r.Signal, 0) << "allocation " << n;
    if (r.ExitCode == 0) break;
    ++stops;
    ASSERT_EQ(r.ExitCode, 203) << "allocation " << n;
    EXPECT_EQ(tvxtest::Lines(r.Output).back(), "! Error #203 (out of memory)");
  }
  EXPECT_GT(stops, 2);
}

// The same with outputs beside the report under names from the top, long
// enough that naming each file beside takes memory of the host: a refusal
// while any of them is named leaves none of them beside.
TEST_F(Stops, RefusedHostMemoryLeavesNoOutputBeside) {
  tvxtest::TempDir small;
  tvxtest::WriteFile(small / "c/tarvex/TARVEX.CFG", "COSTLOGFILE C:\\LOGS\\COST$T.LOG\r\n");
  tvxtest::WriteFile(small / "c/logs/cost1.log", TaskLog(1, 50));
  int stops = 0;
  for (long n = 1;; ++n) {
    ASSERT_LT(n, 1000000) << "the run never ends";
    RunSpec job = Job({"--csv=" + out_ / "calls.csv", "--json=" + out_ / "costs.json"},
                      out_.Path(), 1);
    job.Env[0].second = "C=" + small / "c";
    job.Env.emplace_back("TVXTEST_REFUSE_NEW", std::to_string(n));
    RunResult r;
    ASSERT_EQ(Judge(job, r), "") << "allocation " << n;
    if (r.ExitCode == 124) GTEST_SKIP() << "the host's allocation cannot be replaced here";
    ASSERT_EQ(r.Signal, 0) << "allocation " << n;
    if (r.ExitCode == 0) break;
    ++stops;
    ASSERT_EQ(r.ExitCode, 203) << "allocation " << n;
  }
  EXPECT_GT(stops, 2);
}

// Every signal whose default ends the process, sent while the report is
// written and helpers work, ends it by that signal; one the caller
// ignored stays ignored, and so does SIGXFSZ, which the program ignores
// itself, so that the file size limit is a write that fails.
TEST_F(Stops, AnEndingSignalEndsByItself) {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGPIPE, SIGALRM,
                              SIGUSR1, SIGUSR2, SIGXCPU,   SIGVTALRM, SIGPROF,
                              SIGIO,   SIGPWR,  SIGRTMIN, SIGRTMAX};
  for (const int signal : signals) {
    RunSpec job = Job({"-SALL"}, out_.Path(), 8);
    job.Env.emplace_back("TVXTEST_SIGNAL", "write:2:" + std::to_string(signal));
    RunResult r;
    ASSERT_EQ(Judge(job, r), "") << "signal " << signal;
    EXPECT_EQ(r.Signal, signal);
  }
  for (const int signal : {SIGUSR1, SIGXFSZ}) {
    RunSpec job = Job({"-SALL"}, out_.Path(), 8);
    job.Env.emplace_back("TVXTEST_SIGNAL", "write:2:" + std::to_string(signal));
    if (signal == SIGUSR1) job.Ignored = {SIGUSR1};
    RunResult r;
    ASSERT_EQ(Judge(job, r), "") << "signal " << signal;
    EXPECT_EQ(r.Signal, 0) << "signal " << signal;
    EXPECT_EQ(r.ExitCode, 0) << "signal " << signal;
  }
}

// A signal while every output is under way removes each file beside.
TEST_F(Stops, AnEndingSignalLeavesNoOutputBeside) {
  for (const int write : {2, 5, 9}) {
    RunSpec job = Job({"-SALL", "--summary=summary.txt", "--csv=calls.csv", "--json=costs.json",
                       "--html=costs.html"},
                      out_.Path(), 8);
    job.Env.emplace_back("TVXTEST_SIGNAL", "write:" + std::to_string(write) + ":" +
                                               std::to_string(SIGTERM));
    RunResult r;
    ASSERT_EQ(Judge(job, r), "") << "write " << write;
    EXPECT_EQ(r.Signal, SIGTERM);
    for (const char* name : {"summary.txt", "calls.csv", "costs.json", "costs.html"}) {
      EXPECT_FALSE(tvxtest::PathExists(out_ / name)) << name;
    }
  }
}

// A write past the file size limit (ulimit -f), which the host would end
// the program for with SIGXFSZ, stops the run as a full disk does, with
// the earlier outputs whole: the report's and the CSV's.
TEST_F(Stops, TheFileSizeLimitStopsAsAFullDisk) {
  for (const long limit : {2L << 20, 9L << 20}) {
    RunSpec job = Job({"-SALL", "--csv=calls.csv"}, out_.Path(), 8);
    job.Program = TVX_BINARY;
    job.FileSizeLimit = limit;
    job.FileSizeSignal = true;
    tvxtest::WriteFile(out_ / "calls.csv", "older calls\r\n");
    RunResult r;
    ASSERT_EQ(Judge(job, r), "") << limit;
    EXPECT_EQ(r.Signal, 0) << limit;
    EXPECT_EQ(r.ExitCode, 101) << limit;
    const auto lines = tvxtest::Lines(r.Output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "! Error #101 (disk full)");
    EXPECT_EQ(r.Errors.rfind("tvxcost: cannot write " + out_.Path() + "/", 0), 0u) << r.Errors;
    EXPECT_NE(r.Errors.find(": File too large\n"), std::string::npos) << r.Errors;
    EXPECT_EQ(tvxtest::ReadFile(out_ / "calls.csv"), "older calls\r\n") << limit;
  }
}

// A real file system that fills while the report is written: every run
// stops with 101, also many at once.
TEST_F(Stops, AFullFileSystem) {
  const std::string small = out_ / "small";
  std::filesystem::create_directory(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=3m") != 0) {
    std::printf("[ LEFT OUT ] no tmpfs can be mounted here (%s)\n", std::strerror(errno));
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  std::vector<std::string> wrong;
  for (int round = 0; round < 3; ++round) {
    std::vector<RunSpec> jobs;
    for (int k = 0; k < 8; ++k) {
      const std::string dir = small + "/" + std::to_string(k);
      std::filesystem::create_directories(dir);
      tvxtest::WriteFile(dir + "/report.txt", kOlder);
      jobs.push_back(Job({"-SALL"}, dir, 8));
      jobs.back().Program = TVX_BINARY;
    }
    std::vector<RunResult> results(jobs.size());
    std::vector<std::thread> runs;
    for (size_t k = 0; k < jobs.size(); ++k) {
      runs.emplace_back([&, k] { results[k] = tvxtest::Run(jobs[k]); });
    }
    for (auto& t : runs) t.join();
    for (size_t k = 0; k < jobs.size(); ++k) {
      const std::string verdict = Check(jobs[k].Cwd, results[k]);
      if (!verdict.empty()) wrong.push_back(verdict);
      EXPECT_EQ(results[k].Signal, 0);
      EXPECT_EQ(results[k].ExitCode, 101);
      const auto lines = tvxtest::Lines(results[k].Output);
      EXPECT_TRUE(!lines.empty() && lines.back() == "! Error #101 (disk full)");
    }
  }
  umount2(small.c_str(), MNT_DETACH);
  EXPECT_TRUE(wrong.empty()) << (wrong.empty() ? "" : wrong.front());
}

// Under an address-space limit a run ends the same at every thread count:
// where it stops, or that it succeeds.
TEST_F(Stops, AMemoryLimitEndsTheSameAtEveryThreadCount) {
#ifdef TVXTEST_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime cannot run under an address-space limit";
#else
  // The report alone, and with the outputs of a line per call beside it.
  const std::vector<std::vector<std::string>> asked = {
      {"-SALL"}, {"-SALL", "--csv=calls.csv", "--json=costs.json"}};
  for (const std::vector<std::string>& args : asked) {
    SCOPED_TRACE(args.back());
    int stopped = 0, succeeded = 0;
    std::vector<long> limits;
    for (long kb = 6 << 10; kb <= 40 << 10; kb += 768) limits.push_back(kb << 10);
    limits.push_back(128L << 20);
    for (const long limit : limits) {
      RunSpec one = Job(args, out_.Path(), 1);
      RunSpec many = Job(args, out_.Path(), 16);
      one.Program = many.Program = TVX_BINARY;
      one.AddressSpaceLimit = many.AddressSpaceLimit = limit;
      RunResult r1, r16;
      ASSERT_EQ(Judge(one, r1), "");
      ASSERT_EQ(Judge(many, r16), "");
      if (r1.Output.empty() && r1.ExitCode == 127) continue;  // too small to load the program
      SCOPED_TRACE("limit " + std::to_string(limit));
      EXPECT_EQ(r16.Signal, 0);
      EXPECT_EQ(r16.ExitCode, r1.ExitCode);
      EXPECT_EQ(r16.Output, r1.Output);
      EXPECT_EQ(r16.Errors, r1.Errors);
      ++(r1.ExitCode == 0 ? succeeded : stopped);
    }
    EXPECT_GT(stopped, 0);
    EXPECT_GT(succeeded, 0);
  }
#endif
}

// The tables of --summary grow with the nodes called: with many of them,
// where a limit stops a run on one thread, it stops it on three and on
// sixteen too, and where it lets it end, it lets them end.
TEST_F(Stops, AMemoryLimitEndsTheTablesTheSameAtEveryThreadCount) {
#ifdef TVXTEST_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime cannot run under an address-space limit";
#else
  tvxtest::TempDir many;
  tvxtest::WriteFile(many / "c/tarvex/TARVEX.CFG", "COSTLOGFILE C:\\LOGS\\COST$T.LOG\r\n");
  // 60,000 calls to 30,000 nodes of 50 nets, one a minute.
  std::string log = "Tarvex CostLog\r\n";
  char line[96];
  for (long i = 0; i < 60000; ++i) {
    const long t = 60 * i;
    std::snprintf(line, sizeof line, "%02ld.%02ld.95 %02ld:%02ld:%02ld 2:%ld/%ld 3 %ld 10 2 1\r\n",
                  1 + t / 86400 % 28, 1 + t / 86400 / 28 % 12, t / 3600 % 24, t / 60 % 60, t % 60,
                  240 + i % 50, i / 50 % 600, 100 + i % 37);
    log += line;
  }
  tvxtest::WriteFile(many / "c/logs/cost1.log", log);
  const auto run = [&](int threads, long limit) {
    RunSpec job = Job({"--summary=summary.txt"}, out_.Path(), threads);
    job.Program = TVX_BINARY;
    job.Env[0].second = "C=" + many / "c";
    job.AddressSpaceLimit = limit;
    RunResult r;
    EXPECT_EQ(Judge(job, r), "");
    return r;
  };
  // Where the run on one thread begins to end well, found by halving.
  long low = 4L << 20, high = 256L << 20;
  ASSERT_NE(run(1, low).ExitCode, 0);
  ASSERT_EQ(run(1, high).ExitCode, 0);
  while (high - low > (256L << 10)) {
    const long middle = (low + high) / 2;
    (run(1, middle).ExitCode == 0 ? high : low) = middle;
  }
  for (long limit = high - (6L << 20); limit <= high + (3L << 20); limit += 256L << 10) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    const RunResult r1 = run(1, limit);
    for (const int threads : {3, 16}) {
      const RunResult r = run(threads, limit);
      EXPECT_EQ(r.Signal, 0);
      EXPECT_EQ(r.ExitCode, r1.ExitCode) << threads << " threads";
      EXPECT_EQ(r.Output, r1.Output) << threads << " threads";
      EXPECT_EQ(r.Errors, r1.Errors) << threads << " threads";
    }
  }
#endif
}

}  // namespace
