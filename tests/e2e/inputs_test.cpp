// Inputs that are no regular file, end to end: a device that never ends,
// as a nodelist or a cost log, is refused at once with a line that says
// so; /dev/null reads as an empty file; a pipe, as the shell's <(...)
// gives one, is read to its end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/expected.h"
#include "testutil.h"

namespace {

using tvxtest::Dos;
using tvxtest::PrintTo;
using tvxtest::RunResult;
using tvxtest::RunSpec;

const std::string kNotice = "\xE2\x96\xA0 Logfile in Use, testing for 10 sec.";
const std::string kNeverEnds = "it is a device, which never ends";

class Inputs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (tvxtest::UnderWine()) GTEST_SKIP() << "/dev/zero and /dev/fd are POSIX names";
    tvxtest::WriteFile(dir_ / "c/net/cost3.log",
                       Dos({"Tarvex CostLog", "21.03.94 09:15:02 2:2454/101.0 3 148 25 7 1"}));
    tvxtest::MakeDirs(dir_ / "c/nodes");
  }

  // TASK 3 in the top directory, with the NODELIST line given; a guard
  // ends a run that hangs.
  RunSpec Job(const std::vector<std::string>& args, const std::string& nodelist) const {
    std::vector<std::string> config = {"COSTLOGFILE C:\\NET\\COST$T.LOG"};
    if (!nodelist.empty()) config.push_back("NODELIST " + nodelist);
    tvxtest::WriteFile(dir_ / "c/tarvex/TARVEX.CFG", Dos(config));
    RunSpec job;
    job.Args = args;
    job.Cwd = dir_.Path();
    job.Env = {{"TVXCOST_DRIVES", "C=" + dir_ / "c"}, {"TVX", "C:\\TARVEX"}, {"TASK", "3"}};
    job.KillAfterSeconds = 30;
    return job;
  }

  tvxtest::TempDir dir_;
};

struct EndlessCase {
  const char* Name;
  std::vector<std::string> Args;
  const char* Nodelist;  // the configuration's NODELIST line, "" none
  const char* Device;    // a name under the top directory made a link to /dev/zero, "" none
  int Code;
  std::string Note;  // standard error, "@TOP@" the top directory
  std::string Last;  // the console's last line, "" a quiet console
};

class EndlessDevice : public Inputs, public ::testing::WithParamInterface<EndlessCase> {};

// A device that never ends gives its documented result without a wait:
// a configured nodelist leaves the answers without names, a named one
// stops the run with 2, and a cost log with 5, as a log that cannot be
// opened does.
TEST_P(EndlessDevice, IsRefusedAtOnce) {
  const EndlessCase& c = GetParam();
  if (*c.Device != '\0') {
    ASSERT_EQ(symlink("/dev/zero", (dir_ / c.Device).c_str()), 0);
  }
  const RunResult r = tvxtest::Run(Job(c.Args, c.Nodelist));
  EXPECT_EQ(r.Signal, 0) << "the run hung";
  EXPECT_EQ(r.ExitCode, c.Code) << r.Errors;
  std::string note = c.Note;
  for (size_t at; (at = note.find("@TOP@")) != std::string::npos;) note.replace(at, 5, dir_.Path());
  EXPECT_EQ(r.Errors, note);
  const std::vector<std::string> lines = tvxtest::Lines(r.Output);
  EXPECT_EQ(lines.empty() ? std::string() : lines.back(), c.Last);
  EXPECT_EQ(r.Output.find(kNotice), std::string::npos) << "a wait for a device";
}

const std::string kNoNames = "; no system names are shown\n";

INSTANTIATE_TEST_SUITE_P(
    Inputs, EndlessDevice,
    ::testing::ValuesIn(std::vector<EndlessCase>{
        {"TheConfiguredNodelist", {"--csv=c.csv", "--quiet"}, "/dev/zero", "", 0,
         "tvxcost: cannot read the nodelist /DEV/ZERO (on this host /dev/zero): " + kNeverEnds +
             kNoNames,
         ""},
        {"ANodelistOfTheConfiguredDirectory", {"--csv=c.csv", "--quiet"}, "C:\\NODES",
         "c/nodes/NODELIST.500", 0,
         "tvxcost: cannot read the nodelist C:\\NODES\\NODELIST.500 (on this host "
         "@TOP@/c/nodes/NODELIST.500): " + kNeverEnds + kNoNames,
         ""},
        {"TheNamedNodelist", {"--csv=c.csv", "--quiet", "--nodelist=/dev/zero"}, "", "", 2,
         "tvxcost: cannot read the nodelist /dev/zero: " + kNeverEnds + "\n", ""},
        {"ThePrivateLog", {"-P/dev/zero", "-Lr.txt"}, "", "", 5,
         "tvxcost: cannot open /dev/zero: " + kNeverEnds + "\n",
         "! Disk Error #5 by File /dev/zero (0)"},
        {"TheTasksLog", {"-N2", "-Lr.txt"}, "", "c/net/cost2.log", 5,
         "tvxcost: cannot open @TOP@/c/net/cost2.log: " + kNeverEnds + "\n",
         "! Disk Error #5 by File C:\\NET\\COST2.LOG (0)"},
        {"ATasksLogOfAllTasks", {"-SALL", "-Lr.txt"}, "", "c/net/cost2.log", 5,
         "tvxcost: cannot open @TOP@/c/net/cost2.log: " + kNeverEnds + "\n",
         "! Disk Error #5 by File C:\\NET\\COST2.LOG (0)"},
    }),
    [](const auto& info) { return std::string(info.param.Name); });

// /dev/null reads as an empty log: the report without calls.
TEST_F(Inputs, NullReadsAsAnEmptyLog) {
  const RunResult r = tvxtest::Run(Job({"-P/dev/null", "-Lr.txt"}, ""));
  EXPECT_EQ(r.ExitCode, 0) << r.Errors;
  EXPECT_EQ(r.Errors, "");
  EXPECT_EQ(tvxtest::ReadFile(dir_ / "r.txt"),
            tvxtest::Report({}, " Total:      0                                  0     0.00"
                                "         0         0"));
}

// A pipe that a process writes, named as the shell's <(zcat old.log.gz)
// names one, is read to its end.
TEST_F(Inputs, APipeIsReadToItsEnd) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    close(pipeFds[0]);
    const std::string log = Dos({"Tarvex CostLog", "21.03.94 09:15:02 2:2454/101.0 3 148 25 7 1",
                                 "22.03.94 18:01:30 2:240/5.0 12 1234 310 42 1"});
    const bool whole = write(pipeFds[1], log.data(), log.size()) == static_cast<ssize_t>(log.size());
    _exit(whole ? 0 : 1);
  }
  // Only the writer holds the pipe's other end, so that its end ends the log.
  close(pipeFds[1]);
  const RunResult r =
      tvxtest::Run(Job({"-P/dev/fd/" + std::to_string(pipeFds[0]), "-Lr.txt"}, ""));
  close(pipeFds[0]);
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(r.Signal, 0);
  EXPECT_EQ(r.ExitCode, 0) << r.Errors;
  EXPECT_EQ(r.Errors, "");
  EXPECT_EQ(tvxtest::ReadFile(dir_ / "r.txt"),
            tvxtest::Report({"PVT  21.03.94 09:15:02  2:2454/101.0            3     1.48        "
                             "25         7",
                             "PVT  22.03.94 18:01:30  2:240/5.0              12    12.34       "
                             "310        42"},
                            " Total:      2                                 15    13.82       "
                            "335        49"));
}

}  // namespace
