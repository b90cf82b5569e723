// A directory's entries with their times, on every host, and the memory
// beside the budget that a refusal gives as nullptr.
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

class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TVXCOST_DRIVES", ("D=" + dir_.Path()).c_str(), 1);
    const char* argv[] = {"tvxcost"};
    p::InitPlatform(1, argv);
  }
  void TearDown() override {
    p::SetFaultHook(nullptr);
    unsetenv("TVXCOST_DRIVES");
  }
  tvxtest::TempDir dir_;
};

TEST_F(ListingTest, EntriesThatMatchWithWhetherDirectoryAndWhenWritten) {
  tvxtest::WriteFile(dir_ / "NET/NODELIST.100", "a");
  tvxtest::WriteFile(dir_ / "NET/nodelist.z12", "b");
  tvxtest::WriteFile(dir_ / "NET/NODELIST", "c");
  tvxtest::WriteFile(dir_ / "NET/COST1.LOG", "d");
  tvxtest::MakeDirs(dir_ / "NET/NODELIST.OLD");
  const fs::file_time_type start = fs::last_write_time(fs::path(dir_ / "NET/COST1.LOG"));
  fs::last_write_time(fs::path(dir_ / "NET/NODELIST.100"), start + std::chrono::seconds(5));
  // Windows sets a time to the second here; POSIX keeps its nanoseconds.
#ifdef _WIN32
  const auto later = std::chrono::seconds(2);
#else
  const auto later = std::chrono::milliseconds(1500);
#endif
  fs::last_write_time(fs::path(dir_ / "NET/nodelist.z12"), start + later);
  fs::last_write_time(fs::path(dir_ / "NET/NODELIST"), start);

  std::vector<p::DirEntry> entries;
  ASSERT_EQ(p::ListDirectory("D:\\NET", "Nodelist*", entries), 0);
  std::sort(entries.begin(), entries.end(),
            [](const p::DirEntry& a, const p::DirEntry& b) { return a.Name < b.Name; });
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].Name, "NODELIST");
  EXPECT_EQ(entries[1].Name, "NODELIST.100");
  EXPECT_EQ(entries[2].Name, "NODELIST.OLD");
  EXPECT_EQ(entries[3].Name, "nodelist.z12");
  EXPECT_FALSE(entries[0].Directory);
  EXPECT_TRUE(entries[2].Directory);
  EXPECT_EQ(entries[1].Written - entries[0].Written, 5000000000);
  EXPECT_EQ(entries[3].Written - entries[0].Written,
            std::chrono::duration_cast<std::chrono::nanoseconds>(later).count());
  // The time is since 1970: the file was written just now.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  EXPECT_LT(std::abs(entries[0].Written / 1000000000 - now), 600);

  // "." and ".." are no entries; the names of a directory reached through
  // another spelling are the same.
  ASSERT_EQ(p::ListDirectory("d:/net/", "*", entries), 0);
  EXPECT_EQ(entries.size(), 5u);
  for (const p::DirEntry& e : entries) EXPECT_TRUE(e.Name != "." && e.Name != "..") << e.Name;
  ASSERT_EQ(p::ListDirectory("D:\\NET", "?ODELIST.1??", entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, "NODELIST.100");
}

TEST_F(ListingTest, NoSuchDirectoryIsPathNotFound) {
  tvxtest::WriteFile(dir_ / "NET/COST1.LOG", "d");
  tvxtest::MakeDirs(dir_ / "EMPTY");
  std::vector<p::DirEntry> entries{p::DirEntry{"left over", false, 0}};
  EXPECT_EQ(p::ListDirectory("D:\\EMPTY", "*", entries), 0);
  EXPECT_TRUE(entries.empty());
  for (const char* name : {"D:\\NONE", "D:\\NONE\\DEEPER", "D:\\NET\\COST1.LOG"}) {
    EXPECT_EQ(p::ListDirectory(name, "*", entries), 3) << name;
    EXPECT_FALSE(p::FailureWords().empty()) << name;
  }
  // A failure of the host on the way is its own.
  p::SetFaultHook([](p::Operation op) {
    return op == p::Operation::Lookup ? p::FaultAnswer{EIO, 0} : p::FaultAnswer{};
  });
  EXPECT_EQ(p::ListDirectory("D:\\NET", "*", entries), 162);
}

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
