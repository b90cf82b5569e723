// The outputs of a run end to end where a process is needed around it:
// standard output redirected to a file, to /dev/null or to a cost log,
// links and FIFOs made at run time, SIGKILL at every write, an ending
// signal between the renames of the set, and two runs at once on the same
// names, held at the chosen point by the fault host's pauses so that the
// window is reached on every run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/expected.h"
#include "testutil.h"

#ifndef TVX_FAULTHOST
#define TVX_FAULTHOST ""
#endif

namespace {

using tvxtest::Dos;
using tvxtest::PrintTo;
using tvxtest::RunResult;
using tvxtest::RunSpec;

const std::string kBox = "\xE2\x96\xA0 ";
const std::string kScan = kBox + "Scanning Logfile (";

// A log of n calls of task, one a second, interleaving with the others'.
std::string TaskLog(int task, int n) {
  std::string log = "Tarvex CostLog\r\n";
  char line[96];
  for (int i = 0; i < n; ++i) {
    const int t = 3 * i + task;
    std::snprintf(line, sizeof line, "%02d.03.94 %02d:%02d:%02d 2:24%d/%d 3 %d 10 2 1\r\n",
                  1 + t / 86400, t / 3600 % 24, t / 60 % 60, t % 60, task, i % 700, 36 + i % 50);
    log += line;
  }
  return log;
}

// A file's bytes as their length and a digest: a failed comparison of
// files of megabytes shows in a line.
std::string Summary(const std::string& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char text[64];
  std::snprintf(text, sizeof text, "%zu bytes, digest %016llx", bytes.size(),
                static_cast<unsigned long long>(h));
  return bytes.size() <= 32 ? bytes : text;
}

class Outputs : public ::testing::Test {
 protected:
  void SetUp() override {
    Put("c/tarvex/TARVEX.CFG", Dos({"COSTLOGFILE C:\\NET\\COST$T.LOG"}));
    for (int task = 1; task <= 3; ++task) {
      Put("c/net/cost" + std::to_string(task) + ".log", TaskLog(task, 20000));
    }
  }

  std::string Host(const std::string& rel) const { return dir_ / rel; }
  void Put(const std::string& rel, const std::string& bytes) const {
    tvxtest::WriteFile(Host(rel), bytes);
  }
  std::string Read(const std::string& rel) const { return tvxtest::ReadFile(Host(rel)); }

  // TASK 3, home C:\TARVEX, in the top directory, by the built program or
  // the fault host.
  RunSpec Job(const std::vector<std::string>& args, bool faultHost = false) const {
    RunSpec job;
    job.Args = args;
    job.Cwd = dir_.Path();
    job.Env = {{"TVXCOST_DRIVES", "C=" + Host("c")}, {"TVX", "C:\\TARVEX"}, {"TASK", "3"}};
    if (faultHost) job.Program = TVX_FAULTHOST;
    job.KillAfterSeconds = 60;
    return job;
  }

  // Every file of the tree with its bytes.
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.Path())) {
      const std::string rel = e.path().lexically_relative(dir_.Path()).string();
      files[rel] = e.is_regular_file() ? Summary(tvxtest::ReadFile(e.path().string())) : "<entry>";
    }
    return files;
  }

  std::vector<std::string> LeftBeside() const {
    std::vector<std::string> left;
    for (const auto& [rel, bytes] : Tree()) {
      if (std::filesystem::path(rel).filename().string().rfind(".tvxcost.", 0) == 0) {
        left.push_back(rel);
      }
    }
    return left;
  }

  // The console's lines after the banner.
  static std::vector<std::string> AfterBanner(const std::string& console) {
    const std::vector<std::string> lines = tvxtest::Lines(console);
    return lines.size() < 6 ? lines : std::vector<std::string>(lines.begin() + 6, lines.end());
  }

  static bool Scanned(const std::string& console) {
    return console.find(kScan) != std::string::npos;
  }

  tvxtest::TempDir dir_;
};

// ---- Standard output by its other names ------------------------------------

// Standard output appended to a file: /dev/stdout, /dev/fd/1 and the
// file's own name are standard output, so the output is appended too and
// the console's lines go to standard error; nothing else is made.
TEST_F(Outputs, StandardOutputByAnotherNameIsAppendedTo) {
  if (tvxtest::UnderWine()) GTEST_SKIP() << "/dev/stdout is a POSIX name";
  const RunResult plain = tvxtest::Run(Job({"--csv=calls.csv"}));
  ASSERT_EQ(plain.ExitCode, 0);
  const std::string csv = Read("calls.csv");
  std::filesystem::remove(Host("calls.csv"));
  for (const std::string name : {"/dev/stdout", "/dev/fd/1", "keep.txt", "KEEP.TXT"}) {
    Put("keep.txt", "kept\n");
    const auto before = Tree();
    RunSpec job = Job({"--csv=" + name});
    job.OutputFile = Host("keep.txt");
    const RunResult r = tvxtest::Run(job);
    EXPECT_EQ(r.ExitCode, 0) << name << ": " << r.Errors;
    EXPECT_EQ(Summary(Read("keep.txt")), Summary("kept\n" + csv)) << name;
    EXPECT_TRUE(Scanned(r.Errors)) << "the console on standard error: " << r.Errors;
    auto after = Tree();
    after.erase("keep.txt");
    auto was = before;
    was.erase("keep.txt");
    EXPECT_EQ(after, was) << name;
  }
}

struct StandardCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string To;  // standard output: "" a pipe, else a file of the tree
  int Code;
  std::string Note;  // the last line on standard error
  std::string Stop;  // the console's last line, "" none
  bool Scans;        // whether a log is read
};

class StandardOutput : public Outputs, public ::testing::WithParamInterface<StandardCase> {};

// Standard output takes one output by any of its names, and none where
// it is a file that the run reads; the report's own refusal shows where
// its writing line puts it. Nothing is written anywhere.
TEST_P(StandardOutput, TakesOneOutputAndNoInput) {
  if (tvxtest::UnderWine()) GTEST_SKIP() << "/dev/stdout is a POSIX name";
  const StandardCase& c = GetParam();
  Put("keep.txt", "kept\n");
  const auto before = Tree();
  RunSpec job = Job(c.Args);
  if (!c.To.empty()) job.OutputFile = Host(c.To);
  const RunResult r = tvxtest::Run(job);
  EXPECT_EQ(r.Signal, 0);
  EXPECT_EQ(r.ExitCode, c.Code);
  EXPECT_EQ(r.Output, "");
  EXPECT_NE(r.Errors.find("tvxcost: " + c.Note + "\n"), std::string::npos) << r.Errors;
  EXPECT_EQ(r.Errors.ends_with("\n" + c.Stop + "\r\n"), !c.Stop.empty()) << r.Errors;
  EXPECT_EQ(Scanned(r.Errors), c.Scans);
  EXPECT_EQ(Tree(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, StandardOutput,
    ::testing::ValuesIn(std::vector<StandardCase>{
        {"ItsLinkAndDash", {"--csv=/dev/stdout", "--json=-"}, "", 1,
         "--csv and --json both write to standard output: give one of them a file", "", false},
        {"TheReportAndItsFile", {"-Lkeep.txt", "--summary"}, "keep.txt", 1,
         "-L and --summary both write to standard output: give one of them a file", "", false},
        {"ItsDescriptorTwice", {"--html=/dev/fd/1", "--csv=/proc/self/fd/1"}, "", 1,
         "--csv and --html both write to standard output: give one of them a file", "", false},
        {"ACostLogThatTheSummaryWouldGrow", {"--summary"}, "c/net/cost3.log", 5,
         "--summary: standard output is a file this run reads: it is not written",
         "! Error #5 (access denied)", false},
        {"ACostLogThatTheReportWouldGrow", {"-L-"}, "c/net/cost3.log", 5,
         "standard output is a file this run reads: it is not written",
         "! Error #5 (access denied)", true},
    }),
    [](const auto& info) { return std::string(info.param.Name); });

struct FailingCase {
  const char* Name;
  std::vector<std::string> Args;
  const char* To;    // standard output: "closed", "full" (/dev/full), "head" (| head -1)
  int Code;          // -1: none, the run ended by SIGPIPE
  std::string Note;  // the one line on standard error, "" none
  std::string Stop;  // the console's stop line on standard error, "" none
  bool SigpipeIgnored = false;  // as the caller left it
};

class FailingStandardOutput : public Outputs,
                              public ::testing::WithParamInterface<FailingCase> {};

// Standard output that cannot be written gets one line on standard error
// that names the fault, then the exit status of that fault: the console's
// stop line only where the console is standard error. A pipe whose reader
// has gone ends the run by SIGPIPE without a word, as it does any tool;
// where the caller ignores SIGPIPE, the write fails like any other.
// Nothing is made or left beside.
TEST_P(FailingStandardOutput, IsSaidOnceOnStandardError) {
  if (tvxtest::UnderWine()) GTEST_SKIP() << "descriptors and /dev/full are POSIX ones";
  const FailingCase& c = GetParam();
  const auto before = Tree();
  RunSpec job = Job(c.Args);
  const std::string to = c.To;
  job.OutputClosed = to == "closed";
  job.OutputFirstLineOnly = to == "head";
  if (to == "full") job.OutputFile = "/dev/full";
  if (c.SigpipeIgnored) job.Ignored = {SIGPIPE};
  const RunResult r = tvxtest::Run(job);
  EXPECT_EQ(r.Signal, c.Code < 0 ? SIGPIPE : 0) << r.Errors;
  EXPECT_EQ(r.ExitCode, c.Code) << r.Errors;
  std::vector<std::string> notes;
  for (size_t at = 0; (at = r.Errors.find("tvxcost: ", at)) != std::string::npos; ++at) {
    notes.push_back(r.Errors.substr(at, r.Errors.find('\n', at) - at));
  }
  EXPECT_EQ(notes, c.Note.empty() ? std::vector<std::string>{}
                                  : std::vector<std::string>{"tvxcost: " + c.Note});
  if (!c.Stop.empty()) {
    EXPECT_TRUE(r.Errors.ends_with("\n" + c.Stop + "\r\n")) << r.Errors;
  } else if (!c.Note.empty()) {
    // The console is standard output: the note is all there is.
    EXPECT_EQ(r.Errors, "tvxcost: " + c.Note + "\n");
  }
  EXPECT_EQ(Tree(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FailingStandardOutput,
    ::testing::ValuesIn(std::vector<FailingCase>{
        {"ClosedUnderTheConsole", {"-Lr.txt"}, "closed", 162,
         "cannot write to standard output: it is closed", ""},
        {"FullUnderTheConsole", {"-Lr.txt"}, "full", 101,
         "cannot write to standard output: No space left on device", ""},
        {"ClosedUnderAnOutput", {"--csv=-"}, "closed", 162,
         "cannot write to standard output: it is closed", "! Error #162 (input/output error)"},
        {"FullUnderAnOutput", {"--csv=-"}, "full", 101,
         "cannot write to standard output: No space left on device", "! Error #101 (disk full)"},
        {"ClosedUnderAQuietRun", {"-Lr.txt", "--json=-", "--quiet"}, "closed", 162,
         "cannot write to standard output: it is closed", "! Error #162 (input/output error)"},
        {"APipeWhoseReaderHasGone", {"-SALL", "--csv=-"}, "head", -1, "", ""},
        {"APipeWhoseReaderHasGoneWithSigpipeIgnored", {"-SALL", "--csv=-"}, "head", 162,
         "cannot write to standard output: Broken pipe", "! Error #162 (input/output error)",
         true},
    }),
    [](const auto& info) { return std::string(info.param.Name); });

// /dev/null takes every output, also as standard output, as a cron job's
// >/dev/null does.
TEST_F(Outputs, NullTakesEveryOutput) {
  if (tvxtest::UnderWine()) GTEST_SKIP() << "/dev/null is a POSIX name";
  const auto before = Tree();
  const std::vector<std::vector<std::string>> asked = {
      {"-L/dev/null", "--csv=/dev/null", "--json=/dev/null"},
      {"-L-", "--csv=-", "--json=/dev/stdout", "--summary", "--html=/dev/null"}};
  for (const std::string to : {"", "/dev/null"}) {
    for (const std::vector<std::string>& args : asked) {
      RunSpec job = Job(args);
      job.OutputFile = to;
      const RunResult r = tvxtest::Run(job);
      if (to.empty() && args[0] == "-L-") {
        // On a pipe, standard output takes one only.
        EXPECT_EQ(r.ExitCode, 1) << r.Errors;
        continue;
      }
      EXPECT_EQ(r.ExitCode, 0) << args[0] << " " << to << ": " << r.Errors;
      EXPECT_EQ(r.Errors.find("tvxcost: "), std::string::npos) << r.Errors;
    }
  }
  EXPECT_EQ(Tree(), before);
}

// ---- Names made at run time ------------------------------------------------

// Two outputs that reach one file through a link, a dangling link or a
// second name are a fault of the command line: no log is read, nothing
// is written, and the CSV is not lost under the JSON document.
TEST_F(Outputs, LinksToOneFileAreAFaultOfTheCommandLine) {
  if (tvxtest::UnderWine()) GTEST_SKIP() << "the links are POSIX ones";
  Put("old.csv", "older calls\r\n");
  ASSERT_EQ(symlink("new.csv", Host("dangling").c_str()), 0);
  ASSERT_EQ(symlink("old.csv", Host("lnk").c_str()), 0);
  ASSERT_EQ(link(Host("old.csv").c_str(), Host("hard.csv").c_str()), 0);
  const auto before = Tree();
  const std::vector<std::vector<std::string>> asked = {
      {"--csv=new.csv", "--json=dangling"},
      {"-Llnk", "--csv=old.csv"},
      {"--csv=" + Host("old.csv"), "--html=hard.csv"}};
  const std::vector<std::string> notes = {
      "--json names the same file as --csv (dangling)",
      "--csv names the same file as -L (old.csv)",
      "--html names the same file as --csv (hard.csv)"};
  for (size_t i = 0; i < asked.size(); ++i) {
    const RunResult r = tvxtest::Run(Job(asked[i]));
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Errors, "tvxcost: " + notes[i] + ": give each output a file of its own\n");
    EXPECT_EQ(AfterBanner(r.Output), std::vector<std::string>{});
  }
  EXPECT_EQ(Tree(), before);
}

// Under -SALL an output named like a task's log that the scan has not
// read yet is refused before the first log is read.
TEST_F(Outputs, AnOutputOverALogNotYetReadIsRefused) {
  const auto before = Tree();
  const RunResult r = tvxtest::Run(Job({"-SALL", "-Lreport.txt", "--csv=c\\NET\\COST3.LOG"}));
  EXPECT_EQ(r.ExitCode, 5);
  EXPECT_EQ(r.Errors,
            "tvxcost: --csv names c\\NET\\COST3.LOG, a file this run reads: it is not written\n");
  EXPECT_EQ(AfterBanner(r.Output), std::vector<std::string>{"! Error #5 (access denied)"});
  EXPECT_EQ(Tree(), before);
}

// A process that reads the FIFO to its end into a file (a guard of 30 s
// against a hang); its pid.
pid_t ReadInChild(const std::string& fifo, const std::string& into) {
  const pid_t reader = fork();
  if (reader != 0) return reader;
  alarm(30);
  const int in = open(fifo.c_str(), O_RDONLY);
  std::string got;
  char block[65536];
  for (ssize_t n; (n = read(in, block, sizeof block)) > 0;) got.append(block, static_cast<size_t>(n));
  tvxtest::WriteFile(into, got);
  _exit(0);
}

// A FIFO that no process reads is refused at once; one that a process
// reads gets the whole output.
TEST_F(Outputs, AFifoIsWrittenOnlyForAReader) {
  if (tvxtest::UnderWine()) GTEST_SKIP() << "a FIFO of the host is no Windows file";
  ASSERT_EQ(mkfifo(Host("fifo").c_str(), 0644), 0);
  const RunResult refused = tvxtest::Run(Job({"--csv=fifo"}));
  EXPECT_EQ(refused.Signal, 0);
  EXPECT_EQ(refused.ExitCode, 5);
  EXPECT_EQ(refused.Errors, "tvxcost: --csv: cannot write " + Host("fifo") +
                                ": it is a FIFO that no process reads\n");
  EXPECT_FALSE(Scanned(refused.Output));

  const RunResult plain = tvxtest::Run(Job({"--csv=calls.csv"}));
  ASSERT_EQ(plain.ExitCode, 0);
  const pid_t reader = ReadInChild(Host("fifo"), Host("read.csv"));
  ASSERT_GE(reader, 0);
  // Until the reader has opened its end, the run is refused; it is tried
  // again, which touches nothing.
  RunResult r;
  for (int tries = 0; tries < 500; ++tries) {
    r = tvxtest::Run(Job({"--csv=fifo"}));
    if (r.ExitCode != 5) break;
    usleep(10 * 1000);
  }
  waitpid(reader, nullptr, 0);
  EXPECT_EQ(r.ExitCode, 0) << r.Errors;
  EXPECT_EQ(Summary(Read("read.csv")), Summary(Read("calls.csv")));
}

// With standard error closed, a FIFO that the check opens before the scan
// takes no word that the scan says: the reader gets the CSV alone.
TEST_F(Outputs, AClosedStandardErrorIsNoOutputsPlace) {
  if (tvxtest::UnderWine()) GTEST_SKIP() << "a FIFO of the host is no Windows file";
  // Its first line reads as a call, which standard error would say.
  Put("first.log", TaskLog(1, 50).substr(std::string("Tarvex CostLog\r\n").size()));
  const RunResult plain = tvxtest::Run(Job({"-Pfirst.log", "--csv=calls.csv"}));
  ASSERT_EQ(plain.ExitCode, 0);
  ASSERT_NE(plain.Errors, "");
  ASSERT_EQ(mkfifo(Host("fifo").c_str(), 0644), 0);
  const pid_t reader = ReadInChild(Host("fifo"), Host("read.csv"));
  ASSERT_GE(reader, 0);
  RunResult r;
  for (int tries = 0; tries < 500; ++tries) {
    RunSpec job = Job({"-Pfirst.log", "--csv=fifo"});
    job.ErrorsClosed = true;
    r = tvxtest::Run(job);
    if (r.ExitCode != 5) break;  // until the reader has opened its end
    usleep(10 * 1000);
  }
  waitpid(reader, nullptr, 0);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(Summary(Read("read.csv")), Summary(Read("calls.csv")));
}

// ---- The set put in place --------------------------------------------------

const std::vector<std::string> kSet = {"report.txt", "calls.csv", "costs.json", "costs.html"};
const std::vector<std::string> kSetArgs = {"-Lreport.txt", "--csv=calls.csv", "--json=costs.json",
                                           "--html=costs.html"};

class OutputSet : public Outputs {
 protected:
  void SetUp() override {
    Outputs::SetUp();
    if (tvxtest::UnderWine() || std::string(TVX_FAULTHOST).empty()) {
      GTEST_SKIP() << "no fault host on this side";
    }
  }
  void PutOld() const {
    for (const std::string& name : kSet) Put(name, "older " + name);
  }
  // The files of the set as a run of args makes them.
  std::map<std::string, std::string> Made(const std::vector<std::string>& args) const {
    const RunResult r = tvxtest::Run(Job(args));
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
    std::map<std::string, std::string> made;
    for (const std::string& name : kSet) made[name] = Summary(Read(name));
    return made;
  }
  std::map<std::string, std::string> Now() const {
    std::map<std::string, std::string> now;
    for (const std::string& name : kSet) now[name] = Summary(Read(name));
    return now;
  }
  std::map<std::string, std::string> Old() const {
    std::map<std::string, std::string> old;
    for (const std::string& name : kSet) old[name] = "older " + name;
    return old;
  }
};

// SIGKILL, which no handler meets, at any write or lookup of a run with
// every output, before the set is put in place: the earlier files stay
// and nothing is left beside, since the files beside have no name until
// then. (Once they are named to be swapped into place, SIGKILL can leave
// them, as it can a mix of old and new files: no program can hold it off;
// the next run removes them.)
TEST_F(OutputSet, SigkillLeavesNothingBeside) {
  {
    const std::string probe = dir_ / ".";
    const int fd = open(probe.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) {
      GTEST_SKIP() << "the file system of " << dir_.Path() << " makes no file without a name";
    }
    close(fd);
  }
  for (const char* kind : {"write", "lookup"}) {
    int killed = 0;
    for (int n = 1;; n += n < 16 ? 1 : n / 4) {
      ASSERT_LT(n, 1000) << "the run never ends";
      PutOld();
      RunSpec job = Job(kSetArgs, true);
      job.Env.emplace_back("TVXTEST_SIGNAL", std::string(kind) + ":" + std::to_string(n) + ":9");
      const RunResult r = tvxtest::Run(job);
      EXPECT_EQ(LeftBeside(), std::vector<std::string>{}) << kind << " " << n;
      if (r.Signal == 0) {
        EXPECT_EQ(r.ExitCode, 0) << kind << " " << n;
        break;
      }
      ++killed;
      EXPECT_EQ(r.Signal, SIGKILL);
      EXPECT_EQ(Now(), Old()) << kind << " " << n;
    }
    EXPECT_GT(killed, 2) << kind;
  }
}

// An ending signal while the set is put in place, between one rename and
// the next, waits for the last of them: the run then ends by the signal,
// every file new.
TEST_F(OutputSet, AnEndingSignalBetweenTheRenamesWaitsForTheSet) {
  const auto made = Made(kSetArgs);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    PutOld();
    RunSpec job = Job(kSetArgs, true);
    job.Env.emplace_back("TVXTEST_PAUSE", "between-renames:2");
    tvxtest::Started run(job);
    ASSERT_TRUE(run.WaitStopped()) << "the run never came between two renames";
    run.Signal(signal);
    run.Continue();
    const RunResult r = run.Finish();
    EXPECT_EQ(r.Signal, signal);
    EXPECT_EQ(Now(), made) << "signal " << signal;
    EXPECT_EQ(LeftBeside(), std::vector<std::string>{});
  }
}

// An earlier file that cannot be removed once the set is in place is named
// on standard error and left; the run has put every output in place.
TEST_F(OutputSet, AnEarlierFileThatCannotBeRemovedIsNamed) {
  const auto made = Made(kSetArgs);
  PutOld();
  RunSpec job = Job(kSetArgs, true);
  job.Env.emplace_back("TVXTEST_FAULT", "remove:1:" + std::to_string(EACCES));
  const RunResult r = tvxtest::Run(job);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(Now(), made);
  const std::vector<std::string> left = LeftBeside();
  ASSERT_EQ(left.size(), 1u);
  const auto replaced = std::find_if(kSet.begin(), kSet.end(), [&](const std::string& name) {
    return Read(left[0]) == "older " + name;
  });
  ASSERT_NE(replaced, kSet.end()) << "no earlier file left";
  EXPECT_EQ(r.Errors, "tvxcost: cannot remove " + Host(left[0]) + ", the earlier file of " +
                          Host(*replaced) + ": Permission denied; it is left there\n");
  // The next run in the directory takes it away.
  const RunResult next = tvxtest::Run(Job(kSetArgs));
  EXPECT_EQ(next.ExitCode, 0);
  EXPECT_EQ(next.Errors, "");
  EXPECT_EQ(LeftBeside(), std::vector<std::string>{});
}

// SIGKILL between the renames leaves the files beside, whole, under their
// own names; the next run in the directory removes them, quietly.
TEST_F(OutputSet, TheNextRunRemovesWhatSigkillLeft) {
  const auto made = Made(kSetArgs);
  PutOld();
  RunSpec job = Job(kSetArgs, true);
  job.Env.emplace_back("TVXTEST_PAUSE", "between-renames:1");
  tvxtest::Started run(job);
  ASSERT_TRUE(run.WaitStopped()) << "the run never came between two renames";
  run.Signal(SIGKILL);
  EXPECT_EQ(run.Finish().Signal, SIGKILL);
  const std::vector<std::string> left = LeftBeside();
  EXPECT_EQ(left.size(), kSet.size());
  for (const std::string& name : left) {
    const std::string bytes = Summary(Read(name));
    const bool whole = std::any_of(kSet.begin(), kSet.end(), [&](const std::string& output) {
      return bytes == made.at(output) || bytes == "older " + output;
    });
    EXPECT_TRUE(whole) << name << ": " << bytes;
  }
  const RunResult next = tvxtest::Run(Job(kSetArgs));
  EXPECT_EQ(next.ExitCode, 0);
  EXPECT_EQ(next.Errors, "");
  EXPECT_EQ(Now(), made);
  EXPECT_EQ(LeftBeside(), std::vector<std::string>{});
}

// A run that is putting its set in place keeps every file beside while a
// second run on other names in the same directory makes its own: the
// second waits for the first's lock, and both sets go in place whole.
TEST_F(OutputSet, ALiveRunKeepsItsFilesBeside) {
  const std::vector<std::string> otherArgs = {"-Lother.txt", "--csv=other.csv", "-A2:241/1"};
  const RunResult alone = tvxtest::Run(Job(otherArgs));
  ASSERT_EQ(alone.ExitCode, 0);
  const std::string otherReport = Summary(Read("other.txt"));
  const std::string otherCsv = Summary(Read("other.csv"));
  const auto made = Made(kSetArgs);
  PutOld();
  RunSpec first = Job(kSetArgs, true);
  first.Env.emplace_back("TVXTEST_PAUSE", "between-renames:1");
  tvxtest::Started one(first);
  ASSERT_TRUE(one.WaitStopped());
  const auto halfway = Tree();
  ASSERT_FALSE(LeftBeside().empty());
  RunSpec second = Job(otherArgs, true);
  second.Env.emplace_back("TVXTEST_PAUSE", "lock-wait:1");
  tvxtest::Started two(second);
  ASSERT_TRUE(two.WaitStopped()) << "the second run did not wait for the lock";
  // The second run has made its files beside by now: the first's are as
  // they were.
  auto mine = Tree();
  for (auto it = mine.begin(); it != mine.end();) {
    it = halfway.count(it->first) == 0 ? mine.erase(it) : std::next(it);
  }
  EXPECT_EQ(mine, halfway);
  one.Continue();
  const RunResult r1 = one.Finish();
  EXPECT_EQ(r1.ExitCode, 0) << r1.Errors;
  EXPECT_EQ(r1.Errors, "");
  EXPECT_EQ(Now(), made);
  two.Continue();
  const RunResult r2 = two.Finish();
  EXPECT_EQ(r2.ExitCode, 0) << r2.Errors;
  EXPECT_EQ(Summary(Read("other.txt")), otherReport);
  EXPECT_EQ(Summary(Read("other.csv")), otherCsv);
  EXPECT_EQ(LeftBeside(), std::vector<std::string>{});
}

// Two runs on the same names at once: the second waits for the first's
// lock while the first is between its renames, then puts its own set in
// place whole; never one run's report beside the other's CSV.
TEST_F(OutputSet, TwoRunsAtOncePutTheirSetsInPlaceOneAfterTheOther) {
  std::vector<std::string> few = kSetArgs;
  few.push_back("-A2:241/1");
  const auto allMade = Made(kSetArgs);
  const auto fewMade = Made(few);
  ASSERT_NE(allMade, fewMade);
  PutOld();
  RunSpec first = Job(kSetArgs, true);
  first.Env.emplace_back("TVXTEST_PAUSE", "between-renames:1");
  RunSpec second = Job(few, true);
  second.Env.emplace_back("TVXTEST_PAUSE", "lock-wait:1");
  tvxtest::Started one(first);
  ASSERT_TRUE(one.WaitStopped());
  tvxtest::Started two(second);
  ASSERT_TRUE(two.WaitStopped()) << "the second run did not wait for the lock";
  one.Continue();
  const RunResult r1 = one.Finish();
  EXPECT_EQ(r1.ExitCode, 0) << r1.Errors;
  EXPECT_EQ(Now(), allMade) << "the first run's set, whole";
  two.Continue();
  const RunResult r2 = two.Finish();
  EXPECT_EQ(r2.ExitCode, 0) << r2.Errors;
  EXPECT_EQ(r2.Errors, "");
  EXPECT_EQ(Now(), fewMade) << "the second run's set, whole";
  EXPECT_EQ(LeftBeside(), std::vector<std::string>{});
}

// A second run that still finds the lock taken after the waits of a
// locked log stops with 163 and puts nothing in place; the first then
// puts its set in place whole.
TEST_F(OutputSet, ASecondRunGivesUpAfterTheWaits) {
  std::vector<std::string> few = kSetArgs;
  few.push_back("-A2:241/1");
  const auto allMade = Made(kSetArgs);
  PutOld();
  RunSpec first = Job(kSetArgs, true);
  first.Env.emplace_back("TVXTEST_PAUSE", "between-renames:1");
  tvxtest::Started one(first);
  ASSERT_TRUE(one.WaitStopped());
  const auto halfway = Now();
  RunSpec second = Job(few, true);
  second.Env.emplace_back("TVXTEST_WAIT_LOG", Host("waits.log"));
  const RunResult r2 = tvxtest::Run(second);
  EXPECT_EQ(r2.ExitCode, 163);
  EXPECT_EQ(AfterBanner(r2.Output).back(), "! Error #163 (in use)");
  EXPECT_EQ(r2.Errors, "tvxcost: another run is renaming its outputs into place in " + dir_.Path() +
                           ": still so after 21 waits of half a second, 10.5 s in all; none of "
                           "this run's outputs was renamed into place\n");
  std::string waits;
  for (int i = 0; i < 21; ++i) waits += "500\n";
  EXPECT_EQ(Read("waits.log"), waits);
  std::filesystem::remove(Host("waits.log"));
  EXPECT_EQ(Now(), halfway) << "the second run changed a file";
  one.Continue();
  const RunResult r1 = one.Finish();
  EXPECT_EQ(r1.ExitCode, 0);
  EXPECT_EQ(Now(), allMade);
  EXPECT_EQ(LeftBeside(), std::vector<std::string>{});
}

}  // namespace
