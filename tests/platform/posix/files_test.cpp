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
#include <random>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/startup.h"
#include "platform/testing.h"
#include "testutil.h"

namespace {

namespace p = tvx::platform;

// Takes a lock in a child process and keeps it until destroyed.
class ChildLock {
 public:
  explicit ChildLock(const std::function<bool()>& take) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      const char c = take() ? 'y' : 'n';
      if (write(ready[1], &c, 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char c = 'n';
    ok_ = read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
  }
  ~ChildLock() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Ok() const { return ok_; }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

bool FcntlLock(const std::string& path, short type, off_t start, off_t len) {
  const int fd = open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = start;
  l.l_len = len;
  return fd >= 0 && fcntl(fd, F_SETLK, &l) == 0;
}

int OpenResult(const std::string& name) {
  p::TextFile f;
  const int r = p::OpenForReading(name, f);
  p::CloseFile(f);
  return r;
}

std::vector<std::string> AllLines(const std::string& name) {
  p::TextFile f;
  std::vector<std::string> lines;
  if (p::OpenForReading(name, f) != 0) return {"<not opened>"};
  std::string line;
  while (p::ReadLine(f, line)) lines.push_back(line);
  EXPECT_FALSE(p::ReadLine(f, line)) << "the end stays the end";
  p::CloseFile(f);
  return lines;
}

TEST(OpenForReadingTest, ResultsForMissingDirectoriesAndPermissions) {
  tvxtest::TempDir dir;
  tvxtest::WriteFile(dir / "log/cost.log", "x\r\n");
  tvxtest::WriteFile(dir / "secret/cost.log", "x\r\n");
  chmod((dir / "secret/cost.log").c_str(), 0);
  tvxtest::MakeDirs(dir / "closed");
  tvxtest::WriteFile(dir / "closed/cost.log", "x\r\n");
  chmod((dir / "closed").c_str(), 0);

  EXPECT_EQ(OpenResult(dir / "LOG/COST.LOG"), 0);
  EXPECT_EQ(OpenResult(dir / "log/none.log"), 2);
  EXPECT_EQ(OpenResult(dir / "none/cost.log"), 3);
  EXPECT_EQ(OpenResult(dir / "log/cost.log/x"), 3);
  EXPECT_EQ(OpenResult(dir / "log"), 5);
  EXPECT_EQ(OpenResult(""), 2);

  // Without root's override: a file without read permission, and one in a
  // closed directory.
  const auto refused = tvxtest::RunInChild([&] {
    if (!tvxtest::DropPermissionOverride()) _exit(99);
    const int a = OpenResult(dir / "secret/cost.log");
    const int b = OpenResult(dir / "closed/cost.log");
    const int c = OpenResult(dir / "log/cost.log");
    _exit(a == 5 && b == 5 && c == 0 ? 0 : 10 + a);
  });
  EXPECT_EQ(refused.ExitCode, 0);
}

TEST(OpenForReadingTest, ExclusiveLocksOfOthersGive163SharedOnesDoNot) {
  tvxtest::TempDir dir;
  const std::string log = dir / "cost.log";
  tvxtest::WriteFile(log, std::string(100, 'x'));
  {
    tvxtest::LockHolder holder(log, 0);
    EXPECT_EQ(OpenResult(log), 163);
    holder.Release();
    EXPECT_EQ(OpenResult(log), 0);
  }
  {
    ChildLock part([&] { return FcntlLock(log, F_WRLCK, 40, 10); });
    ASSERT_TRUE(part.Ok());
    EXPECT_EQ(OpenResult(log), 163);
  }
  EXPECT_EQ(OpenResult(log), 0);
  {
    ChildLock shared([&] {
      const int fd = open(log.c_str(), O_RDONLY);
      return fd >= 0 && flock(fd, LOCK_SH) == 0;
    });
    ChildLock readLock([&] { return FcntlLock(log, F_RDLCK, 0, 0); });
    ASSERT_TRUE(shared.Ok());
    ASSERT_TRUE(readLock.Ok());
    EXPECT_EQ(OpenResult(log), 0);
  }
}

TEST(OpenForReadingTest, AFifoWithoutWriterDoesNotHang) {
  tvxtest::TempDir dir;
  const std::string fifo = dir / "cost.log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const auto result = tvxtest::RunInChild([&] {
    alarm(5);  // a hang ends the child with SIGALRM
    tvx::platform::TextFile file;
    const int opened = tvx::platform::OpenForReading(fifo, file);
    std::string line;
    const bool gotLine = tvx::platform::ReadLine(file, line);
    _exit(opened == 0 && !gotLine ? 0 : 1);
  });
  EXPECT_EQ(result.Signal, 0);
  EXPECT_EQ(result.ExitCode, 0);
}

// A device other than /dev/null never ends: refused (5) as one that no
// wait helps, a link to it too; /dev/null is an empty file.
TEST(OpenForReadingTest, ADeviceThatNeverEndsIsRefused) {
  tvxtest::TempDir dir;
  ASSERT_EQ(symlink("/dev/zero", (dir / "NODELIST.500").c_str()), 0);
  const std::vector<std::string> devices = {"/dev/zero", "/dev/urandom", dir / "NODELIST.500"};
  for (const std::string& name : devices) {
    p::TextFile f;
    EXPECT_EQ(p::OpenForReading(name, f), 5) << name;
    EXPECT_TRUE(f.Endless) << name;
    EXPECT_EQ(p::FailureWords(), "it is a device, which never ends");
  }
  p::TextFile null;
  ASSERT_EQ(p::OpenForReading("/dev/null", null), 0);
  EXPECT_FALSE(null.Endless);
  std::string line;
  EXPECT_FALSE(p::ReadLine(null, line));
  p::TextFile missing;
  EXPECT_EQ(p::OpenForReading(dir / "none.log", missing), 2);
  EXPECT_FALSE(missing.Endless);
}

TEST(ReadLineTest, LineRulesAcrossBlocks) {
  tvxtest::TempDir dir;
  std::string bytes = "first\r\nlone\nLF\r\n" + std::string(300, 'x') + "\r\n";
  bytes += std::string("nul\0in\r\n", 8);
  const size_t block = 256 * 1024;
  bytes += std::string(block - 1 - bytes.size(), 'p');  // a long line whose CR ends the block
  bytes += "\r\nafter\r\r\nlast\x1a" "hidden\r\n";
  ASSERT_EQ(bytes[block - 1], '\r');
  ASSERT_EQ(bytes[block], '\n');
  tvxtest::WriteFile(dir / "mixed.log", bytes);
  const std::vector<std::string> expected = {
      "first", "lone", "LF", std::string(255, 'x'), std::string("nul\0in", 6),
      std::string(255, 'p'), "after", "", "last"};
  EXPECT_EQ(AllLines(dir / "mixed.log"), expected);
}

TEST(ReadLineTest, EndsOfFiles) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"abc", {"abc"}},
      {"abc\r\n", {"abc"}},
      {"abc\r", {"abc"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\r\r\n\r", {"", "", ""}},
      {"a\rb", {"a", "b"}},
      {"\n", {""}},
      {"a\nb\n\nc", {"a", "b", "", "c"}},
      {"a\n\r\nb", {"a", "", "b"}},
      {"a\r\n\nb\rc", {"a", "", "b", "c"}},
      {"\x1a" "abc\r\n", {}},
      {"abc\x1a", {"abc"}},
      {"abc\r\x1a\n", {"abc"}},
      {std::string(3 * 256 * 1024 + 7, 'y') + "\r\nz", {std::string(255, 'y'), "z"}},
  };
  tvxtest::TempDir dir;
  for (const Case& c : cases) {
    tvxtest::WriteFile(dir / "t.log", c.bytes);
    EXPECT_EQ(AllLines(dir / "t.log"), c.lines) << c.bytes.substr(0, 20);
  }
}

// The lines by the rules themselves, byte by byte: CR or LF ends a line, a
// CR takes an LF right after it along, 255 characters are kept, Ctrl-Z ends
// the file.
std::vector<std::string> ReferenceLines(const std::string& bytes) {
  std::vector<std::string> lines;
  const size_t end = std::min(bytes.find('\x1a'), bytes.size());
  size_t pos = 0;
  while (pos < end) {
    std::string line;
    while (pos < end && bytes[pos] != '\r' && bytes[pos] != '\n') {
      if (line.size() < 255) line += bytes[pos];
      ++pos;
    }
    if (pos < end) {
      ++pos;
      if (pos < end && bytes[pos - 1] == '\r' && bytes[pos] == '\n') ++pos;
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(ReadLineTest, RandomFilesGiveTheLinesOfTheRules) {
  // Files of several blocks whose line ends, long lines and Ctrl-Z fall
  // anywhere, block edges included.
  std::mt19937 rng(17);
  tvxtest::TempDir dir;
  for (int round = 0; round < 12; ++round) {
    std::string bytes;
    const size_t size = 256 * 1024 * (1 + round % 3) + rng() % 4096;
    while (bytes.size() < size) {
      switch (rng() % 8) {
        case 0: bytes += "\r\n"; break;
        case 1: bytes += '\r'; break;
        case 2: bytes += '\n'; break;
        case 3: bytes += std::string(rng() % 600, 'L'); break;
        default: bytes += "21.03.94 09:15:02 2:2454/101.0 3 148 25 7 1"; break;
      }
    }
    // A line end across the first block edge, then maybe a Ctrl-Z late on.
    bytes.replace(256 * 1024 - 1, 2, "\r\n");
    if (round % 4 == 3) bytes[bytes.size() - 1000] = '\x1a';
    tvxtest::WriteFile(dir / "big.log", bytes);
    const std::vector<std::string> expected = ReferenceLines(bytes);
    EXPECT_EQ(AllLines(dir / "big.log"), expected) << round;
  }
}

// The lines of a file read in windows of room bytes (0: the usual room), as
// a reader of windows takes them, cut to 255 characters; a failed read adds
// "<error N>" after the lines of its window.
std::vector<std::string> WindowLines(const std::string& name, size_t room) {
  p::SetWindowTuning({room, 0});
  p::TextFile f;
  std::vector<std::string> lines;
  if (p::OpenForReading(name, f) != 0) return {"<not opened>"};
  p::TextWindow windows[2];
  for (p::TextWindow& w : windows) {
    w.Room = p::WindowRoom(p::FileSizeNow(f));
    w.Data.reset(new char[w.Room]);
  }
  p::ReadWindow(f, nullptr, windows[0]);
  for (int i = 0;; i = 1 - i) {
    const p::TextWindow& w = windows[i];
    EXPECT_LE(w.Lines, w.Length);
    size_t at = 0;
    while (at < w.Lines) {
      const size_t begin = at;
      const size_t length = p::TakeLine(w.Data.get(), at, w.Lines);
      lines.emplace_back(w.Data.get() + begin, std::min<size_t>(length, 255));
    }
    if (w.Error != 0) {
      lines.push_back("<error " + std::to_string(w.Error) + ">");
      break;
    }
    if (w.AtEnd) break;
    p::ReadWindow(f, &w, windows[1 - i]);
  }
  p::CloseFile(f);
  p::SetWindowTuning({0, 0});
  return lines;
}

// Short random files of many line ends and long lines, in windows of every
// room near the smallest: line ends, cuts and Ctrl-Z meet every window edge.
TEST(ReadWindowTest, WindowsOfEveryRoomGiveTheLinesOfTheRules) {
  std::mt19937 rng(29);
  tvxtest::TempDir dir;
  for (int round = 0; round < 8; ++round) {
    std::string bytes;
    const size_t size = 2000 + rng() % 3000;
    while (bytes.size() < size) {
      switch (rng() % 9) {
        case 0: bytes += "\r\n"; break;
        case 1: bytes += '\r'; break;
        case 2: bytes += '\n'; break;
        case 3: bytes += std::string(rng() % 700, 'L'); break;
        case 4: bytes += "\r\r\n\n"; break;
        default: bytes += "21.03.94 09:15:02 2:2454/101.0 3 148 25 7 1"; break;
      }
    }
    if (round % 3 == 2) bytes[bytes.size() - 1 - rng() % 500] = '\x1a';
    tvxtest::WriteFile(dir / "small.log", bytes);
    const std::vector<std::string> expected = ReferenceLines(bytes);
    for (size_t room = 300; room < 340; ++room) {
      EXPECT_EQ(WindowLines(dir / "small.log", room), expected) << round << " room " << room;
    }
    EXPECT_EQ(WindowLines(dir / "small.log", 0), expected) << round;
  }
  // Large files in the usual windows, the first block's edge at a line end.
  for (int round = 0; round < 3; ++round) {
    std::string bytes;
    while (bytes.size() < (5u << 20) + 77) {
      bytes += rng() % 5 == 0 ? std::string(rng() % 900, 'x') + "\r\n"
                              : "21.03.94 09:15:02 2:2454/101.0 3 148 25 7 1\r\n";
    }
    bytes.replace((2u << 20) - 1, 2, "\r\n");
    tvxtest::WriteFile(dir / "big.log", bytes);
    EXPECT_EQ(WindowLines(dir / "big.log", 0), ReferenceLines(bytes)) << round;
  }
}

// The line ends and cuts at the edge of a 300-byte window, one by one.
TEST(ReadWindowTest, LineEndsAtTheEdgeOfAWindow) {
  const std::string head = "head\r\n";
  const std::string pad(299 - head.size(), 'a');  // the next byte is the window's last
  struct Case {
    const char* Name;
    std::string Bytes;
    std::vector<std::string> Lines;
  } cases[] = {
      {"CR last, LF first", head + pad + "\r\nnext\r\n", {"head", pad.substr(0, 255), "next"}},
      {"CR last, CR first", head + pad + "\r\rnext", {"head", pad.substr(0, 255), "", "next"}},
      {"LF last, LF first", head + pad + "\n\nnext", {"head", pad.substr(0, 255), "", "next"}},
      {"LF last, CR first", head + pad + "\n\r\nnext", {"head", pad.substr(0, 255), "", "next"}},
      {"CR LF at the end", head + pad + "\r\n", {"head", pad.substr(0, 255)}},
      {"CR at the end", head + pad + "\r", {"head", pad.substr(0, 255)}},
      {"a cut line ends in LF", head + std::string(700, 'b') + "\nafter\n",
       {"head", std::string(255, 'b'), "after"}},
      {"a cut line ends in CR at the edge", head + std::string(893, 'c') + "\r\nafter",
       {"head", std::string(255, 'c'), "after"}},
      {"a first line longer than a window", std::string(1000, 'f') + "\nafter",
       {std::string(255, 'f'), "after"}},
      {"Ctrl-Z at the edge", head + pad + "\r\x1a" "hidden\r\n", {"head", pad.substr(0, 255)}},
  };
  tvxtest::TempDir dir;
  for (const Case& c : cases) {
    tvxtest::WriteFile(dir / "edge.log", c.Bytes);
    EXPECT_EQ(WindowLines(dir / "edge.log", 300), c.Lines) << c.Name;
    EXPECT_EQ(AllLines(dir / "edge.log"), c.Lines) << c.Name;
  }
}

struct ReadFault {
  long FailAt = 0;  // the read that fails, counted from 1
  long Seen = 0;
};
ReadFault readFault;

// Every read moves one byte; the chosen one fails.
p::FaultAnswer OneByteReads(p::Operation op) {
  if (op != p::Operation::Read) return {};
  if (++readFault.Seen == readFault.FailAt) return {EIO, 0};
  return {0, 1};
}

struct Ended {
  int Code;
};
[[noreturn]] void ThrowEnd(int code) { throw Ended{code}; }

// A failed read ends the reading after the lines that ReadLine gives before
// it stops, wherever the failure falls: before a line end, between CR and
// LF, just after either.
TEST(ReadWindowTest, AFailedReadKeepsTheLinesThatReadLineGaveBeforeIt) {
  tvxtest::TempDir dir;
  const std::string bytes = "head\r\nab\rcd\nef\r\n\r\r\n\n" + std::string(300, 'q') +
                            "\r\nlast\r\n" + std::string(20, 'r') + "\r";
  tvxtest::WriteFile(dir / "t.log", bytes);
  p::SetFaultHook(OneByteReads);
  p::SetExitHook(ThrowEnd);
  for (long failAt = 1; failAt <= static_cast<long>(bytes.size()) + 2; ++failAt) {
    readFault = ReadFault{failAt, 0};
    std::vector<std::string> byLine;
    {
      p::TextFile f;
      ASSERT_EQ(p::OpenForReading(dir / "t.log", f), 0);
      std::string line;
      testing::internal::CaptureStdout();  // the stop's line
      try {
        while (p::ReadLine(f, line)) byLine.push_back(line);
      } catch (const Ended& e) {
        byLine.push_back("<error " + std::to_string(e.Code) + ">");
      }
      testing::internal::GetCapturedStdout();
    }
    for (size_t room : {300u, 301u, 400u}) {
      readFault = ReadFault{failAt, 0};
      EXPECT_EQ(WindowLines(dir / "t.log", room), byLine) << "read " << failAt << ", room " << room;
    }
  }
  p::SetExitHook(nullptr);
  p::SetFaultHook(nullptr);
}

TEST(CreateFileTest, ReplacesACaseVariantAndWritesThroughTheBuffer) {
  tvxtest::TempDir dir;
  tvxtest::WriteFile(dir / "out/Report.txt", "old contents that are longer");
  p::OutFile out;
  p::CreateFile(dir / "OUT/REPORT.TXT", out);
  p::WriteText(out, "a");
  p::WriteNumber(out, -42, 5);
  p::WriteLine(out, "b");
  const std::string big(100000, 'q');
  p::WriteLine(out, big);
  p::WriteLine(out);
  p::CloseAndRenameIntoPlace(out);
  EXPECT_EQ(tvxtest::ReadFile(dir / "out/Report.txt"), "a  -42b\r\n" + big + "\r\n\r\n");
  EXPECT_FALSE(tvxtest::PathExists(dir / "out/REPORT.TXT"));

  p::CreateFile(dir / "OUT/New.Txt", out);
  p::CloseAndRenameIntoPlace(out);
  EXPECT_TRUE(tvxtest::PathExists(dir / "out/New.Txt"));
  EXPECT_EQ(tvxtest::ReadFile(dir / "out/New.Txt"), "");
}

using tvxtest::Entries;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// The name keeps the earlier file until the new one is closed; it then has
// the new contents with the earlier mode, also through a symbolic link.
TEST(CreateFileTest, ReplacesAnEarlierFileOnlyWhenClosed) {
  tvxtest::TempDir dir;
  tvxtest::WriteFile(dir / "out/report.txt", "old\r\n");
  chmod((dir / "out/report.txt").c_str(), 0640);
  tvxtest::WriteFile(dir / "real/target.txt", "old\r\n");
  symlink((dir / "real/target.txt").c_str(), (dir / "out/link.txt").c_str());
  for (const std::string name : {"report.txt", "link.txt"}) {
    p::OutFile out;
    p::CreateFile(dir / "out/" + name, out);
    p::WriteLine(out, std::string(3 << 20, 'n'));  // more than the buffer holds
    EXPECT_EQ(tvxtest::ReadFile(dir / "out/" + name), "old\r\n") << name;
    p::CloseAndRenameIntoPlace(out);
    EXPECT_EQ(tvxtest::ReadFile(dir / "out/" + name), std::string(3 << 20, 'n') + "\r\n");
  }
  EXPECT_EQ(ModeOf(dir / "out/report.txt"), 0640u);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "out/link.txt"));
  EXPECT_EQ(Entries(dir / "out"), (std::vector<std::string>{"link.txt", "report.txt"}));
  EXPECT_EQ(Entries(dir / "real"), (std::vector<std::string>{"target.txt"}));

  const mode_t mask = umask(022);
  p::OutFile fresh;
  p::CreateFile(dir / "out/new.txt", fresh);
  p::CloseAndRenameIntoPlace(fresh);
  umask(mask);
  EXPECT_EQ(ModeOf(dir / "out/new.txt"), 0644u);
}

// A link is followed by its text from where it lies, with no look at the
// directories above the working one: a user whose working directory lies in
// one that this user may not search replaces the file that a relative link
// there points to, as the kernel's own following would.
TEST(CreateFileTest, FollowsALinkWithoutLookingAboveTheWorkingDirectory) {
  tvxtest::TempDir dir;
  tvxtest::WriteFile(dir / "closed/work/target.txt", "old\r\n");
  ASSERT_EQ(symlink("target.txt", (dir / "closed/work/link.txt").c_str()), 0);
  const auto result = tvxtest::RunInChild([&] {
    if (chdir((dir / "closed/work").c_str()) != 0) _exit(98);
    chmod((dir / "closed").c_str(), 0);
    if (!tvxtest::DropPermissionOverride()) _exit(99);
    p::OutFile out;
    p::CreateFile("link.txt", out);
    p::WriteLine(out, "new");
    p::CloseAndRenameIntoPlace(out);
    _exit(0);
  });
  chmod((dir / "closed").c_str(), 0755);
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  EXPECT_EQ(tvxtest::ReadFile(dir / "closed/work/target.txt"), "new\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "closed/work/link.txt"));
  EXPECT_EQ(Entries(dir / "closed/work"), (std::vector<std::string>{"link.txt", "target.txt"}));
}

// /dev/stdout leads through a link of /proc whose text names no file when
// standard output is a pipe: the kernel's link is followed to the pipe.
TEST(CreateFileTest, WritesToAPipeThatOnlyTheKernelsLinkNames) {
  const auto result = tvxtest::RunInChild([] {
    p::OutFile out;
    p::CreateFile("/dev/stdout", out);
    p::WriteLine(out, "through the pipe");
    p::CloseAndRenameIntoPlace(out);
  });
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Output, "through the pipe\r\n");
}

// A stop while the report is written, by the real end of the process or by
// unwinding, leaves an earlier file as it was and nothing beside it.
TEST(CreateFileTest, AStopLeavesTheEarlierFileAndNothingElse) {
  for (const bool earlier : {true, false}) {
    for (const bool unwind : {false, true}) {
      tvxtest::TempDir dir;
      if (earlier) tvxtest::WriteFile(dir / "report.txt", "old\r\n");
      const auto result = tvxtest::RunInChild([&] {
        struct Ended {};
        if (unwind) p::SetExitHook([](int) { throw Ended{}; });
        try {
          p::OutFile out;
          p::CreateFile(dir / "report.txt", out);
          p::WriteLine(out, std::string(3 << 20, 'n'));
          p::Stop(101);
        } catch (const Ended&) {
          _exit(7);
        }
      });
      EXPECT_EQ(result.ExitCode, unwind ? 7 : 101);
      if (earlier) {
        EXPECT_EQ(tvxtest::ReadFile(dir / "report.txt"), "old\r\n");
        EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"report.txt"}));
      } else {
        EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{});
      }
    }
  }
}

// Without root's override: a read-only report is not replaced, and neither
// is a writable one in a read-only directory, which would have to be
// rewritten where it stands: a stop in its middle would leave it half
// written.
TEST(CreateFileTest, PermissionsAsAReplaceWouldHaveThem) {
  tvxtest::TempDir dir;
  tvxtest::WriteFile(dir / "open/kept.txt", "old\r\n");
  chmod((dir / "open/kept.txt").c_str(), 0444);
  tvxtest::WriteFile(dir / "shut/report.txt", "old\r\n");
  chmod((dir / "shut").c_str(), 0555);
  for (const std::string name : {"open/kept.txt", "shut/report.txt"}) {
    const auto refused = tvxtest::RunInChild([&] {
      if (!tvxtest::DropPermissionOverride()) _exit(99);
      p::OutFile out;
      p::CreateFile(dir / name, out);
      p::WriteLine(out, "new");
      p::CloseAndRenameIntoPlace(out);
      _exit(0);
    });
    EXPECT_EQ(refused.ExitCode, 5) << name;
    EXPECT_EQ(refused.Output, "! Error #5 (access denied)\r\n") << name;
    EXPECT_EQ(tvxtest::ReadFile(dir / name), "old\r\n") << name;
  }
  EXPECT_EQ(Entries(dir / "open"), (std::vector<std::string>{"kept.txt"}));
  EXPECT_EQ(Entries(dir / "shut"), (std::vector<std::string>{"report.txt"}));
}

TEST(StopTest, FailingOperationsStopWithTheirNumber) {
  tvxtest::TempDir dir;
  tvxtest::MakeDirs(dir / "sub");
  tvxtest::MakeDirs(dir / "locked");
  chmod((dir / "locked").c_str(), 0555);
  struct Case {
    std::function<void()> run;
    int code;
    std::string line;
  } cases[] = {
      {[] {
         p::OutFile out;
         p::CreateFile("/dev/full", out);
         p::WriteLine(out, "x");
         p::CloseAndRenameIntoPlace(out);
       },
       101, "! Error #101 (disk full)"},
      {[&] {
         p::OutFile out;
         p::CreateFile("/dev/full", out);
         p::WriteText(out, std::string(3 << 20, 'x'));  // more than the buffer: written at once
         _exit(0);
       },
       101, "! Error #101 (disk full)"},
      {[&] {
         p::OutFile out;
         p::CreateFile(dir / "missing/report.txt", out);
       },
       3, "! Error #3 (path not found)"},
      {[] {
         p::OutFile never;  // written without being created
         p::WriteText(never, std::string(3 << 20, 'x'));
         _exit(0);
       },
       5, "! Error #5 (access denied)"},
      {[&] {
         p::OutFile out;
         p::CreateFile(dir / "SUB", out);
       },
       5, "! Error #5 (access denied)"},
      {[&] {
         if (!tvxtest::DropPermissionOverride()) _exit(99);
         p::OutFile out;
         p::CreateFile(dir / "locked/report.txt", out);
       },
       5, "! Error #5 (access denied)"},
      {[] { p::Allocate(static_cast<size_t>(p::LargestFreeBlock()) + 1); }, 203,
       "! Error #203 (out of memory)"},
      {[] { p::Stop(163); }, 163, "! Error #163 (in use)"},
  };
  for (const Case& c : cases) {
    const auto result = tvxtest::RunInChild(c.run);
    EXPECT_EQ(result.ExitCode, c.code) << c.line;
    EXPECT_EQ(result.Output, c.line + "\r\n");
  }
}

TEST(StopTest, AConsoleThatCannotBeWrittenEndsTheProgram) {
  const auto result = tvxtest::RunInChild([] {
    const int full = open("/dev/full", O_WRONLY);
    dup2(full, 1);
    p::ConsoleWriteLine("lost");
    _exit(0);
  });
  EXPECT_EQ(result.ExitCode, 101);
  EXPECT_EQ(result.Output, "");
}

}  // namespace
