// The outputs of a run: the check of their names before the scan, the
// files beside them (without a name where the file system can), standard
// output by its other names, and the putting in place of a set of them,
// which a failure undoes, an ending signal waits for and another run's
// lock holds up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/startup.h"
#include "platform/testing.h"
#include "testutil.h"

namespace {

namespace p = tvx::platform;

using tvxtest::Entries;

std::vector<std::string> LeftBeside(const std::string& dir) {
  std::vector<std::string> left;
  for (const std::string& name : Entries(dir)) {
    if (name.rfind(".tvxcost.", 0) == 0) left.push_back(name);
  }
  return left;
}

// Whether the file system of dir makes files without a name.
bool TakesUnnamedFiles(const std::string& dir) {
  const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// A fresh start of the platform in a child, its ending signals caught.
void Fresh() {
  const char* argv[] = {"tvxcost"};
  p::InitPlatform(1, argv);
}

// Standard error of a child into a file, to be read by the test.
void ErrorsTo(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd, 2);
  close(fd);
}

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_ino;
}

// ---- The check of the names ------------------------------------------------

struct CheckCase {
  const char* Name;
  std::vector<std::pair<std::string, std::string>> Outputs;  // "-L" is checked for names only
  int Code;             // 0: every check passes
  std::string Errors;   // standard error, "<top>" for the directory
  std::string Output = "";  // standard output: a stop's line
  std::string Before = "";  // "log": the log is planned as read; "file", "input", "null":
                            // standard output is keep.txt, the log, /dev/null
  bool Unprivileged = false;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.Name; }

class CheckOutputs : public ::testing::TestWithParam<CheckCase> {
 protected:
  void SetUp() override {
    tvxtest::WriteFile(dir_ / "old.txt", "old\r\n");
    tvxtest::WriteFile(dir_ / "log.txt", "head\r\n");
    tvxtest::WriteFile(dir_ / "keep.txt", "keep\n");
    tvxtest::MakeDirs(dir_ / "sub");
    tvxtest::WriteFile(dir_ / "ro/kept.txt", "kept\r\n");
    chmod((dir_ / "ro").c_str(), 0555);
    ASSERT_EQ(symlink("old.txt", (dir_ / "lnk").c_str()), 0);
    ASSERT_EQ(symlink("new.txt", (dir_ / "dangling").c_str()), 0);
    ASSERT_EQ(symlink("log.txt", (dir_ / "loglink").c_str()), 0);
    ASSERT_EQ(link((dir_ / "old.txt").c_str(), (dir_ / "hard.txt").c_str()), 0);
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0644), 0);
  }

  std::string Top(std::string text) const {
    for (size_t at; (at = text.find("<top>")) != std::string::npos;) {
      text.replace(at, 5, dir_.Path());
    }
    return text;
  }

  tvxtest::TempDir dir_;
};

// Each case runs the checks in a child, in the order given, from the test
// directory: what it ends with and says, and that nothing was made or
// changed.
TEST_P(CheckOutputs, EndAsTheRulesSay) {
  const CheckCase& c = GetParam();
  const std::vector<std::string> before = Entries(dir_.Path());
  const std::string errors = dir_ / "sub/errors.txt";
  const auto result = tvxtest::RunInChild([&] {
    alarm(10);  // a FIFO's open that waits ends the child
    if (chdir(dir_.Path().c_str()) != 0) _exit(98);
    ErrorsTo(errors);
    if (c.Before == "file" || c.Before == "input" || c.Before == "null") {
      const std::string to = c.Before == "null"   ? "/dev/null"
                             : c.Before == "file" ? "keep.txt"
                                                  : "log.txt";
      const int fd = open(to.c_str(), O_WRONLY | O_APPEND);
      dup2(fd, 1);
      close(fd);
    }
    if (c.Unprivileged && !tvxtest::DropPermissionOverride()) _exit(99);
    Fresh();
    // Standard output taken elsewhere, the console's lines go to standard
    // error, as the run sends them.
    if (!c.Before.empty() && c.Before != "log") p::ConsoleOnStandardError(true);
    if (c.Before == "log" || c.Before == "input") p::PlanToRead("log.txt");
    for (const auto& [option, name] : c.Outputs) p::CheckOutput(option, Top(name), option == "-L");
    std::fflush(stdout);
    _exit(0);
  });
  EXPECT_EQ(result.Signal, 0);
  EXPECT_EQ(result.ExitCode, c.Code);
  EXPECT_EQ(tvxtest::ReadFile(errors), Top(c.Errors));
  std::filesystem::remove(errors);
  if (c.Before.empty() || c.Before == "log") {
    EXPECT_EQ(result.Output, c.Output);
  }
  EXPECT_EQ(Entries(dir_.Path()), before);
  EXPECT_EQ(tvxtest::ReadFile(dir_ / "old.txt"), "old\r\n");
  EXPECT_EQ(tvxtest::ReadFile(dir_ / "log.txt"), "head\r\n");
  EXPECT_EQ(tvxtest::ReadFile(dir_ / "keep.txt"), "keep\n");
  EXPECT_EQ(tvxtest::ReadFile(dir_ / "ro/kept.txt"), "kept\r\n");
  EXPECT_EQ(Entries(dir_ / "ro"), std::vector<std::string>{"kept.txt"});
}

const std::string kSameFile = ": give each output a file of its own\n";

INSTANTIATE_TEST_SUITE_P(
    Outputs, CheckOutputs,
    ::testing::ValuesIn(std::vector<CheckCase>{
        {"ALinkAndItsFile", {{"--csv", "old.txt"}, {"--json", "lnk"}}, 1,
         "tvxcost: --json names the same file as --csv (lnk)" + kSameFile},
        {"ADanglingLinkAndTheFileItWouldMake", {{"--csv", "new.txt"}, {"--json", "dangling"}}, 1,
         "tvxcost: --json names the same file as --csv (dangling)" + kSameFile},
        {"TwoCasesOfANewName", {{"--csv", "NEW.TXT"}, {"--html", "new.txt"}}, 1,
         "tvxcost: --html names the same file as --csv (new.txt)" + kSameFile},
        {"TwoSpellingsOfANewName",
         {{"--summary", "<top>/sub/../new.txt"}, {"--json", "./new.txt"}}, 1,
         "tvxcost: --json names the same file as --summary (./new.txt)" + kSameFile},
        {"TwoHardLinks", {{"--csv", "old.txt"}, {"--json", "hard.txt"}}, 1,
         "tvxcost: --json names the same file as --csv (hard.txt)" + kSameFile},
        {"TheReportTakesPart", {{"-L", "old.txt"}, {"--csv", "OLD.TXT"}}, 1,
         "tvxcost: --csv names the same file as -L (OLD.TXT)" + kSameFile},
        {"NullTakesAny", {{"--csv", "/dev/null"}, {"--json", "/dev/null"}, {"-L", "/dev/null"}},
         0, ""},
        {"StandardOutputTwice", {{"--csv", "-"}, {"--json", "-"}}, 1,
         "tvxcost: --csv and --json both write to standard output: give one of them a file\n"},
        {"StandardOutputByItsLink", {{"-L", "-"}, {"--csv", "/dev/stdout"}}, 1,
         "tvxcost: -L and --csv both write to standard output: give one of them a file\n"},
        {"StandardOutputByItsDescriptor", {{"--csv", "/dev/fd/1"}, {"--json", "/proc/self/fd/1"}},
         1, "tvxcost: --csv and --json both write to standard output: give one of them a file\n"},
        {"StandardOutputByTheFileItIs", {{"--csv", "keep.txt"}, {"--json", "-"}}, 1,
         "tvxcost: --csv and --json both write to standard output: give one of them a file\n", "",
         "file"},
        {"NullAsStandardOutputTakesAny",
         {{"--csv", "-"}, {"--json", "-"}, {"--html", "/dev/stdout"}}, 0, "", "", "null"},
        {"AMissingDirectory", {{"--csv", "none/calls.csv"}}, 3,
         "tvxcost: --csv: cannot create <top>/none/calls.csv: No such file or directory\n",
         "! Error #3 (path not found)\r\n"},
        {"ADirectory", {{"--html", "sub"}}, 5,
         "tvxcost: --html: cannot create sub: it is a directory\n",
         "! Error #5 (access denied)\r\n"},
        {"AFileTheScanReads", {{"--csv", "LOG.TXT"}}, 5,
         "tvxcost: --csv names LOG.TXT, a file this run reads: it is not written\n",
         "! Error #5 (access denied)\r\n", "log"},
        {"ALinkToAFileTheScanReads", {{"--json", "loglink"}}, 5,
         "tvxcost: --json names loglink, a file this run reads: it is not written\n",
         "! Error #5 (access denied)\r\n", "log"},
        {"StandardOutputThatTheScanReads", {{"--summary", "-"}}, 5,
         "tvxcost: --summary: standard output is a file this run reads: it is not written\n"
         "! Error #5 (access denied)\r\n",
         "", "input"},
        {"AFifoThatNoneReads", {{"--csv", "fifo"}}, 5,
         "tvxcost: --csv: cannot write <top>/fifo: it is a FIFO that no process reads\n",
         "! Error #5 (access denied)\r\n"},
        {"ADirectoryThatTakesNoNewFile", {{"--csv", "ro/kept.txt"}}, 5,
         "tvxcost: --csv: cannot make the temporary file beside <top>/ro/kept.txt: Permission denied\n",
         "! Error #5 (access denied)\r\n", "", true},
        {"TheReportsOwnFaultsWait",
         {{"-L", "none/report.txt"}, {"-L", "sub"}, {"-L", "ro/kept.txt"}, {"-L", "fifo"}}, 0,
         "", "", "", true},
    }),
    [](const auto& info) { return std::string(info.param.Name); });

struct Ended {
  int Code;
};
[[noreturn]] void ThrowEnd(int code) { throw Ended{code}; }

// A FIFO is opened by the check, and that open is the one written: a
// reader that waits for the output sees it whole, where an open and a
// close to look would have ended its reading with nothing.
TEST(CheckOutputTest, AFifoIsOpenedOnceForItsReader) {
  tvxtest::TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    alarm(10);
    const int in = open(fifo.c_str(), O_RDONLY);
    std::string got;
    char block[4096];
    for (ssize_t n; (n = read(in, block, sizeof block)) > 0;) {
      got.append(block, static_cast<size_t>(n));
    }
    tvxtest::WriteFile(dir / "read.txt", got);
    _exit(0);
  }
  const auto writer = tvxtest::RunInChild([&] {
    alarm(10);
    Fresh();
    // Until the reader has come to its open, the check finds none; a
    // check that fails opens nothing.
    p::SetExitHook(ThrowEnd);
    for (;;) {
      try {
        p::CheckOutput("--csv", fifo);
        break;
      } catch (const Ended&) {
        usleep(1000);
      }
    }
    p::SetExitHook(nullptr);
    usleep(100 * 1000);  // the scan, meanwhile
    p::OutFile out;
    p::CreateFile(fifo, out);
    p::WriteLine(out, "the whole output");
    p::CloseAndRenameIntoPlace(out);
    _exit(0);
  });
  waitpid(reader, nullptr, 0);
  EXPECT_EQ(writer.ExitCode, 0);
  EXPECT_EQ(tvxtest::ReadFile(dir / "read.txt"), "the whole output\r\n");
}

// A FIFO that no process reads is refused at once by the create too.
TEST(CreateFileTest, AFifoThatNoneReadsIsRefusedAtOnce) {
  tvxtest::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  const auto result = tvxtest::RunInChild([&] {
    alarm(10);
    Fresh();
    p::OutFile out;
    p::CreateFile(dir / "fifo", out);
    _exit(0);
  });
  EXPECT_EQ(result.Signal, 0);
  EXPECT_EQ(result.ExitCode, 5);
  EXPECT_EQ(result.Output, "! Error #5 (access denied)\r\n");
}

// ---- Standard output by its other names ------------------------------------

TEST(StandardOutputTest, EveryNameOfItCounts) {
  tvxtest::TempDir dir;
  tvxtest::WriteFile(dir / "keep.txt", "keep\n");
  ASSERT_EQ(symlink("keep.txt", (dir / "keeplink").c_str()), 0);
  struct Case {
    const char* To;  // what standard output is: "pipe", a file of dir, or /dev/null
    std::vector<std::pair<std::string, bool>> Names;
  } cases[] = {
      {"pipe",
       {{"-", true}, {"/dev/stdout", true}, {"/dev/fd/1", true}, {"/proc/self/fd/1", true},
        {"/dev/null", false}, {"keep.txt", false}, {"/dev/stderr", false}}},
      {"keep.txt",
       {{"-", true}, {"/dev/stdout", true}, {"KEEP.TXT", true}, {"keeplink", true},
        {dir / "keep.txt", true}, {"new.txt", false}}},
      {"/dev/null", {{"-", true}, {"/dev/stdout", false}, {"/dev/null", false}}},
  };
  for (const Case& c : cases) {
    const auto result = tvxtest::RunInChild([&] {
      if (chdir(dir.Path().c_str()) != 0) _exit(98);
      if (std::string(c.To) != "pipe") {
        const int fd = open(c.To, O_WRONLY | O_APPEND);
        dup2(fd, 1);
        close(fd);
      }
      Fresh();
      // The first name judged wrong, counted from 1.
      for (size_t i = 0; i < c.Names.size(); ++i) {
        if (p::IsStandardOutput(c.Names[i].first) != c.Names[i].second) {
          _exit(static_cast<int>(i) + 1);
        }
      }
      _exit(0);
    });
    EXPECT_EQ(result.ExitCode, 0) << c.To << ": the name judged wrong, counted from 1";
  }
}

// A name of standard output is written through standard output: a file
// that it appends to keeps what it held and its inode.
TEST(StandardOutputTest, ANameOfItIsWrittenThroughIt) {
  tvxtest::TempDir dir;
  tvxtest::WriteFile(dir / "keep.txt", "keep\n");
  const ino_t inode = InodeOf(dir / "keep.txt");
  for (const std::string name : {"/dev/stdout", "keep.txt"}) {
    const auto result = tvxtest::RunInChild([&] {
      if (chdir(dir.Path().c_str()) != 0) _exit(98);
      const int fd = open("keep.txt", O_WRONLY | O_APPEND);
      dup2(fd, 1);
      close(fd);
      Fresh();
      p::OutFile out;
      p::CreateFile(name, out);
      p::WriteLine(out, "new by " + name);
      p::CloseAndRenameIntoPlace(out);
      _exit(out.Standard ? 0 : 7);
    });
    EXPECT_EQ(result.ExitCode, 0) << name;
  }
  EXPECT_EQ(tvxtest::ReadFile(dir / "keep.txt"),
            "keep\nnew by /dev/stdout\r\nnew by keep.txt\r\n");
  EXPECT_EQ(InodeOf(dir / "keep.txt"), inode);
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"keep.txt"});
}

// Standard output that is a file the run reads is refused where it is
// made, for the report too: the file is left as it was. (Standard output
// taken, the console's lines are on standard error.)
TEST(StandardOutputTest, OneThatTheRunReadsIsRefused) {
  tvxtest::TempDir dir;
  tvxtest::WriteFile(dir / "cost1.log", "head\r\n");
  const auto result = tvxtest::RunInChild([&] {
    Fresh();
    p::TextFile log;
    if (p::OpenForReading(dir / "cost1.log", log) != 0) _exit(98);
    dup2(1, 2);
    const int fd = open((dir / "cost1.log").c_str(), O_WRONLY | O_APPEND);
    dup2(fd, 1);
    close(fd);
    p::ConsoleOnStandardError(true);
    p::OutFile out;
    p::CreateStandardOutput(out);
    _exit(0);
  });
  EXPECT_EQ(result.ExitCode, 5);
  EXPECT_EQ(result.Output,
            "tvxcost: standard output is a file this run reads: it is not written\n"
            "! Error #5 (access denied)\r\n");
  EXPECT_EQ(tvxtest::ReadFile(dir / "cost1.log"), "head\r\n");
}

// ---- Files beside their names ----------------------------------------------

// SIGKILL, which no handler meets, while an output is written leaves the
// earlier file and nothing beside: the file beside has no name.
TEST(BesideTest, SigkillLeavesNothingBeside) {
  tvxtest::TempDir dir;
  if (!TakesUnnamedFiles(dir.Path())) {
    GTEST_SKIP() << "the file system of " << dir.Path() << " makes no file without a name";
  }
  tvxtest::WriteFile(dir / "report.txt", "old\r\n");
  for (const bool fresh : {false, true}) {
    const std::string name = fresh ? "fresh.txt" : "report.txt";
    const auto result = tvxtest::RunInChild([&] {
      Fresh();
      p::OutFile out;
      p::CreateFile(dir / name, out);
      p::WriteLine(out, std::string(3 << 20, 'n'));
      p::CloseOutFile(out);
      if (!out.Beside.empty() || !LeftBeside(dir.Path()).empty()) _exit(7);
      raise(SIGKILL);
    });
    EXPECT_EQ(result.Signal, SIGKILL) << name;
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"report.txt"}) << name;
    EXPECT_EQ(tvxtest::ReadFile(dir / "report.txt"), "old\r\n");
  }
}

int createFailure = 0;
p::FaultAnswer FirstCreateFails(p::Operation op) {
  if (op != p::Operation::Create || createFailure == 0) return {};
  const int error = createFailure;
  createFailure = 0;
  return {error, 0};
}

// Where the file system or the kernel makes no file without a name, the
// file beside gets a name of its own; any other refusal is the run's stop.
TEST(BesideTest, WithoutUnnamedFilesANameOfItsOwn) {
  struct Case {
    int Error;
    int Code;
  } cases[] = {{EOPNOTSUPP, 0}, {EISDIR, 0}, {EINVAL, 0},
               {EACCES, 5},     {EROFS, 5},  {ENOSPC, 101}, {ENOENT, 3}};
  for (const Case& c : cases) {
    tvxtest::TempDir dir;
    const auto result = tvxtest::RunInChild([&] {
      Fresh();
      umask(022);
      p::OutFile out;
      createFailure = c.Error;
      p::SetFaultHook(FirstCreateFails);
      p::CreateFile(dir / "fresh.txt", out);
      p::SetFaultHook(nullptr);
      p::WriteLine(out, "new");
      p::CloseOutFile(out);
      // Named, it is there beside its final name until it is put in place.
      if (out.Beside.empty() || LeftBeside(dir.Path()).size() != 1) _exit(7);
      p::CloseAndRenameIntoPlace(out);
      _exit(0);
    });
    EXPECT_EQ(result.ExitCode, c.Code) << c.Error;
    if (c.Code == 0) {
      EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"fresh.txt"});
      EXPECT_EQ(tvxtest::ReadFile(dir / "fresh.txt"), "new\r\n");
      struct stat st {};
      stat((dir / "fresh.txt").c_str(), &st);
      EXPECT_EQ(st.st_mode & 0777, 0644u);
    } else {
      EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{}) << c.Error;
    }
  }
}

// What a run that has ended left beside its outputs goes when the next run
// makes its files in that directory: this user's regular files of the
// program's name pattern whose lock it can take, nothing else; and nothing
// while another run holds the directory's lock to put its set in place.
TEST(BesideTest, TheNextRunRemovesOnlyWhatEndedRunsLeft) {
  struct Entry {
    const char* Name;
    const char* Is;  // "file", "held" (locked by a live process), "other" (another user's),
                     // "link", "dir", "fifo"
    bool Goes;
  };
  const std::vector<Entry> entries = {
      {".tvxcost.Left01", "file", true},   {".tvxcost.a1B2c3", "file", true},
      {".tvxcost.Held01", "held", false},  {".tvxcost.Other1", "other", false},
      {".tvxcost.Link01", "link", false},  {".tvxcost.Dir001", "dir", false},
      {".tvxcost.Fifo01", "fifo", false},  {".tvxcost.Short", "file", false},
      {".tvxcost.Long001", "file", false}, {".tvxcost.Bad-01", "file", false},
      {"x.tvxcost.Abc123", "file", false}, {".TVXCOST.Abc123", "file", false},
  };
  for (const bool dirHeld : {false, true}) {
    tvxtest::TempDir dir;
    tvxtest::WriteFile(dir / "target.txt", "a link's target\n");
    std::vector<std::unique_ptr<tvxtest::LockHolder>> holders;
    std::vector<std::string> kept = {"report.txt", "target.txt"};
    for (const Entry& e : entries) {
      const std::string path = dir / e.Name;
      const std::string is = e.Is;
      if (is == "other" && geteuid() != 0) continue;  // only root makes another user's file
      if (is == "link") {
        ASSERT_EQ(symlink("target.txt", path.c_str()), 0);
      } else if (is == "dir") {
        tvxtest::MakeDirs(path);
      } else if (is == "fifo") {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      } else {
        tvxtest::WriteFile(path, "left by an earlier run\n");
        if (is == "other") {
          ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        }
        if (is == "held") holders.push_back(std::make_unique<tvxtest::LockHolder>(path, 0));
      }
      if (!e.Goes || dirHeld) kept.push_back(e.Name);
    }
    if (dirHeld) holders.push_back(std::make_unique<tvxtest::LockHolder>(dir.Path(), 0));
    const auto result = tvxtest::RunInChild([&] {
      Fresh();
      p::OutFile out;
      p::CreateFile(dir / "report.txt", out);
      p::WriteLine(out, "new");
      p::CloseOutFile(out);
      p::SetWaitHook([](int) {});
      p::RenameIntoPlaceTogether();
      _exit(0);
    });
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(result.ExitCode, dirHeld ? 163 : 0);
    if (dirHeld) kept.erase(std::find(kept.begin(), kept.end(), "report.txt"));
    EXPECT_EQ(Entries(dir.Path()), kept) << (dirHeld ? "the directory held" : "");
    EXPECT_EQ(tvxtest::ReadFile(dir / "target.txt"), "a link's target\n");
  }
}

// Where the file beside has a name from the start, a live run's lock on it
// keeps it from the sweep of a second run in the same directory.
TEST(BesideTest, ALiveRunsNamedFileOutlastsAnotherRunsSweep) {
  tvxtest::TempDir dir;
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t live = fork();
  ASSERT_GE(live, 0);
  if (live == 0) {
    alarm(30);
    Fresh();
    p::OutFile out;
    createFailure = EOPNOTSUPP;
    p::SetFaultHook(FirstCreateFails);
    p::CreateFile(dir / "a.txt", out);
    p::SetFaultHook(nullptr);
    p::WriteLine(out, "a");
    p::CloseOutFile(out);
    char c = out.Beside.empty() ? 'n' : 'y';
    if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(1);
    p::RenameIntoPlaceTogether();
    _exit(0);
  }
  char c = 'n';
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y') << "the file beside got no name of its own";
  const std::vector<std::string> beside = LeftBeside(dir.Path());
  ASSERT_EQ(beside.size(), 1u);
  const auto other = tvxtest::RunInChild([&] {
    Fresh();
    p::OutFile out;
    p::CreateFile(dir / "b.txt", out);
    p::WriteLine(out, "b");
    p::CloseAndRenameIntoPlace(out);
    _exit(0);
  });
  EXPECT_EQ(other.ExitCode, 0);
  EXPECT_EQ(LeftBeside(dir.Path()), beside);
  ASSERT_EQ(write(go[1], &c, 1), 1);
  int status = -1;
  waitpid(live, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(tvxtest::ReadFile(dir / "a.txt"), "a\r\n");
  for (const int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

// An unnamed file beside keeps the mode of the file it replaces, and the
// owner, which it takes once it has its name.
TEST(BesideTest, TheReplacedFilesModeAndOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "a file of another user is made by root only";
  tvxtest::TempDir dir;
  tvxtest::WriteFile(dir / "report.txt", "old\r\n");
  chmod((dir / "report.txt").c_str(), 0640);
  ASSERT_EQ(chown((dir / "report.txt").c_str(), 65534, 65534), 0);
  const auto result = tvxtest::RunInChild([&] {
    Fresh();
    p::OutFile out;
    p::CreateFile(dir / "report.txt", out);
    p::WriteLine(out, "new");
    p::CloseAndRenameIntoPlace(out);
    _exit(0);
  });
  EXPECT_EQ(result.ExitCode, 0);
  struct stat st {};
  stat((dir / "report.txt").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(tvxtest::ReadFile(dir / "report.txt"), "new\r\n");
}

// ---- A set put in place ----------------------------------------------------

// The answers of the host's operations from the putting in place on: the
// nth operation of a kind fails with the error given.
struct Script {
  std::map<std::pair<p::Operation, int>, int> Fails;
  std::map<p::Operation, int> Seen;
};
Script script;

p::FaultAnswer Scripted(p::Operation op) {
  const int n = ++script.Seen[op];
  const auto it = script.Fails.find({op, n});
  return it == script.Fails.end() ? p::FaultAnswer{} : p::FaultAnswer{it->second, 0};
}

// Three outputs in two directories: two replace earlier files, one is new.
class OutputSet : public ::testing::Test {
 protected:
  void SetUp() override {
    tvxtest::WriteFile(dir_ / "a/report.txt", "old report\r\n");
    tvxtest::WriteFile(dir_ / "b/calls.csv", "old calls\r\n");
    tvxtest::MakeDirs(dir_ / "a");
  }
  std::vector<std::string> Names() const {
    return {dir_ / "a/report.txt", dir_ / "a/costs.json", dir_ / "b/calls.csv"};
  }

  // Makes the set in a child, puts it in place with the script's faults
  // and gives how the child ended; the files beside without a name count
  // the creates that name them first.
  tvxtest::RunResult PutInPlace(const Script& plan, const std::string& errors,
                                p::PauseHook pause = nullptr) {
    return tvxtest::RunInChild([&] {
      ErrorsTo(errors);
      Fresh();
      p::OutFile files[3];
      for (int i = 0; i < 3; ++i) {
        p::CreateFile(Names()[static_cast<size_t>(i)], files[i]);
        p::WriteLine(files[i], "new " + std::to_string(i));
        p::CloseOutFile(files[i]);
      }
      int unnamed = 0;
      for (const p::OutFile& f : files) unnamed += f.Beside.empty() ? 1 : 0;
      script = Script{};
      for (const auto& [at, error] : plan.Fails) {
        const int shift = at.first == p::Operation::Create ? unnamed : 0;
        script.Fails[{at.first, at.second + shift}] = error;
      }
      p::SetFaultHook(Scripted);
      p::SetPauseHook(pause);
      p::RenameIntoPlaceTogether();
      _exit(0);
    });
  }

  void ExpectOld() const {
    EXPECT_EQ(tvxtest::ReadFile(dir_ / "a/report.txt"), "old report\r\n");
    EXPECT_EQ(tvxtest::ReadFile(dir_ / "b/calls.csv"), "old calls\r\n");
    EXPECT_EQ(Entries(dir_ / "a"), std::vector<std::string>{"report.txt"});
    EXPECT_EQ(Entries(dir_ / "b"), std::vector<std::string>{"calls.csv"});
  }
  void ExpectNew() const {
    EXPECT_EQ(tvxtest::ReadFile(dir_ / "a/report.txt"), "new 0\r\n");
    EXPECT_EQ(tvxtest::ReadFile(dir_ / "a/costs.json"), "new 1\r\n");
    EXPECT_EQ(tvxtest::ReadFile(dir_ / "b/calls.csv"), "new 2\r\n");
    EXPECT_EQ(Entries(dir_ / "a"), (std::vector<std::string>{"costs.json", "report.txt"}));
    EXPECT_EQ(Entries(dir_ / "b"), std::vector<std::string>{"calls.csv"});
  }

  tvxtest::TempDir dir_;
};

// A rename that fails, wherever in the set, puts every file before it back:
// all old, nothing beside; with none failing, all new.
TEST_F(OutputSet, AFailedRenamePutsTheEarlierFilesBack) {
  int failures = 0;
  for (int n = 1;; ++n) {
    ASSERT_LT(n, 20) << "the set never goes in place";
    Script plan;
    plan.Fails[{p::Operation::Rename, n}] = EACCES;
    const std::string errors = dir_ / "errors.txt";
    const auto r = PutInPlace(plan, errors);
    const std::string said = tvxtest::ReadFile(errors);
    std::filesystem::remove(errors);
    if (r.ExitCode == 0) {
      ExpectNew();
      break;
    }
    ++failures;
    EXPECT_EQ(r.ExitCode, 5) << "rename " << n;
    EXPECT_EQ(r.Output, "! Error #5 (access denied)\r\n");
    EXPECT_EQ(said.rfind("tvxcost: cannot put the new file in place as " + dir_.Path(), 0), 0u)
        << said;
    EXPECT_NE(said.find(": Permission denied\n"), std::string::npos) << said;
    ExpectOld();
  }
  EXPECT_GE(failures, 3);
}

// Where the file system cannot swap two names, the earlier file is kept by
// a second name until the set is in place, and put back from it.
TEST_F(OutputSet, WithoutSwapsTheEarlierFileIsKeptByASecondName) {
  const std::string errors = dir_ / "errors.txt";
  {
    // The report's swap is not to be had; the CSV's fails after it.
    Script plan;
    plan.Fails[{p::Operation::Rename, 1}] = EINVAL;
    plan.Fails[{p::Operation::Rename, 5}] = EIO;
    const auto r = PutInPlace(plan, errors);
    EXPECT_EQ(r.ExitCode, 162);
    ExpectOld();
  }
  {
    Script plan;
    plan.Fails[{p::Operation::Rename, 1}] = EINVAL;
    EXPECT_EQ(PutInPlace(plan, errors).ExitCode, 0);
    ExpectNew();
  }
}

// A file system without second names either: that file can only be
// replaced for good, so it goes last, and a failure of it still puts every
// other one back.
TEST_F(OutputSet, AFileThatCanOnlyBeReplacedForGoodGoesLast) {
  const std::string errors = dir_ / "errors.txt";
  // The report: no swap (rename 1), no second name (create 1) at first and
  // when it comes again last (rename 5, create 2); then its rename (6).
  Script plan;
  plan.Fails[{p::Operation::Rename, 1}] = EINVAL;
  plan.Fails[{p::Operation::Create, 1}] = EPERM;
  plan.Fails[{p::Operation::Rename, 5}] = EINVAL;
  plan.Fails[{p::Operation::Create, 2}] = EPERM;
  Script failing = plan;
  failing.Fails[{p::Operation::Rename, 6}] = EACCES;
  const auto r = PutInPlace(failing, errors);
  EXPECT_EQ(r.ExitCode, 5);
  ExpectOld();
  EXPECT_EQ(PutInPlace(plan, errors).ExitCode, 0);
  ExpectNew();
}

void EndBetweenRenames(p::Pause where) {
  if (where == p::Pause::BetweenRenames) raise(SIGTERM);
}

// An ending signal while the set is put in place waits for the last of
// it: the program then ends by the signal with every file new.
TEST_F(OutputSet, AnEndingSignalWaitsForTheWholeSet) {
  const auto r = PutInPlace(Script{}, dir_ / "errors.txt", EndBetweenRenames);
  EXPECT_EQ(r.Signal, SIGTERM);
  ExpectNew();
}

// Holds the flock of a directory in a child until told to let it go: then
// it writes a byte back.
class DirectoryHolder {
 public:
  explicit DirectoryHolder(const std::string& dir) {
    if (pipe(tell_) != 0 || pipe(told_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
      char c = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      if (write(told_[1], &c, 1) != 1) _exit(1);
      if (read(tell_[0], &c, 1) != 1) _exit(1);
      flock(fd, LOCK_UN);
      if (write(told_[1], &c, 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    char c = 'n';
    ok_ = read(told_[0], &c, 1) == 1 && c == 'y';
  }
  ~DirectoryHolder() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Ok() const { return ok_; }
  // Lets the lock go and waits until it is gone.
  void Release() const {
    char c = 'g';
    if (write(tell_[1], &c, 1) == 1) {
      const ssize_t back = read(told_[0], &c, 1);
      static_cast<void>(back);
    }
  }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
  int tell_[2] = {-1, -1};
  int told_[2] = {-1, -1};
};

const DirectoryHolder* holder = nullptr;
int waits = 0;
int releaseAt = 0;
void CountedWait(int milliseconds) {
  if (milliseconds == 500) ++waits;
  if (waits == releaseAt && holder != nullptr) holder->Release();
}

// Another run's lock on a directory of the set holds the putting in place
// up: the waits of a locked log, then the stop with 163 and every file
// old; one let go meanwhile lets it go on at once.
TEST_F(OutputSet, AnotherRunsLockHoldsItUp) {
  DirectoryHolder other(dir_ / "b");
  ASSERT_TRUE(other.Ok());
  holder = &other;
  for (const int release : {0, 3}) {
    const std::string errors = dir_ / "errors.txt";
    const auto r = tvxtest::RunInChild([&] {
      ErrorsTo(errors);
      Fresh();
      waits = 0;
      releaseAt = release;
      p::SetWaitHook(CountedWait);
      p::OutFile files[3];
      for (int i = 0; i < 3; ++i) {
        p::CreateFile(Names()[static_cast<size_t>(i)], files[i]);
        p::WriteLine(files[i], "new " + std::to_string(i));
      }
      p::SetExitHook([](int code) { _exit(code == 163 && waits == 21 ? 63 : code); });
      p::RenameIntoPlaceTogether();
      _exit(waits == 3 ? 0 : 10 + waits);
    });
    if (release == 0) {
      EXPECT_EQ(r.ExitCode, 63) << "163 after 21 waits";
      EXPECT_EQ(r.Output, "! Error #163 (in use)\r\n");
      EXPECT_EQ(tvxtest::ReadFile(errors),
                "tvxcost: another run is renaming its outputs into place in " + dir_.Path() +
                    "/b: still so after 21 waits of half a second, 10.5 s in all; none of "
                    "this run's outputs was renamed into place\n");
      ExpectOld();
    } else {
      EXPECT_EQ(r.ExitCode, 0) << "three waits, then in place";
      ExpectNew();
    }
  }
  holder = nullptr;
}

}  // namespace

namespace {

// The logs of -SALL planned at once, each directory listed once: a name is
// matched as a lookup matches it, the exact one first, else the first case
// variant in byte order; what is missing or a directory is none.
TEST(PlanToReadAll, MatchesNamesAsALookupDoes) {
  tvxtest::TempDir dir;
  for (const char* name : {"COST1.LOG", "cost1.log", "Cost2.Log", "cOST2.LOG", "cost3.log"}) {
    tvxtest::WriteFile(dir / ("logs/" + std::string(name)), name);
  }
  tvxtest::MakeDirs(dir / "logs/COST4.LOG");
  const char* argv[] = {"tvxcost"};
  p::InitPlatform(1, argv);
  setenv("TVXCOST_DRIVES", ("C=" + dir.Path()).c_str(), 1);
  p::PlanToReadAll({"C:\\LOGS\\cost1.log", "C:\\LOGS\\COST2.LOG", "C:\\LOGS\\COST4.LOG",
                    "C:\\LOGS\\COST5.LOG", "C:\\NOWHERE\\COST1.LOG"});
  EXPECT_TRUE(p::IsReadThisRun(dir / "logs/cost1.log"));   // exact
  EXPECT_FALSE(p::IsReadThisRun(dir / "logs/COST1.LOG"));  // its variant is not
  EXPECT_TRUE(p::IsReadThisRun(dir / "logs/Cost2.Log"));   // first in byte order
  EXPECT_FALSE(p::IsReadThisRun(dir / "logs/cOST2.LOG"));
  EXPECT_FALSE(p::IsReadThisRun(dir / "logs/cost3.log"));  // not planned
  // One at a time gives the same.
  p::InitPlatform(1, argv);
  p::PlanToRead("C:\\LOGS\\COST2.LOG");
  EXPECT_TRUE(p::IsReadThisRun(dir / "logs/Cost2.Log"));
  unsetenv("TVXCOST_DRIVES");
}

}  // namespace
