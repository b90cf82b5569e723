// The run's start and end on every host: the arguments, the environment,
// the wait, the hooks of the tests, and the exit with its stop line; the
// host gives its own path, its variables, its name and the sleep.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/internal.h"

namespace tvx::platform {

namespace {

std::vector<std::string> arguments;  // [0] is the program's own path
WaitHook waitHook = nullptr;
FaultHook faultHook = nullptr;
ExitHook exitHook = nullptr;
PauseHook pauseHook = nullptr;

}  // namespace

namespace detail {

FaultAnswer AskFaultHook(Operation op) { return faultHook != nullptr ? faultHook(op) : FaultAnswer{}; }

bool FaultHookSet() { return faultHook != nullptr; }

bool AllocationAllowed() { return AskFaultHook(Operation::Allocate).Error == 0; }

void AskPauseHook(Pause where) {
  if (pauseHook != nullptr) pauseHook(where);
}

void EndProgram(int code) {
  if (InTask()) StopInTask(code, false);
  AwaitBackground();
  DiscardUnfinishedFile();
  if (exitHook != nullptr) exitHook(code);
  std::fflush(nullptr);
  ReportStages();
  // Helpers may still be at work: nothing they reach is freed at this end.
  std::_Exit(code);
}

}  // namespace detail

namespace {

void Start(int argc, const char* const* argv, bool fromProcess) {
  std::set_new_handler(detail::OnRefusedMemory);
  arguments.clear();
  arguments.push_back(detail::HostOwnPath(argc > 0 ? argv[0] : nullptr));
  std::vector<std::string> given;
  if (fromProcess && detail::HostProcessArguments(given) &&
      given.size() == static_cast<size_t>(argc > 0 ? argc : 1)) {
    arguments.insert(arguments.end(), given.begin() + 1, given.end());
  } else {
    for (int i = 1; i < argc; ++i) {
      arguments.push_back(argv[i] != nullptr ? detail::HostArgument(argv[i]) : std::string());
    }
  }
  detail::HostStartup();
  detail::StartConsole();
  detail::ForgetFilesRead();
  detail::HostShareLookups(false);
  detail::TakeMemoryBudget();
}

}  // namespace

void InitPlatform(int argc, const char* const* argv) { Start(argc, argv, false); }

void InitPlatformForProcess(int argc, const char* const* argv) { Start(argc, argv, true); }

int ArgCount() { return arguments.empty() ? 0 : static_cast<int>(arguments.size()) - 1; }

std::string ArgStr(int i) {
  if (i < 0 || static_cast<size_t>(i) >= arguments.size()) return std::string();
  return arguments[static_cast<size_t>(i)];
}

std::string GetEnv(const std::string& name) {
  std::string upper = name;
  for (char& c : upper) c = detail::AsciiUpper(c);
  return Cut(detail::HostVariable(upper), kMaxText);
}

void Wait(int milliseconds) {
  if (waitHook != nullptr) {
    waitHook(milliseconds);
    return;
  }
  if (milliseconds <= 0) return;
  detail::HostSleep(milliseconds);
}

DosVersionInfo DosVersion() { return DosVersionInfo{5, 0}; }

std::string HostSystemText() { return Cut(detail::HostSystemName(), kMaxHostText); }

HostDate Today() {
  HostDate date;
  // yyyy-mm-dd, a real day, from the tests' variable.
  const std::string set = detail::HostVariable("TVXTEST_TODAY");
  if (set.size() == 10 && set[4] == '-' && set[7] == '-') {
    const auto number = [&set](size_t at, size_t n) {
      int v = 0;
      for (size_t i = at; i < at + n; ++i) {
        if (set[i] < '0' || set[i] > '9') return -1;
        v = v * 10 + (set[i] - '0');
      }
      return v;
    };
    date = HostDate{number(0, 4), number(5, 2), number(8, 2)};
    if (date.Year > 0 && date.Month >= 1 && date.Month <= 12 && date.Day >= 1 && date.Day <= 31) {
      return date;
    }
  }
  date = HostDate{};
  if (!detail::HostToday(date.Year, date.Month, date.Day)) date = HostDate{};
  return date;
}

void SetWaitHook(WaitHook hook) { waitHook = hook; }
void SetFaultHook(FaultHook hook) { faultHook = hook; }
void SetPauseHook(PauseHook hook) { pauseHook = hook; }

void Exit(int code) {
  if (detail::InTask()) detail::StopInTask(code, false);
  std::fflush(nullptr);
  detail::ResetConsoleColour();
  detail::EndProgram(code);
}

void SetExitHook(ExitHook hook) { exitHook = hook; }

void Stop(int errorNumber) {
  // A helper's task never ends the program: its stop is raised by the
  // calling thread when the task's turn comes.
  if (detail::InTask()) detail::StopInTask(errorNumber, true);
  const char* reason = "error";
  switch (errorNumber) {
    case kFileNotFound: reason = "file not found"; break;
    case kPathNotFound: reason = "path not found"; break;
    case kAccessDenied: reason = "access denied"; break;
    case kDiskFull: reason = "disk full"; break;
    case kIoError: reason = "input/output error"; break;
    case kInUse: reason = "in use"; break;
    case kOutOfMemory: reason = "out of memory"; break;
    default: break;
  }
  // Built without the heap: the stop for memory must not need any.
  if (errorNumber == kOutOfMemory) {
    static char words[320];
    detail::HostWriteNote(std::string_view(words, detail::MemoryStopWords(words, sizeof words)));
  }
  char line[64];
  const int n = std::snprintf(line, sizeof line, "! Error #%d (%s)\r\n", errorNumber, reason);
  detail::ConsoleRawWrite(std::string_view(line, n > 0 ? static_cast<size_t>(n) : 0));
  Exit(errorNumber);
}

}  // namespace tvx::platform
