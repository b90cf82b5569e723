/*
 * Checks what the platform layer reports about the process and its host, and that its allocator
 * counts memory to the byte. LargestFreeBlock is the common measure: it must fall by the size
 * asked for and rise again by the size released. The tests of the address-space limit run in a
 * child, because a lowered limit would stay with the test program. There the limit is set before
 * InitPlatform, and the exit code carries the verdict: 0 for success, 1 for a failed measure, 96
 * to 98 for a setup that did not work.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/memory.h"
#include "platform/startup.h"
#include "platform/testing.h"
#include "platform/threads.h"
#include "testutil.h"

namespace {

namespace p = tvx::platform;

// Argument 0 is the path of the running program, not argv[0], and ArgCount leaves it out: four
// entries give 3. An index out of range gives "" just as an empty argument does, so only the count
// tells them apart.
TEST(SystemTest, ArgumentsAsGivenAndTheOwnPath) {
  const char* argv[] = {"whatever", "-Lreport one", "", "/DEBUG"};
  p::InitPlatform(4, argv);
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(p::ArgStr(0), std::string(self, static_cast<size_t>(n)));
  EXPECT_EQ(p::ArgCount(), 3);
  EXPECT_EQ(p::ArgStr(1), "-Lreport one");
  EXPECT_EQ(p::ArgStr(2), "");
  EXPECT_EQ(p::ArgStr(3), "/DEBUG");
  EXPECT_EQ(p::ArgStr(4), "");
  EXPECT_EQ(p::ArgStr(-1), "");
  p::InitPlatform(1, argv);
  EXPECT_EQ(p::ArgCount(), 0);
}

TEST(SystemTest, EnvironmentAndHost) {
  setenv("TVX_PLATFORM_TEST", std::string(300, 'v').c_str(), 1);
  EXPECT_EQ(p::GetEnv("tvx_platform_test"), std::string(255, 'v'));
  unsetenv("TVX_PLATFORM_TEST");
  EXPECT_EQ(p::GetEnv("Tvx_Platform_Test"), "");

  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  EXPECT_EQ(p::HostSystemText(), (std::string(u.sysname) + " " + u.release).substr(0, 40));
  EXPECT_EQ(p::DosVersion().Major, 5);
  EXPECT_EQ(p::DosVersion().Minor, 0);
}

int waited = 0;
void CountWait(int ms) { waited += ms; }

TEST(SystemTest, WaitHookTakesTheWait) {
  p::SetWaitHook(CountWait);
  p::Wait(500);
  p::Wait(500);
  p::SetWaitHook(nullptr);
  EXPECT_EQ(waited, 1000);
  // With the hook removed this wait must not reach CountWait, so the sum stays at 1000.
  p::Wait(1);
  EXPECT_EQ(waited, 1000);
}

TEST(MemoryTest, AllocateAndReleaseCountExactlyTheSize) {
  std::vector<void*> blocks;
  std::set<void*> distinct;
  const size_t sizes[] = {1, 7, 8, 9, 24, 255, 256, 257, 5000, 1 << 20};
  // The second round runs after the first has released its blocks, and must count the same. Sizes
  // are not rounded up in the count: after 1, 7 and 8 bytes it is down by 16, although each block
  // starts at a multiple of 8.
  for (int round = 0; round < 2; ++round) {
    const int32_t start = p::LargestFreeBlock();
    ASSERT_GT(start, 2 << 20);
    int64_t expected = start;
    for (size_t size : sizes) {
      void* b = p::Allocate(size);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
      std::memset(b, 0x5A, size);
      expected -= static_cast<int64_t>(size);
      EXPECT_EQ(p::LargestFreeBlock(), expected) << size;
      blocks.push_back(b);
      distinct.insert(b);
    }
    EXPECT_EQ(distinct.size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
      // Release is told the size, which must be the one allocated; blocks[i] pairs with sizes[i]
      // because both follow the same order.
      p::Release(blocks[i], sizes[i]);
      expected += static_cast<int64_t>(sizes[i]);
      EXPECT_EQ(p::LargestFreeBlock(), expected);
    }
    blocks.clear();
    distinct.clear();
  }
}

// A run is counted as its size and given back in any parts; its memory is
// its own, beside small blocks and other runs, also for a run larger than
// the allocator's chunks.
TEST(MemoryTest, RunsCountExactlyTheSizeAndAreGivenBackInParts) {
  const size_t sizes[] = {28, 1, 300, 28 * 2048, 160 * 2048, 3 << 20};
  const int32_t start = p::LargestFreeBlock();
  int64_t expected = start;
  std::vector<std::pair<char*, size_t>> runs;
  for (size_t size : sizes) {
    auto* run = static_cast<char*>(p::AllocateRun(size));
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(run) % 8, 0u);
    // Each run gets its own value, 1 to 6, and is read back once the last run is made, so a later
    // run that overlaps an earlier one shows.
    std::memset(run, static_cast<int>(runs.size() + 1), size);
    void* small = p::Allocate(24);
    // 0x7F is none of the runs' values, so a small block lying inside a run would show as well.
    std::memset(small, 0x7F, 24);
    p::Release(small, 24);
    expected -= static_cast<int64_t>(size);
    EXPECT_EQ(p::LargestFreeBlock(), expected) << size;
    runs.emplace_back(run, size);
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    for (size_t at = 0; at < runs[i].second; ++at) {
      ASSERT_EQ(runs[i].first[at], static_cast<char>(i + 1)) << "run " << i << " byte " << at;
    }
  }
  for (const auto& [run, size] : runs) {
    // ReleaseRun takes a size and no pointer. For the run of 1 byte the halves are 0 and 1, so
    // giving back nothing must be accepted.
    p::ReleaseRun(size / 2);
    p::ReleaseRun(size - size / 2);
    expected += static_cast<int64_t>(size);
    EXPECT_EQ(p::LargestFreeBlock(), expected);
  }
  EXPECT_EQ(p::LargestFreeBlock(), start);
}

TEST(MemoryTest, BudgetFollowsTheAddressSpaceLimit) {
  const auto result = tvxtest::RunInChild([] {
    long long pages = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (f == nullptr || fscanf(f, "%lld", &pages) != 1) _exit(98);
    fclose(f);
    rlimit rl{};
    getrlimit(RLIMIT_AS, &rl);
    // The soft limit becomes the present size, the first field of statm in pages, plus 64 MB. The
    // budget must then lie above 32 MB and at most at 64 MB.
    rl.rlim_cur = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + (64 << 20));
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(97);
    const char* argv[] = {"x"};
    p::InitPlatform(1, argv);
    const int32_t budget = p::LargestFreeBlock();
    _exit(budget > (32 << 20) && budget <= (64 << 20) ? 0 : 1);
  });
  EXPECT_EQ(result.ExitCode, 0);
}

// Under an address-space limit a helper's allocation comes from the one
// heap: a heap of its own would take tens of megabytes of the limit, and a
// run would stop where its threads happened to allocate first.
TEST(MemoryTest, AHelperAllocatesWithinTheLimitAsTheCallingThreadDoes) {
  const auto result = tvxtest::RunInChild([] {
    const auto inUse = [] {
      long long pages = 0;
      FILE* f = fopen("/proc/self/statm", "r");
      if (f == nullptr || fscanf(f, "%lld", &pages) != 1) _exit(98);
      fclose(f);
      return static_cast<int64_t>(pages) * sysconf(_SC_PAGESIZE);
    };
    rlimit rl{};
    getrlimit(RLIMIT_AS, &rl);
    rl.rlim_cur = static_cast<rlim_t>(inUse() + (512 << 20));
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(97);
    const char* argv[] = {"x"};
    p::InitPlatform(1, argv);
    p::SetThreadCount(2);
    // The helpers start before the measure; then each task waits for the
    // other, so that one of them runs on a helper.
    p::RunParallel(2, [](int) {});
    // Measured after the first batch, so that the stacks of the helpers already started do not
    // count as growth.
    const int64_t before = inUse();
    std::atomic<int> inside{0};
    std::atomic<bool> onHelper{false};
    const std::thread::id caller = std::this_thread::get_id();
    p::RunParallel(2, [&](int) {
      ++inside;
      // Waits about two seconds at most, so the test cannot hang here when one thread gets both
      // tasks; it then ends with 96.
      for (int k = 0; k < 2000 && inside.load() < 2; ++k) usleep(1000);
      if (std::this_thread::get_id() != caller) onHelper = true;
      // The volatile pointer keeps the compiler from dropping the unused malloc and free as a
      // pair.
      void* volatile block = malloc(4096);
      free(block);
    });
    if (!onHelper) _exit(96);
    _exit(inUse() - before < (16 << 20) ? 0 : 1);
  });
  EXPECT_EQ(result.ExitCode, 0);
}

}  // namespace
