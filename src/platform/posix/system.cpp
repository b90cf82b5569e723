// Start-up, arguments, environment, time and the host's identity.
#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "platform/internal.h"
#include "platform/platform.h"

namespace tvx::platform {

namespace {

std::vector<std::string> arguments;  // [0] is the program's own path
OpenHook openHook = nullptr;
WaitHook waitHook = nullptr;

std::string OwnPath(const char* fallback) {
  std::string buffer(PATH_MAX, '\0');
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n > 0 && static_cast<size_t>(n) < buffer.size()) {
    buffer.resize(static_cast<size_t>(n));
    return buffer;
  }
  return fallback != nullptr ? std::string(fallback) : std::string();
}

}  // namespace

namespace detail {
OpenHook CurrentOpenHook() { return openHook; }
}  // namespace detail

void InitPlatform(int argc, const char* const* argv) {
  std::set_new_handler(detail::HostRefusedMemory);
  arguments.clear();
  arguments.push_back(OwnPath(argc > 0 ? argv[0] : nullptr));
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  // A closed pipe shows up as a failed write, which stops the program cleanly.
  signal(SIGPIPE, SIG_IGN);
  detail::CatchEndingSignals();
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
  const char* value = std::getenv(upper.c_str());
  if (value == nullptr) return std::string();
  return detail::Cut(value, 255);
}

void Wait(int milliseconds) {
  if (waitHook != nullptr) {
    waitHook(milliseconds);
    return;
  }
  if (milliseconds <= 0) return;
  timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

DosVersionInfo DosVersion() { return DosVersionInfo{5, 0}; }

bool HasDosQueries() { return false; }

std::string HostSystemText() {
  utsname u{};
  if (uname(&u) != 0) return std::string();
  return detail::Cut(std::string(u.sysname) + " " + u.release, 40);
}

void SetOpenHook(OpenHook hook) { openHook = hook; }
void SetWaitHook(WaitHook hook) { waitHook = hook; }

}  // namespace tvx::platform
