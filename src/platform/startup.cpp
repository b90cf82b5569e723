// Start-up, arguments, environment and waiting, the same on every host; the
// host gives its own path, its variables and the sleep.
#include <new>
#include <string>
#include <vector>

#include "platform/internal.h"

namespace tvx::platform {

namespace {

std::vector<std::string> arguments;  // [0] is the program's own path
WaitHook waitHook = nullptr;
FaultHook faultHook = nullptr;

}  // namespace

namespace detail {

FaultAnswer AskFaultHook(Operation op) { return faultHook != nullptr ? faultHook(op) : FaultAnswer{}; }

bool AllocationAllowed() { return AskFaultHook(Operation::Allocate).Error == 0; }

}  // namespace detail

void InitPlatform(int argc, const char* const* argv) {
  std::set_new_handler(detail::HostRefusedMemory);
  arguments.clear();
  arguments.push_back(detail::OwnPath(argc > 0 ? argv[0] : nullptr));
  for (int i = 1; i < argc; ++i) {
    arguments.push_back(argv[i] != nullptr ? detail::HostArgument(argv[i]) : std::string());
  }
  detail::HostStartup();
  detail::ForgetFilesRead();
  detail::TakeMemoryBudget();
}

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

void SetWaitHook(WaitHook hook) { waitHook = hook; }
void SetFaultHook(FaultHook hook) { faultHook = hook; }

}  // namespace tvx::platform
