// Every operation of the host fails in turn: for each kind and each error
// the platform knows, the first, the second, ... operation of that kind fails
// until a run no longer comes that far. Each run must end with a documented
// exit code after its stop line, or give the report of a run without faults;
// the inputs stay as they were, the earlier report is kept or replaced
// whole, and nothing is left behind: no file beside the report, no open
// descriptor.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/startup.h"
#include "platform/testing.h"
#include "fixture.h"
#include "testutil.h"

namespace {

namespace p = tvx::platform;
using p::FaultAnswer;
using p::Operation;
using tvxtest::ReadFile;
using tvxtest::TempDir;
using tvxtest::WriteFile;

struct Ended {
  int Code;
};

[[noreturn]] void ThrowEnd(int code) { throw Ended{code}; }
void NoWait(int) {}

// What the test's hook does: the nth operation of kind gets answer, or,
// when every is set, all of them do.
struct Plan {
  Operation Kind = Operation::Open;
  long Nth = 0;  // 0: no fault
  FaultAnswer Answer;
  bool Every = false;
  long Seen = 0;
  int RaiseAt = 0;  // a signal raised at the nth operation instead
};
Plan plan;

FaultAnswer Hook(Operation op) {
  if (op != plan.Kind) return FaultAnswer{};
  ++plan.Seen;
  if (plan.Every) return plan.Answer;
  if (plan.Seen != plan.Nth) return FaultAnswer{};
  if (plan.RaiseAt != 0) raise(plan.RaiseAt);
  return plan.Answer;
}

std::string Dos(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

std::map<std::string, std::string> Inputs(const std::string& top) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(top + "/c")) {
    if (e.is_regular_file()) files[e.path().string()] = ReadFile(e.path().string());
  }
  files[top + "/private.log"] = ReadFile(top + "/private.log");
  return files;
}

bool LeftBeside(const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename().string().rfind(".tvxcost.", 0) == 0) return true;
  }
  return false;
}

const std::string kOlder = "an older report\r\n";
const std::set<int> kDocumented = {2, 3, 5, 101, 162, 163, 203};

struct Outcome {
  int Code = 0;
  std::vector<std::string> Console;
};

// A small installation: a configuration with an include, three task logs
// and a private log.
class FaultLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "c/tarvex/TARVEX.CFG",
              Dos({"; the mailer's setup", "INCLUDE C:\\TARVEX\\NET.CFG", "ADDRESS 2:2454/101"}));
    WriteFile(dir_ / "c/tarvex/NET.CFG", Dos({"COSTLOGFILE C:\\NET\\COST$T.LOG"}));
    WriteFile(dir_ / "c/net/cost1.log",
              Dos({"Tarvex CostLog", "21.03.94 09:15:02 2:2454/101.0 3 148 25 7 1",
                   "23.03.94 07:00:00 2:2454/7 1 12 1 1 1"}));
    WriteFile(dir_ / "c/net/COST2.LOG",
              Dos({"Tarvex CostLog", "22.03.94 18:01:30 2:240/5 12 1234 310 42 1",
                   "15.06.45 12:00:00 2:240/6 2 20 1 1 1"}));
    WriteFile(dir_ / "c/net/cost3.log",
              Dos({"Tarvex CostLog", "20.03.94 11:11:11 1:105/42 7 700 70 7 1",
                   "21.03.94 09:15:02 2:2454/101.0 3 148 25 7 1"}));
    WriteFile(dir_ / "private.log",
              Dos({"Tarvex CostLog", "24.03.94 10:00:00 2:2454/1 4 400 40 4 1"}));
    setenv("TVXCOST_DRIVES", ("C=" + dir_ / "c").c_str(), 1);
    setenv("TVX", "C:\\TARVEX", 1);
    setenv("TASK", "3", 1);
    unsetenv("TZ");
    oldCwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    inputs_ = Inputs(dir_.Path());
  }

  void TearDown() override {
    p::SetFaultHook(nullptr);
    p::SetWaitHook(nullptr);
    p::SetExitHook(nullptr);
    std::filesystem::current_path(oldCwd_);
    unsetenv("TVXCOST_DRIVES");
    unsetenv("TVX");
    unsetenv("TASK");
  }

  // One whole run in this process, its console taken from standard output.
  Outcome RunOnce(const std::vector<const char*>& args) {
    WriteFile(dir_ / "report.txt", kOlder);
    std::vector<const char*> argv = {"tvxcost"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string console = dir_ / "console.out";
    std::fflush(stdout);
    const int saved = dup(1);
    const int out = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(out, 1);
    close(out);
    Outcome outcome;
    p::InitPlatform(static_cast<int>(argv.size()), argv.data());
    p::SetExitHook(ThrowEnd);
    p::SetWaitHook(NoWait);
    plan.Seen = 0;
    p::SetFaultHook(Hook);
    try {
      outcome.Code = tvx::RunProgram();
    } catch (const Ended& e) {
      outcome.Code = e.Code;
    }
    p::SetFaultHook(nullptr);
    p::SetExitHook(nullptr);
    dup2(saved, 1);
    close(saved);
    outcome.Console = tvxtest::Lines(ReadFile(console));
    std::filesystem::remove(console);
    return outcome;
  }

  // Checks what a run left; a text naming what went wrong, empty when all
  // is well.
  std::string Judge(const Outcome& o, const std::string& cleanReport, int fdsBefore) {
    std::string report = ReadFile(dir_ / "report.txt");
    if (Inputs(dir_.Path()) != inputs_) return "an input changed";
    if (LeftBeside(dir_.Path())) return "a file was left beside the report";
    if (OpenDescriptors() != fdsBefore) return "a descriptor was left open";
    if (o.Code == 0) {
      if (o.Console.empty() || !std::regex_match(o.Console.back(), tvxtest::UsedLine())) {
        return "a run that ended 0 has no closing line";
      }
      if (report != cleanReport) return "a run that ended 0 wrote another report";
      return std::string();
    }
    if (kDocumented.count(o.Code) == 0) return "exit code " + std::to_string(o.Code);
    bool stopLine = false;
    for (size_t i = o.Console.size() >= 2 ? o.Console.size() - 2 : 0; i < o.Console.size(); ++i) {
      stopLine = stopLine || o.Console[i].rfind("! ", 0) == 0;
    }
    if (!stopLine) return "no stop line";
    if (report != kOlder) return "a failed run changed the earlier report";
    return std::string();
  }

  TempDir dir_;
  std::filesystem::path oldCwd_;
  std::map<std::string, std::string> inputs_;
};

struct KindCase {
  const char* Name;
  Operation Kind;
  std::vector<FaultAnswer> Answers;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.Name; }

// The runs: all tasks, the private log, and the private log with the report
// named like it, which a run must refuse however its lookups fail.
enum class Mode { Sall, Private, OverInput };
constexpr const char* kModeNames[] = {"Sall", "Private", "OverInput"};

class EveryFault : public FaultLoop,
                   public ::testing::WithParamInterface<std::tuple<KindCase, Mode>> {};

TEST_P(EveryFault, EndsCleanlyOrGivesTheSameReport) {
  const KindCase& kind = std::get<0>(GetParam());
  const Mode mode = std::get<1>(GetParam());
  std::vector<const char*> args = {"-Pprivate.log", "-Lreport.txt"};
  if (mode == Mode::Sall) args = {"-SALL", "-Lreport.txt"};
  if (mode == Mode::OverInput) args = {"-Pprivate.log", "-LPRIVATE.LOG"};

  plan = Plan{};
  const int fdsBefore = OpenDescriptors();
  const Outcome clean = RunOnce(args);
  ASSERT_EQ(clean.Code, mode == Mode::OverInput ? 5 : 0);
  const std::string cleanReport = ReadFile(dir_ / "report.txt");

  std::map<std::string, int> outcomes;
  int runs = 0;
  for (const FaultAnswer& answer : kind.Answers) {
    for (long n = 1;; ++n) {
      ASSERT_LT(n, 5000) << "the run never ends";
      plan = Plan{kind.Kind, n, answer};
      const Outcome o = RunOnce(args);
      ++runs;
      if (plan.Seen < n) break;  // the run never came this far
      const std::string wrong = Judge(o, cleanReport, fdsBefore);
      ASSERT_EQ(wrong, "") << kind.Name << " #" << n << " error " << answer.Error << " limit "
                           << answer.Limit << ", exit " << o.Code << ", console ends "
                           << (o.Console.empty() ? "" : o.Console.back());
      ++outcomes[o.Code == 0 ? "report" : "exit " + std::to_string(o.Code)];
    }
    if (answer.Limit != 0) {
      // The same short count for every operation of the kind at once.
      plan = Plan{kind.Kind, 0, answer, true};
      const Outcome o = RunOnce(args);
      ++runs;
      ASSERT_EQ(o.Code, clean.Code);
      ASSERT_EQ(Judge(o, cleanReport, fdsBefore), "");
      ++outcomes[o.Code == 0 ? "report" : "exit " + std::to_string(o.Code)];
    }
  }
  std::string counts = std::string(kind.Name) + " " + kModeNames[static_cast<int>(mode)] + ": " +
                       std::to_string(runs) + " runs;";
  for (const auto& [what, count] : outcomes) counts += " " + what + " " + std::to_string(count);
  RecordProperty("outcomes", counts);
  std::printf("[ COUNTS   ] %s\n", counts.c_str());
}

FaultAnswer Fail(int error) { return FaultAnswer{error, 0}; }
FaultAnswer Short(size_t limit) { return FaultAnswer{0, limit}; }

INSTANTIATE_TEST_SUITE_P(
    Host, EveryFault,
    ::testing::Combine(
        ::testing::Values(
            KindCase{"Open", Operation::Open,
                     {Fail(ENOENT), Fail(ENOTDIR), Fail(EACCES), Fail(EIO), Fail(EMFILE),
                      Fail(ENOMEM), Fail(EINTR)}},
            KindCase{"Read", Operation::Read,
                     {Fail(EIO), Fail(ENOMEM), Fail(ENOSPC), Fail(EAGAIN), Fail(EINTR), Short(1),
                      Short(7)}},
            KindCase{"Create", Operation::Create,
                     {Fail(ENOENT), Fail(EACCES), Fail(EROFS), Fail(ENOSPC), Fail(EDQUOT),
                      Fail(EIO), Fail(EINTR)}},
            KindCase{"Write", Operation::Write,
                     {Fail(ENOSPC), Fail(EDQUOT), Fail(EFBIG), Fail(EIO), Fail(EINTR), Short(1),
                      Short(3)}},
            KindCase{"Close", Operation::Close, {Fail(EIO), Fail(ENOSPC), Fail(EINTR)}},
            KindCase{"Rename", Operation::Rename,
                     {Fail(EACCES), Fail(EXDEV), Fail(EIO), Fail(ENOSPC), Fail(EINTR)}},
            KindCase{"Allocate", Operation::Allocate, {Fail(ENOMEM)}},
            // One case per error: -SALL looks up some 1,700 names a run.
            KindCase{"LookupRefused", Operation::Lookup, {Fail(EACCES)}},
            KindCase{"LookupIoError", Operation::Lookup, {Fail(EIO)}},
            KindCase{"LookupNoMemory", Operation::Lookup, {Fail(ENOMEM)}},
            KindCase{"LookupInterrupted", Operation::Lookup, {Fail(EINTR)}}),
        ::testing::Values(Mode::Sall, Mode::Private, Mode::OverInput)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).Name) + kModeNames[static_cast<int>(std::get<1>(info.param))];
    });

// A signal that ends the run while the report is written takes the file
// beside it away and ends the program by that signal.
TEST_F(FaultLoop, ASignalWhileWritingLeavesTheEarlierReport) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    const auto result = tvxtest::RunInChild([&] {
      plan = Plan{Operation::Write, 1, FaultAnswer{}};
      plan.RaiseAt = signal;
      RunOnce({"-SALL", "-Lreport.txt"});
    });
    EXPECT_EQ(result.Signal, signal);
    EXPECT_EQ(ReadFile(dir_ / "report.txt"), kOlder);
    EXPECT_FALSE(LeftBeside(dir_.Path()));
  }
}

}  // namespace
