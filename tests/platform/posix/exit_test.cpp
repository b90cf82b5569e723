// The end of the program: the exit hook that a test or fuzz target puts in
// its place, files that close when a stop unwinds past them, the stop for
// memory that the host refuses outside the counted allocation, and an ending
// signal held off while the state its handler reads changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <new>
#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/internal.h"
#include "platform/posix/host.h"
#include "platform/startup.h"
#include "platform/testing.h"
#include "testutil.h"

namespace {

namespace p = tvx::platform;

struct Ended {
  int Code;
};

[[noreturn]] void ThrowEnd(int code) { throw Ended{code}; }

bool IsOpen(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) != -1; }

TEST(ExitHookTest, TakesTheEndInsteadOfTheProcess) {
  const auto result = tvxtest::RunInChild([] {
    p::SetExitHook(ThrowEnd);
    int code = -1;
    try {
      p::Stop(101);
    } catch (const Ended& e) {
      code = e.Code;
    }
    p::SetExitHook(nullptr);
    p::ConsoleWriteLine("caught " + std::to_string(code));
    p::Exit(7);  // the real end again
  });
  EXPECT_EQ(result.ExitCode, 7);
  EXPECT_EQ(result.Output, "! Error #101 (disk full)\r\ncaught 101\r\n");
}

// A stop in the middle of reading and writing leaves no descriptor open once
// it has unwound: the files close themselves.
TEST(ExitHookTest, FilesCloseWhenAStopUnwinds) {
  tvxtest::TempDir dir;
  tvxtest::WriteFile(dir / "in.txt", "one\r\ntwo\r\n");
  const auto result = tvxtest::RunInChild([&] {
    p::SetExitHook(ThrowEnd);
    int in = -1, out = -1;
    try {
      p::TextFile text;
      ASSERT_EQ(p::OpenForReading(dir / "in.txt", text), 0);
      in = text.Host->Fd;
      p::OutFile report;
      p::CreateFile(dir / "out.txt", report);
      out = report.Host->Fd;
      p::WriteLine(report, "partial");
      p::Stop(162);
    } catch (const Ended&) {
    }
    p::SetExitHook(nullptr);
    p::ConsoleWriteLine(std::string(IsOpen(in) ? "in open" : "in closed") + ", " +
                        (IsOpen(out) ? "out open" : "out closed"));
  });
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Output, "! Error #162 (input/output error)\r\nin closed, out closed\r\n");
  // The unfinished file is not put in place.
  EXPECT_FALSE(tvxtest::PathExists(dir / "out.txt"));
  EXPECT_EQ(tvxtest::ReadFile(dir / "in.txt"), "one\r\ntwo\r\n");
}

// The stop line is written without the heap, so it also comes out when the
// heap itself is what failed.
TEST(OutOfMemoryTest, RefusedHostMemoryStopsWith203) {
  const auto result = tvxtest::RunInChild([] {
    const char* argv[] = {"tvxcost"};
    p::InitPlatform(1, argv);
    std::new_handler handler = std::get_new_handler();
    ASSERT_NE(handler, nullptr);
    handler();
  });
  EXPECT_EQ(result.ExitCode, 203);
  EXPECT_EQ(result.Output, "! Error #203 (out of memory)\r\n");
}

// A signal that comes while the ends are held, a hold within a hold, waits
// for the outer one to end; it then removes the file beside the report.
TEST(EndsHeldTest, AnEndingSignalWaitsForTheOuterHold) {
  tvxtest::TempDir dir;
  const auto result = tvxtest::RunInChild([&] {
    const char* argv[] = {"tvxcost"};
    p::InitPlatform(1, argv);
    p::OutFile out;
    p::CreateFile(dir / "report.txt", out);
    {
      p::detail::EndsHeld outer;
      {
        p::detail::EndsHeld inner;
        raise(SIGTERM);
      }
      p::ConsoleWriteLine("inner hold over");
    }
    p::ConsoleWriteLine("outer hold over");
    _exit(0);
  });
  EXPECT_EQ(result.Signal, SIGTERM);
  EXPECT_EQ(result.Output, "inner hold over\r\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace
