// The Windows build under Wine, end to end: a cost log that another Windows
// process holds open with a share mode that denies reading is in use, as
// the mailer holding it; the program waits for it and, when it stays held,
// ends with 163. A file beside of the program's name that a process holds
// so that no one may delete it is a live run's: the sweep of what ended
// runs left passes it by.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/expected.h"
#include "testutil.h"

namespace {

using tvxtest::Dos;
using tvxtest::RunResult;
using tvxtest::RunSpec;

// The three bytes are the UTF-8 form of the square U+25A0, spelled out so that the source's
// encoding does not matter.
const std::string kBox = "\xE2\x96\xA0 ";
const std::string kScan3 = kBox + "Scanning Logfile (C:\\Net\\Cost3.Log)";
const std::string kNotice = kBox + "Logfile in Use, testing for 10 sec.";
const std::string kCall = "21.03.94 09:15:02 2:2454/101.0 3 148 25 7 1";

// holdfile.exe of the Windows build, run under the same Wine; it holds the
// file until it ends by itself or is ended here.
class WindowsHolder {
 public:
  // Returns only once the child has written "held", so a test that starts the program next finds
  // the file already open. With ms 0 no time is passed and the child holds the file until End.
  WindowsHolder(const std::string& path, int ms) {
    int ready[2];
    if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      dup2(ready[1], 1);
      close(ready[0]);
      close(ready[1]);
      // Declared outside the if below because argv keeps a pointer into it until execv.
      const std::string time = std::to_string(ms);
      std::vector<const char*> argv = {TVX_LAUNCHER, TVX_HOLDFILE, path.c_str()};
      if (ms > 0) argv.push_back(time.c_str());
      argv.push_back(nullptr);
      execv(argv[0], const_cast<char* const*>(argv.data()));
      // Reached only when execv fails; _exit keeps the child from running the test process's exit
      // handlers or flushing its copied buffers.
      _exit(127);
    }
    // The parent's write end has to go first: while it is open, a child that ends without "held"
    // would give no end of file and the read below would block for good.
    close(ready[1]);
    std::string said;
    char c;
    while (said.find("held") == std::string::npos && read(ready[0], &c, 1) == 1) said += c;
    close(ready[0]);
    if (said.find("held") == std::string::npos) {
      // A constructor that throws gets no destructor call, so the child is ended and reaped here.
      End();
      throw std::runtime_error("holdfile did not hold " + path);
    }
  }
  ~WindowsHolder() { End(); }
  WindowsHolder(const WindowsHolder&) = delete;
  WindowsHolder& operator=(const WindowsHolder&) = delete;

  // May be called more than once: pid_ becomes -1 after the child is reaped, so the destructor
  // does nothing after an explicit End.
  void End() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

class WindowsSharing : public ::testing::Test {
 protected:
  void SetUp() override {
    tvxtest::WriteFile(dir_ / "c/tarvex/TARVEX.CFG", Dos({"COSTLOGFILE C:\\NET\\COST$T.LOG"}));
    tvxtest::WriteFile(dir_ / "c/net/cost3.log", Dos({"Tarvex CostLog", kCall}));
  }
  RunSpec Job() const {
    RunSpec job;
    job.Args = {"-Lreport.txt"};
    job.Cwd = dir_.Path();
    // TASK 3 fills the $T of the configured name, giving COST3.LOG, which is c/net/cost3.log under
    // dir_.
    job.Env = {{"TVXCOST_DRIVES", "C=" + dir_ / "c"}, {"TVX", "C:\\TARVEX"}, {"TASK", "3"}};
    return job;
  }
  // Drops the first six lines. With fewer it records a failure and returns an empty list, so check
  // the size before indexing.
  std::vector<std::string> AfterBanner(const RunResult& r) const {
    std::vector<std::string> lines = tvxtest::Lines(r.Output);
    if (lines.size() < 6) {
      ADD_FAILURE() << "no banner:\n" << r.Output;
      return {};
    }
    return {lines.begin() + 6, lines.end()};
  }
  tvxtest::TempDir dir_;
};

TEST_F(WindowsSharing, HeldToTheEndGives163) {
  WindowsHolder holder(dir_ / "c/net/cost3.log", 0);
  const auto start = std::chrono::steady_clock::now();
  RunResult r = tvxtest::Run(Job());
  const auto waited = std::chrono::steady_clock::now() - start;
  holder.End();
  EXPECT_EQ(r.ExitCode, 163);
  EXPECT_EQ(r.Errors, "tvxcost: " + dir_.Path() +
                          "/c\\NET\\COST3.LOG was still held by another process after 21 waits "
                          "of half a second, 10.5 s in all (the count in brackets)\n");
  EXPECT_EQ(AfterBanner(r),
            (std::vector<std::string>{kScan3, kNotice,
                                      "! Disk Error #163 by File C:\\NET\\COST3.LOG (21)"}));
  // Only a lower bound, 21 * 500 = 10500 ms, since starting the program adds to the time.
  EXPECT_GE(waited, std::chrono::milliseconds(21 * 500));
  EXPECT_FALSE(tvxtest::PathExists(dir_ / "report.txt"));
  EXPECT_EQ(tvxtest::ReadFile(dir_ / "c/net/cost3.log"), Dos({"Tarvex CostLog", kCall}));
}

TEST_F(WindowsSharing, ReleasedInTimeIsRead) {
  // 1500 ms is about three half-second waits, well within the 21, yet the program must reach the
  // log before then for the notice to appear.
  WindowsHolder holder(dir_ / "c/net/cost3.log", 1500);
  RunResult r = tvxtest::Run(Job());
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Errors, "");
  const std::vector<std::string> lines = AfterBanner(r);
  ASSERT_GE(lines.size(), 2u) << r.Output;
  EXPECT_EQ(lines[0], kScan3);
  EXPECT_EQ(lines[1], kNotice);
  // The call's 148 is printed as 1.48, and with one call the total line repeats its figures.
  EXPECT_EQ(tvxtest::ReadFile(dir_ / "report.txt"),
            tvxtest::Report({"  3  21.03.94 09:15:02  2:2454/101.0            3     1.48        25         7"},
                            " Total:      1                                  3     1.48        25         7"));
}

// What runs that were ended from outside left beside their outputs goes
// when the next run makes its files there, but for a file that a live
// process holds and what is no such file.
TEST_F(WindowsSharing, TheNextRunRemovesWhatEndedRunsLeft) {
  const std::vector<std::string> gone = {".tvxcost.4242.0", ".tvxcost.4242.k3"};
  const std::vector<std::string> kept = {".tvxcost.4242.1", ".tvxcost.4242.0x", ".tvxcost.abc",
                                         ".tvxcost.7.7"};
  for (const std::string& name : gone) tvxtest::WriteFile(dir_ / name, "left\r\n");
  for (const std::string& name : kept) {
    if (name == ".tvxcost.7.7") {
      tvxtest::MakeDirs(dir_ / name);
    } else {
      tvxtest::WriteFile(dir_ / name, "kept\r\n");
    }
  }
  WindowsHolder live(dir_ / kept[0], 0);
  const RunResult r = tvxtest::Run(Job());
  live.End();
  EXPECT_EQ(r.ExitCode, 0) << r.Errors;
  EXPECT_EQ(r.Errors, "");
  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {"c", "report.txt"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tvxtest::Entries(dir_.Path()), expected);
}

}  // namespace
