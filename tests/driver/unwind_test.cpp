// A run that a stop ends under a test's exit hook unwinds without leaving
// its tree allocated.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "driver/driver.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/startup.h"
#include "platform/testing.h"
#include "testutil.h"

namespace {

namespace p = tvx::platform;

// A child process runs the program with an exit hook that throws this type, so a stop unwinds
// through RunProgram to the catch; the child's last line then gives the code and the memory
// verdict for the parent to check.
struct Ended {
  int Code;
};

[[noreturn]] void ThrowEnd(int code) { throw Ended{code}; }

TEST(RunUnwindTest, AStopInTheScanReleasesTheTree) {
  tvxtest::TempDir dir;
  // The log named here is never made, which brings the stop with code 2.
  tvxtest::WriteFile(dir / "TARVEX.CFG", "COSTLOGFILE " + dir / "MISSING.LOG\r\n");
  const auto result = tvxtest::RunInChild([&] {
    setenv("TVX", dir.Path().c_str(), 1);
    const char* argv[] = {"tvxcost", "-Lreport.txt"};
    p::InitPlatform(2, argv);
    p::SetExitHook(ThrowEnd);
    const int32_t before = p::LargestFreeBlock();
    // Stays -1 if RunProgram returns without a stop, which fails the last check.
    int code = -1;
    try {
      tvx::RunProgram();
    } catch (const Ended& e) {
      code = e.Code;
    }
    // Nothing below catches Ended, so the throwing hook must not stay set.
    p::SetExitHook(nullptr);
    p::ConsoleWriteLine("ended " + std::to_string(code) +
                        (p::LargestFreeBlock() == before ? ", all released" : ", leaked"));
  });
  EXPECT_EQ(result.ExitCode, 0);
  const auto lines = tvxtest::Lines(result.Output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "ended 2, all released");
}

}  // namespace
