// Faults end to end that need a process around the run: a report that
// cannot be made for want of permission or of room, cost logs that are
// locked or refused, memory that runs out at any point, signals, links, and
// runs at once. (Hostile input that is plain data is in tests/golden.) Each
// run checks the console after the banner line by line, the exit code, and
// that no input changed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/expected.h"
#include "fixture.h"
#include "testutil.h"

namespace {

using tvxtest::RunResult;
using tvxtest::RunSpec;

const std::string kBox = "\xE2\x96\xA0 ";  // code page 437 byte 254 on the console
const std::string kUsed = "<used>";       // the memory line, whose numbers vary
const std::string kNotice = kBox + "Logfile in Use, testing for 10 sec.";
const std::string kScan3 = kBox + "Scanning Logfile (C:\\Net\\Cost3.Log)";
const std::string kWriting = kBox + "Writing TvxCost Logfile Report.Txt ...";
const std::vector<std::string> kNormalRun = {kScan3, "", kWriting, "", kUsed};

using tvxtest::Dos;
using tvxtest::PrintTo;
using tvxtest::Report;

const std::string kCallA = "21.03.94 09:15:02 2:2454/101.0 3 148 25 7 1";
const std::string kCallB = "22.03.94 18:01:30 2:240/5 12 1234 310 42 1";
const std::string kLineA =
    "  3  21.03.94 09:15:02  2:2454/101.0            3     1.48        25         7";
const std::string kLineB =
    "  3  22.03.94 18:01:30  2:240/5.0              12    12.34       310        42";
const std::string kReportAB =
    Report({kLineA, kLineB}, " Total:      2                                 15    13.82       335        49");

// FNV-1a over the file, read in blocks: a 200 MB input is not held twice.
uint64_t Digest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  uint64_t h = 1469598103934665603ull;
  char block[1 << 16];
  while (in) {
    in.read(block, sizeof block);
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      h = (h ^ static_cast<unsigned char>(block[i])) * 1099511628211ull;
    }
  }
  return h;
}

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    Put("c/tarvex/TARVEX.CFG", Dos({"COSTLOGFILE C:\\NET\\COST$T.LOG"}));
    Put("c/net/cost3.log", Dos({"Tarvex CostLog", kCallA, kCallB}));
  }

  std::string Host(const std::string& rel) const { return dir_ / rel; }
  void Put(const std::string& rel, const std::string& bytes) { tvxtest::WriteFile(Host(rel), bytes); }

  // TASK 3, home C:\TARVEX, the report made in the top directory.
  RunSpec Job(const std::vector<std::string>& args = {"-Lreport.txt"}) const {
    RunSpec job;
    job.Args = args;
    job.Cwd = dir_.Path();
    job.Env = {{"TVXCOST_DRIVES", "C=" + Host("c")}, {"TVX", "C:\\TARVEX"}, {"TASK", "3"}};
    return job;
  }

  std::map<std::string, uint64_t> Take() const {
    std::map<std::string, uint64_t> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.Path())) {
      const std::string rel = std::filesystem::relative(e.path(), dir_.Path()).string();
      files[rel] = e.is_regular_file() ? Digest(e.path().string()) : 0;
    }
    return files;
  }

  // Runs the program; only report.txt may be made or changed. Standard
  // error holds the notes given (with <top> for the run directory).
  RunResult Tvx(const RunSpec& job, const std::vector<std::string>& notes = {}) {
    auto before = Take();
    RunResult r = tvxtest::Run(job);
    auto after = Take();
    before.erase("report.txt");
    after.erase("report.txt");
    EXPECT_EQ(after, before) << "an input changed";
    EXPECT_EQ(r.Signal, 0);
    std::string errors;
    for (const std::string& note : notes) {
      std::string line = note;
      for (size_t at; (at = line.find("<top>")) != std::string::npos;) line.replace(at, 5, dir_.Path());
      errors += "tvxcost: " + line + "\n";
    }
    EXPECT_EQ(r.Errors, errors);
    return r;
  }

  // The console lines after the six of the banner.
  static std::vector<std::string> AfterBanner(const RunResult& r) {
    std::vector<std::string> lines = tvxtest::Lines(r.Output);
    EXPECT_TRUE(r.Output.size() >= 2 && r.Output.compare(r.Output.size() - 2, 2, "\r\n") == 0);
    if (lines.size() < 6 || lines[1].rfind(kBox + "Tarvex Cost-Calculator ", 0) != 0) {
      ADD_FAILURE() << "no banner:\n" << r.Output;
      return {};
    }
    return {lines.begin() + 6, lines.end()};
  }

  static void ExpectConsole(const RunResult& r, const std::vector<std::string>& want) {
    const std::vector<std::string> got = AfterBanner(r);
    ASSERT_EQ(got.size(), want.size()) << r.Output;
    for (size_t i = 0; i < got.size(); ++i) {
      if (want[i] == kUsed) {
        EXPECT_TRUE(std::regex_match(got[i], tvxtest::UsedLine())) << got[i];
      } else {
        EXPECT_EQ(got[i], want[i]) << "line " << i;
      }
    }
  }

  std::string ReportText() const { return tvxtest::ReadFile(Host("report.txt")); }

  tvxtest::TempDir dir_;
};

// ---- The report cannot be made or written ---------------------------------

// The stop comes right after the writing line: only root's override could
// write into the read-only directory.
TEST_F(Faults, ReportInAReadOnlyDirectoryStopsAfterTheWritingLine) {
  if (tvxtest::UnderWine()) {
    GTEST_SKIP() << "the Wine server opens the files for its programs with root's power over "
                    "file modes";
  }
  tvxtest::MakeDirs(Host("ro"));
  chmod(Host("ro").c_str(), 0555);
  RunSpec job = Job({"-Lro\\report.txt"});
  job.Unprivileged = true;
  RunResult r = Tvx(job, {"cannot make the temporary file beside <top>/ro/report.txt: Permission denied"});
  EXPECT_EQ(r.ExitCode, 5);
  ExpectConsole(r, {kScan3, "", kBox + "Writing TvxCost Logfile Ro\\Report.Txt ...",
                    "! Error #5 (access denied)"});
  EXPECT_FALSE(tvxtest::PathExists(Host("ro/report.txt")));
}

// A report that cannot be finished leaves the earlier one as it was, and
// nothing beside it.
TEST_F(Faults, AReportThatFailsLeavesTheEarlierOne) {
  if (tvxtest::UnderWine()) GTEST_SKIP() << "Wine cannot start under a file size limit";
  Put("report.txt", "an older report\r\n");
  RunSpec job = Job();
  job.FileSizeLimit = 200;  // the report takes some 560 bytes
  RunResult r = Tvx(job, {"cannot write <top>/report.txt: File too large"});
  EXPECT_EQ(r.ExitCode, 101);
  ExpectConsole(r, {kScan3, "", kWriting, "! Error #101 (disk full)"});
  EXPECT_EQ(ReportText(), "an older report\r\n");
}

// ---- The outputs beyond the report ----------------------------------------

// A CSV that may not be made in a read-only directory, also where a file
// of its name may be written: the stop with 5 before the first log is
// read, the earlier report and that file as they were. A file is never
// rewritten where it stands.
TEST_F(Faults, AnOutputInAReadOnlyDirectoryIsRefused) {
  if (tvxtest::UnderWine()) {
    GTEST_SKIP() << "the Wine server opens the files for its programs with root's power over "
                    "file modes";
  }
  Put("report.txt", "an older report\r\n");
  Put("ro/kept.csv", "older calls\r\n");
  chmod(Host("ro").c_str(), 0555);
  for (const std::string name : {"calls.csv", "kept.csv"}) {
    RunSpec job = Job({"-Lreport.txt", "--csv=ro/" + name});
    job.Unprivileged = true;
    RunResult r = Tvx(job, {"--csv: cannot make the temporary file beside <top>/ro/" + name +
                            ": Permission denied"});
    EXPECT_EQ(r.ExitCode, 5);
    ExpectConsole(r, {"! Error #5 (access denied)"});
    EXPECT_EQ(ReportText(), "an older report\r\n");
    EXPECT_EQ(tvxtest::ReadFile(Host("ro/kept.csv")), "older calls\r\n");
    EXPECT_FALSE(tvxtest::PathExists(Host("ro/calls.csv")));
  }
}

// The report in a read-only directory where its earlier file may be
// written: refused where the report's console lines put it, the earlier
// report as it was.
TEST_F(Faults, AReportThatCannotBeMadeBesideIsNotRewritten) {
  if (tvxtest::UnderWine()) {
    GTEST_SKIP() << "the Wine server opens the files for its programs with root's power over "
                    "file modes";
  }
  Put("ro/report.txt", "an older report\r\n");
  chmod(Host("ro").c_str(), 0555);
  RunSpec job = Job({"-Lro/report.txt", "--csv=calls.csv"});
  job.Unprivileged = true;
  RunResult r = Tvx(job, {"cannot make the temporary file beside <top>/ro/report.txt: Permission denied"});
  EXPECT_EQ(r.ExitCode, 5);
  ExpectConsole(r, {kScan3, "", kBox + "Writing TvxCost Logfile Ro/Report.Txt ...",
                    "! Error #5 (access denied)"});
  EXPECT_EQ(tvxtest::ReadFile(Host("ro/report.txt")), "an older report\r\n");
  EXPECT_FALSE(tvxtest::PathExists(Host("calls.csv")));
}

// Outputs that cannot all be written keep every earlier file, the one
// written whole among them, and leave nothing beside.
TEST_F(Faults, AnOutputThatFailsLeavesEveryEarlierFile) {
  if (tvxtest::UnderWine()) GTEST_SKIP() << "Wine cannot start under a file size limit";
  Put("report.txt", "an older report\r\n");
  Put("page.html", "an older page\n");
  RunSpec job = Job({"-Lreport.txt", "--summary=page.txt", "--html=page.html"});
  job.FileSizeLimit = 9000;  // the report and summary fit, the page does not
  const auto before = Take();
  RunResult r = tvxtest::Run(job);
  EXPECT_EQ(r.ExitCode, 101) << r.Errors;
  EXPECT_EQ(r.Errors, "tvxcost: cannot write " + Host("page.html") + ": File too large\n");
  EXPECT_EQ(Take(), before) << "a file changed, or one was left beside";
}

// ---- A cost log that cannot be had ----------------------------------------

// Each case keeps the log refused for the whole retry: 22 tries with 21 waits
// of half a second between them.
struct RefusedCase {
  const char* Name;
  int Result;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.Name; }

class RefusedLog : public Faults, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedLog, StopsAfterTheLastTry) {
  const std::string log = Host("c/net/cost3.log");
  RunSpec job = Job();
  std::unique_ptr<tvxtest::LockHolder> lock;
  const std::string name = GetParam().Name;
  if (tvxtest::UnderWine() && name == "Unreadable") {
    GTEST_SKIP() << "the Wine server opens the files for its programs with root's power over "
                    "file modes";
  }
  if (tvxtest::UnderWine() && name == "Locked") {
    GTEST_SKIP() << "a Windows program does not see flock; WindowsSharing holds the log the "
                    "Windows way";
  }
  if (name == "Unreadable") {
    chmod(log.c_str(), 0);
    job.Unprivileged = true;
  } else if (name == "Directory") {
    std::filesystem::remove(log);
    tvxtest::MakeDirs(log);
  } else {
    lock = std::make_unique<tvxtest::LockHolder>(log, 0);
  }
  const auto start = std::chrono::steady_clock::now();
  const std::string waits = "21 waits of half a second, 10.5 s in all (the count in brackets)";
  const std::string held = "<top>/c/net/cost3.log was still held by another process after " + waits;
  const std::string refused =
      tvxtest::UnderWine()
          ? "cannot open <top>/c\\NET\\COST3.LOG: Access denied, also after " + waits
          : std::string("cannot open <top>/c/net/cost3.log: ") +
                (name == "Directory" ? "Is a directory" : "Permission denied") + ", also after " +
                waits;
  RunResult r = Tvx(job, {name == "Locked" ? held : refused});
  const auto waited = std::chrono::steady_clock::now() - start;
  lock.reset();
  const int result = GetParam().Result;
  EXPECT_EQ(r.ExitCode, result);
  ExpectConsole(r, {kScan3, kNotice,
                    "! Disk Error #" + std::to_string(result) + " by File C:\\NET\\COST3.LOG (21)"});
  EXPECT_GE(waited, std::chrono::milliseconds(21 * 500));
  EXPECT_FALSE(tvxtest::PathExists(Host("report.txt")));
}

INSTANTIATE_TEST_SUITE_P(Faults, RefusedLog,
                         ::testing::Values(RefusedCase{"Unreadable", 5}, RefusedCase{"Directory", 5},
                                           RefusedCase{"Locked", 163}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Held for 10.2 seconds, free again by the 22nd and last try at 10.5: read
// as if it had been free at once.
TEST_F(Faults, LogReleasedBeforeTheLastTryIsRead) {
  if (tvxtest::UnderWine()) {
    GTEST_SKIP() << "a Windows program does not see flock; WindowsSharing holds the log the "
                    "Windows way";
  }
  tvxtest::LockHolder lock(Host("c/net/cost3.log"), 10200);
  RunResult r = Tvx(Job());
  EXPECT_EQ(r.ExitCode, 0);
  ExpectConsole(r, {kScan3, kNotice, "", kWriting, "", kUsed});
  EXPECT_EQ(ReportText(), kReportAB);
}

// ---- What a cost log may hold ---------------------------------------------

// A line of 200 MB without a CR: its first 255 characters are a call (word 8
// is the start of the run of x), the rest is skipped in small memory.
TEST_F(Faults, HugeLineIsReadInSmallMemory) {
  if (tvxtest::UnderWine()) GTEST_SKIP() << "Wine cannot start under an address-space limit";
#ifdef TVXTEST_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime cannot run under an address-space limit";
#else
  {
    std::ofstream out(Host("c/net/cost3.log"), std::ios::binary | std::ios::trunc);
    out << "Tarvex CostLog\r\n" << kCallA << "\r\n" << kCallB.substr(0, kCallB.size() - 1);
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 200; ++i) out << block;
    ASSERT_TRUE(out.good());
  }
  RunSpec job = Job();
  job.AddressSpaceLimit = 64L << 20;
  RunResult r = Tvx(job);
  EXPECT_EQ(r.ExitCode, 0);
  ExpectConsole(r, kNormalRun);
  EXPECT_EQ(ReportText(), kReportAB);
#endif
}

// ---- Memory ---------------------------------------------------------------

// Whatever the host refuses, and wherever (the start, the configuration's or
// the log's read buffer, the tree, the report), the run ends with the stop
// line and 203, or completes: never an abort. The limits step through the
// whole range from too small to load the program to enough for the run.
TEST_F(Faults, MemoryRefusedAnywhereStopsWith203) {
  if (tvxtest::UnderWine()) GTEST_SKIP() << "Wine cannot start under an address-space limit";
#ifdef TVXTEST_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime cannot run under an address-space limit";
#else
  std::string log = "Tarvex CostLog\r\n";
  char line[96];
  for (int i = 0; i < 40000; ++i) {
    std::snprintf(line, sizeof line, "%02d.01.94 %02d:%02d:%02d 2:2454/%d 3 36 10 2 1\r\n",
                  1 + i / 86400, i / 3600 % 24, i / 60 % 60, i % 60, i % 500);
    log += line;
  }
  Put("c/net/cost3.log", log);
  int stops = 0, completed = 0, inTree = 0;
  for (long limit = 2L << 20; limit <= 24L << 20 && completed < 3; limit += 64L << 10) {
    RunSpec job = Job();
    job.AddressSpaceLimit = limit;
    std::filesystem::remove(Host("report.txt"));
    RunResult r = tvxtest::Run(job);
    SCOPED_TRACE("limit " + std::to_string(limit) + ":\n" + r.Output + r.Errors);
    // Too small for the loader: the program never ran.
    if (r.Output.empty() && r.Signal == 0 && r.ExitCode == 127) continue;
    ASSERT_EQ(r.Signal, 0);
    // A stop for memory says on standard error which limit it met.
    static const std::regex memoryWords("tvxcost: out of memory: [^\n]*ulimit -v[^\n]*\n");
    ASSERT_TRUE(r.ExitCode == 203 ? std::regex_match(r.Errors, memoryWords) : r.Errors.empty())
        << r.Errors;
    const std::vector<std::string> lines = tvxtest::Lines(r.Output);
    ASSERT_FALSE(lines.empty());
    if (r.ExitCode == 0) {
      ++completed;
      const auto report = tvxtest::Lines(ReportText());
      ASSERT_EQ(report.size(), 40005u);
      EXPECT_EQ(report.back(), std::string(79, '='));
      EXPECT_TRUE(std::regex_match(lines.back(), std::regex(kBox + "Used [0-9]+ bytes.*")));
      continue;
    }
    ASSERT_EQ(r.ExitCode, 203);
    ASSERT_EQ(lines.back(), "! Error #203 (out of memory)");
    ++stops;
    if (lines.size() >= 2 && lines[lines.size() - 2] == kScan3) ++inTree;
    // A report is made only once the scan is over.
    if (tvxtest::PathExists(Host("report.txt"))) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), kWriting), lines.end());
    }
  }
  EXPECT_GT(stops, 0);
  EXPECT_GT(inTree, 0) << "no limit ran out while the tree grew";
  EXPECT_GT(completed, 0) << "no limit was enough for the run";
#endif
}

// ---- Nothing lost ---------------------------------------------------------

// A log of n calls, one a second from 01.03.94 on.
std::string BigLog(int n) {
  std::string log = "Tarvex CostLog\r\n";
  log.reserve(static_cast<size_t>(n) * 44 + 16);
  char line[96];
  for (int i = 0; i < n; ++i) {
    std::snprintf(line, sizeof line, "%02d.03.94 %02d:%02d:%02d 2:2454/%d 3 36 10 2 1\r\n",
                  1 + i / 86400, i / 3600 % 24, i / 60 % 60, i % 60, i % 500);
    log += line;
  }
  return log;
}

// Files the program left beside a report it did not finish.
std::vector<std::string> LeftBeside(const std::string& dir) {
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(".tvxcost.", 0) == 0) left.push_back(name);
  }
  return left;
}

struct InputCase {
  const char* Name;
  std::string OutLog;
  std::string Shown;
  std::vector<std::string> Extra;  // more arguments
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.Name; }

class ReportOverInput : public Faults, public ::testing::WithParamInterface<InputCase> {};

// A report named like a file that the run reads, by any name, is refused
// before anything is written, and the file stays as it was.
TEST_P(ReportOverInput, IsRefused) {
  const InputCase& c = GetParam();
  Put("c/tarvex/TARVEX.CFG", Dos({"INCLUDE C:\\TARVEX\\MORE.CFG"}));
  Put("c/tarvex/MORE.CFG", Dos({"COSTLOGFILE C:\\NET\\COST$T.LOG"}));
  Put("private.log", Dos({"Tarvex CostLog", kCallA}));
  ASSERT_EQ(link(Host("c/net/cost3.log").c_str(), Host("hard.log").c_str()), 0);
  ASSERT_EQ(symlink("c/net/cost3.log", Host("soft.log").c_str()), 0);
  std::vector<std::string> args = c.Extra;
  args.push_back("-L" + c.OutLog);
  RunResult r = Tvx(Job(args));
  EXPECT_EQ(r.ExitCode, 5);
  const auto lines = AfterBanner(r);
  ASSERT_GE(lines.size(), 2u) << r.Output;
  EXPECT_EQ(lines[lines.size() - 2],
            "! TvxCost Logfile " + c.Shown + " is a file this run reads, not written");
  EXPECT_EQ(lines.back(), "");
  EXPECT_EQ(std::find(lines.begin(), lines.end(), kBox + "Writing TvxCost Logfile " + c.Shown +
                                                      " ..."),
            lines.end());
  EXPECT_TRUE(LeftBeside(dir_.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReportOverInput,
    ::testing::Values(
        InputCase{"CostLog", "C:\\NET\\COST3.LOG", "C:\\Net\\Cost3.Log", {}},
        InputCase{"CostLogOtherCase", "c/NET/cost3.LOG", "C/Net/Cost3.Log", {}},
        InputCase{"Configuration", "C:\\TARVEX\\TARVEX.CFG", "C:\\Tarvex\\Tarvex.Cfg", {}},
        InputCase{"Include", "c\\tarvex\\more.cfg", "C\\Tarvex\\More.Cfg", {}},
        InputCase{"HardLink", "hard.log", "Hard.Log", {}},
        InputCase{"SymbolicLink", "soft.log", "Soft.Log", {}},
        InputCase{"PrivateLog", "PRIVATE.LOG", "Private.Log", {"-Pprivate.log"}},
        InputCase{"UnderSall", "C:\\NET\\COST3.LOG", "C:\\Net\\Cost3.Log", {"-SALL"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// An ending signal while the report is written leaves the earlier report and
// nothing beside it, and the program ends by that signal. The signal is sent
// when the writing line shows; a run that is over by then must have put the
// whole new report in place.
TEST_F(Faults, AnEndingSignalLeavesTheEarlierReport) {
  if (tvxtest::UnderWine()) GTEST_SKIP() << "an ending signal reaches a Windows program as Ctrl+C";
  Put("c/net/cost3.log", BigLog(300000));
  int ended = 0;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    Put("report.txt", "an older report\r\n");
    RunSpec job = Job();
    job.SignalAfter = kWriting;
    job.Signal = signal;
    const RunResult r = tvxtest::Run(job);
    EXPECT_TRUE(LeftBeside(dir_.Path()).empty());
    if (r.Signal == 0) {
      EXPECT_EQ(r.ExitCode, 0);
      EXPECT_EQ(tvxtest::Lines(ReportText()).size(), 300005u);
      continue;
    }
    EXPECT_EQ(r.Signal, signal);
    // The signal may also come just after the report was put in place.
    const std::string report = ReportText();
    EXPECT_TRUE(report == "an older report\r\n" || tvxtest::Lines(report).size() == 300005u);
    ++ended;
  }
  EXPECT_GT(ended, 0) << "every run was over before its signal came";
}

// A report that is a FIFO without a reader is refused at once, after its
// writing line; one with a reader gets the whole report.
TEST_F(Faults, AReportToAFifoWithoutAReaderIsRefusedAtOnce) {
  if (tvxtest::UnderWine()) GTEST_SKIP() << "a FIFO of the host is no Windows file";
  ASSERT_EQ(mkfifo(Host("fifo").c_str(), 0644), 0);
  RunSpec job = Job({"-Lfifo"});
  job.KillAfterSeconds = 20;
  const RunResult r = Tvx(job, {"cannot write <top>/fifo: it is a FIFO that no process reads"});
  EXPECT_EQ(r.ExitCode, 5);
  ExpectConsole(r, {kScan3, "", kBox + "Writing TvxCost Logfile Fifo ...",
                    "! Error #5 (access denied)"});
}

// Two runs that write the same report at once, one long and one short,
// leave one whole report: the one or the other, never a mix of the two.
TEST_F(Faults, TwoRunsAtOnceLeaveOneWholeReport) {
  Put("c/net/cost3.log", BigLog(200000));
  const std::vector<std::string> all = {"-Lreport.txt"};
  const std::vector<std::string> few = {"-A2:2454/1", "-Lreport.txt"};
  ASSERT_EQ(tvxtest::Run(Job(all)).ExitCode, 0);
  const std::string allReport = ReportText();
  ASSERT_EQ(tvxtest::Run(Job(few)).ExitCode, 0);
  const std::string fewReport = ReportText();
  ASSERT_NE(allReport.size(), fewReport.size());
  for (int round = 0; round < 4; ++round) {
    RunResult first, second;
    std::thread other([&] { second = tvxtest::Run(Job(round % 2 == 0 ? few : all)); });
    first = tvxtest::Run(Job(round % 2 == 0 ? all : few));
    other.join();
    EXPECT_EQ(first.ExitCode, 0);
    EXPECT_EQ(second.ExitCode, 0);
    const std::string report = ReportText();
    EXPECT_TRUE(report == allReport || report == fewReport)
        << "round " << round << ": the report is a mix of " << report.size() << " bytes";
    EXPECT_TRUE(LeftBeside(dir_.Path()).empty());
  }
}

// A task's log that cannot be looked at is no missing log: -SALL stops
// instead of leaving that task out of a report that looks whole.
TEST_F(Faults, SallStopsAtALogItMayNotLookAt) {
  Put("c/tarvex/TARVEX.CFG", Dos({"COSTLOGFILE C:\\NET\\T$T\\COST.LOG"}));
  Put("c/net/t1/cost.log", Dos({"Tarvex CostLog", kCallA}));
  Put("c/net/t2/cost.log", Dos({"Tarvex CostLog", kCallB}));
  chmod(Host("c/net/t2").c_str(), 0);
  RunSpec job = Job({"-SALL", "-Lreport.txt"});
  job.Unprivileged = true;
  RunResult r = Tvx(job, {tvxtest::UnderWine()
                              ? "cannot look at <top>/c\\NET\\T2\\COST.LOG: Access denied"
                              : "cannot look at <top>/c/net/t2/COST.LOG: Permission denied"});
  chmod(Host("c/net/t2").c_str(), 0755);
  EXPECT_EQ(r.ExitCode, 5);
  const auto lines = AfterBanner(r);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "! Error #5 (access denied)");
  EXPECT_FALSE(tvxtest::PathExists(Host("report.txt")));
}

// A process that keeps changing the log until it is stopped.
class LogWriter {
 public:
  LogWriter(const std::string& path, bool truncates) {
    pid_ = fork();
    if (pid_ != 0) return;
    const std::string line = "01.04.94 10:00:00 2:2454/7 3 36 10 2 1\r\n";
    const off_t full = static_cast<off_t>(std::filesystem::file_size(path));
    for (;;) {
      if (truncates) {
        // Cut it short, then let it grow back.
        if (truncate(path.c_str(), full / 3) != 0) _exit(1);
        usleep(500);
        if (truncate(path.c_str(), full) != 0) _exit(1);
      } else {
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
        if (fd < 0) _exit(1);
        for (int i = 0; i < 1000; ++i) {
          if (write(fd, line.data(), line.size()) < 0) _exit(1);
        }
        close(fd);
      }
    }
  }
  ~LogWriter() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

 private:
  pid_t pid_;
};

// The mailer writes beside us: a log that grows while it is read, or that is
// cut short, ends its scan and the run comes to its end.
TEST_F(Faults, ALogChangedWhileItIsReadEndsItsScan) {
  for (const bool truncates : {false, true}) {
    SCOPED_TRACE(truncates ? "cut short" : "growing");
    Put("c/net/cost3.log", BigLog(400000));
    RunResult r;
    {
      LogWriter writer(Host("c/net/cost3.log"), truncates);
      usleep(2000);
      r = tvxtest::Run(Job());
    }
    EXPECT_EQ(r.Signal, 0);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    const auto report = tvxtest::Lines(ReportText());
    ASSERT_GE(report.size(), 5u);
    EXPECT_EQ(report.back(), std::string(79, '='));
    if (!truncates) {
      EXPECT_GE(report.size(), 400005u);
    }
  }
}

}  // namespace
