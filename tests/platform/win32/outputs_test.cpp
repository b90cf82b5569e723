// The outputs on Windows: the check of their names, standard output by the
// file it is, and a set put in place together, which a failed rename puts
// back and another run's lock (a named mutex) holds up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/internal.h"
#include "platform/startup.h"
#include "platform/testing.h"
#include "platform/win32/host.h"
#include "testutil.h"

namespace {

namespace p = tvx::platform;
namespace d = tvx::platform::detail;

void Fresh() {
  const char* argv[] = {"tvxcost"};
  p::InitPlatform(1, argv);
}

using tvxtest::Entries;

// Standard output on a file of the test for the length of fn.
template <typename Fn>
void WithStandardOutput(HANDLE to, Fn fn) {
  const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, to);
  fn();
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
}

HANDLE OpenToAppend(const std::string& path) {
  const HANDLE h =
      CreateFileW(p::win32::ToWide(path).c_str(), FILE_APPEND_DATA,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
  SetFilePointer(h, 0, nullptr, FILE_END);
  return h;
}

TEST(Win32Outputs, NamesOfOneFileAreAFaultOfTheCommandLine) {
  tvxtest::TempDir dir;
  tvxtest::WriteFile(dir / "old.txt", "old\r\n");
  tvxtest::MakeDirs(dir / "sub");
  struct Case {
    std::vector<std::pair<std::string, std::string>> Outputs;
    int Code;
  } cases[] = {
      {{{"--csv", dir / "new.txt"}, {"--json", dir / "sub\\..\\NEW.TXT"}}, 1},
      {{{"-L", dir / "old.txt"}, {"--csv", dir / "OLD.TXT"}}, 1},
      {{{"--csv", dir / "new.txt"}, {"--json", dir / "other.txt"}}, 0},
      {{{"--csv", "NUL"}, {"--json", "NUL"}}, 0},
      {{{"--csv", dir / "none\\x.csv"}}, 3},
      {{{"--csv", dir / "sub"}}, 5},
      {{{"-L", dir / "none\\x.csv"}, {"-L", dir / "sub"}}, 0},
  };
  for (const Case& c : cases) {
    const auto result = tvxtest::RunInChild([&] {
      Fresh();
      for (const auto& [option, name] : c.Outputs) p::CheckOutput(option, name, option == "-L");
    });
    EXPECT_EQ(result.ExitCode, c.Code) << c.Outputs[0].second;
  }
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"old.txt", "sub"}));
}

// A file that standard output is, by any case of its name, is standard
// output: written through it, so that what it held stays; two outputs
// there are a fault of the command line. NUL takes any number.
TEST(Win32Outputs, StandardOutputByTheFileItIs) {
  tvxtest::TempDir dir;
  tvxtest::WriteFile(dir / "keep.txt", "kept\r\n");
  const HANDLE keep = OpenToAppend(dir / "keep.txt");
  ASSERT_NE(keep, INVALID_HANDLE_VALUE);
  bool standard = false;
  bool upper = false;
  WithStandardOutput(keep, [&] {
    Fresh();
    standard = p::IsStandardOutput(dir / "keep.txt");
    upper = p::IsStandardOutput(dir / "KEEP.TXT");
    p::OutFile out;
    p::CreateFile(dir / "KEEP.TXT", out);
    p::WriteLine(out, "new");
    p::CloseAndRenameIntoPlace(out);
  });
  const auto twice = tvxtest::RunInChild([&] {
    WithStandardOutput(keep, [&] {
      Fresh();
      p::CheckOutput("--csv", dir / "keep.txt");
      p::CheckOutput("--json", "-");
    });
  });
  CloseHandle(keep);
  EXPECT_TRUE(standard);
  EXPECT_TRUE(upper);
  EXPECT_EQ(tvxtest::ReadFile(dir / "keep.txt"), "kept\r\nnew\r\n");
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(twice.ExitCode, 1);

  const HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(null, INVALID_HANDLE_VALUE);
  const auto many = tvxtest::RunInChild([&] {
    WithStandardOutput(null, [&] {
      Fresh();
      p::CheckOutput("--csv", "-");
      p::CheckOutput("--json", "-");
      p::CheckOutput("-L", "-", true);
    });
  });
  CloseHandle(null);
  EXPECT_EQ(many.ExitCode, 0);
}

// The host's answers from the putting in place on: the nth rename fails.
int failRename = 0;
int renames = 0;
p::FaultAnswer NthRenameFails(p::Operation op) {
  if (op != p::Operation::Rename) return {};
  return ++renames == failRename ? p::FaultAnswer{EIO, 0} : p::FaultAnswer{};
}

// Three outputs in two directories, two of them over earlier files.
class Win32Set : public ::testing::Test {
 protected:
  void SetUp() override {
    tvxtest::WriteFile(dir_ / "a\\report.txt", "old report\r\n");
    tvxtest::WriteFile(dir_ / "b\\calls.csv", "old calls\r\n");
  }
  std::vector<std::string> Names() const {
    return {dir_ / "a\\report.txt", dir_ / "a\\costs.json", dir_ / "b\\calls.csv"};
  }
  void Make(p::OutFile (&files)[3]) const {
    for (int i = 0; i < 3; ++i) {
      p::CreateFile(Names()[static_cast<size_t>(i)], files[i]);
      p::WriteLine(files[i], "new " + std::to_string(i));
    }
  }
  void ExpectOld() const {
    EXPECT_EQ(tvxtest::ReadFile(dir_ / "a\\report.txt"), "old report\r\n");
    EXPECT_EQ(tvxtest::ReadFile(dir_ / "b\\calls.csv"), "old calls\r\n");
    EXPECT_EQ(Entries(dir_ / "a"), std::vector<std::string>{"report.txt"});
    EXPECT_EQ(Entries(dir_ / "b"), std::vector<std::string>{"calls.csv"});
  }
  void ExpectNew() const {
    EXPECT_EQ(tvxtest::ReadFile(dir_ / "a\\report.txt"), "new 0\r\n");
    EXPECT_EQ(tvxtest::ReadFile(dir_ / "a\\costs.json"), "new 1\r\n");
    EXPECT_EQ(tvxtest::ReadFile(dir_ / "b\\calls.csv"), "new 2\r\n");
    EXPECT_EQ(Entries(dir_ / "a"), (std::vector<std::string>{"costs.json", "report.txt"}));
    EXPECT_EQ(Entries(dir_ / "b"), std::vector<std::string>{"calls.csv"});
  }
  tvxtest::TempDir dir_;
};

// A rename that fails, wherever in the set, puts every earlier file back,
// the replaced ones from where the replace kept them.
TEST_F(Win32Set, AFailedRenamePutsTheEarlierFilesBack) {
  int failures = 0;
  for (int n = 1;; ++n) {
    ASSERT_LT(n, 20) << "the set never goes in place";
    const auto r = tvxtest::RunInChild([&] {
      Fresh();
      p::OutFile files[3];
      Make(files);
      renames = 0;
      failRename = n;
      p::SetFaultHook(NthRenameFails);
      p::RenameIntoPlaceTogether();
    });
    p::SetFaultHook(nullptr);
    if (r.ExitCode == 0) {
      ExpectNew();
      break;
    }
    ++failures;
    EXPECT_EQ(r.ExitCode, 162) << "rename " << n;
    ExpectOld();
  }
  EXPECT_GE(failures, 3);
}

// A lock of the directory that another holds keeps the set from going in
// place: the waits of a locked log, then 163 and every file old; let go
// meanwhile, the set goes in place at once.
int waits = 0;
int releaseAt = 0;
HANDLE letGo = nullptr;
HANDLE gone = nullptr;
void CountedWait(int milliseconds) {
  if (milliseconds == 500) ++waits;
  if (waits == releaseAt) SignalObjectAndWait(letGo, gone, 10000, FALSE);
}

TEST_F(Win32Set, AnotherRunsLockHoldsItUp) {
  for (const int release : {0, 3}) {
    letGo = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    gone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE held = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The other run: a thread of its own, since a mutex is its thread's.
    std::thread other([&] {
      p::HostLock* lock = nullptr;
      std::string key;
      d::HostOpenLock(dir_ / "B\\calls.csv", lock, key);
      if (lock != nullptr) d::HostTryLock(*lock);
      SetEvent(held);
      WaitForSingleObject(letGo, 30000);
      d::HostDropLock(lock);
      SetEvent(gone);
    });
    WaitForSingleObject(held, 10000);
    const auto r = tvxtest::RunInChild([&] {
      Fresh();
      waits = 0;
      releaseAt = release;
      p::SetWaitHook(CountedWait);
      p::OutFile files[3];
      Make(files);
      p::RenameIntoPlaceTogether();
    });
    p::SetWaitHook(nullptr);
    SetEvent(letGo);
    other.join();
    for (HANDLE h : {letGo, gone, held}) CloseHandle(h);
    if (release == 0) {
      EXPECT_EQ(r.ExitCode, 163);
      EXPECT_EQ(waits, 21);
      EXPECT_EQ(r.Output, "! Error #163 (in use)\r\n");
      ExpectOld();
    } else {
      EXPECT_EQ(r.ExitCode, 0);
      EXPECT_EQ(waits, 3);
      ExpectNew();
    }
  }
}

}  // namespace
