// The memory beside the budget that a refusal gives as nullptr.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/memory.h"
#include "platform/startup.h"
#include "platform/testing.h"
#include "testutil.h"

namespace {

namespace p = tvx::platform;
namespace fs = std::filesystem;

// A block that the host refuses, whether by the test's hook or because it
// cannot be had, is nullptr: the program goes on.
TEST(SpareMemoryTest, ARefusalIsNullptrNotTheStop) {
  const char* argv[] = {"tvxcost"};
  p::InitPlatform(1, argv);
  const auto block = p::TryNewArray<char>(1 << 20);
  ASSERT_NE(block, nullptr);
  block[(1 << 20) - 1] = 'x';
  const int32_t free = p::LargestFreeBlock();
  EXPECT_NE(p::TryNewArray<uint64_t>(1 << 16), nullptr);
  EXPECT_EQ(p::LargestFreeBlock(), free) << "no part of the budget";
  EXPECT_EQ(p::TryNewArray<uint64_t>(SIZE_MAX / 4), nullptr);
  p::SetFaultHook([](p::Operation op) {
    return op == p::Operation::Spare ? p::FaultAnswer{ENOMEM, 0} : p::FaultAnswer{};
  });
  EXPECT_EQ(p::TryNewArray<char>(16), nullptr);
  p::SetFaultHook(nullptr);
#if !defined(TVXTEST_SANITIZED)
  // More than any address space holds: the host's own refusal reaches the
  // new-handler, which then gives nullptr. (A sanitizer's allocator ends
  // the process instead of asking the handler.)
  EXPECT_EQ(p::TryNewArray<char>(SIZE_MAX / 4), nullptr);
  // Outside of that, a refusal is still the stop for memory.
  const auto refused = tvxtest::RunInChild([] {
    char* volatile kept = new char[SIZE_MAX / 4];
    static_cast<void>(kept);
  });
  EXPECT_EQ(refused.ExitCode, 203);
#endif
}

}  // namespace
