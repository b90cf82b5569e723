// POSIX: the program's own path, the variables, the sleep, the host's
// identity and what is set up at start.
#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/internal.h"
#include "platform/posix/host.h"

namespace tvx::platform {

namespace detail {

std::string HostOwnPath(const char* fallback) {
  std::string buffer(PATH_MAX, '\0');
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink adds no terminator and cuts a long path without an error, so a result that fills the
  // buffer may be incomplete and gives way to fallback.
  if (n > 0 && static_cast<size_t>(n) < buffer.size()) {
    buffer.resize(static_cast<size_t>(n));
    return buffer;
  }
  return fallback != nullptr ? std::string(fallback) : std::string();
}

// A null argument must not come here; Start puts an empty string in its place.
std::string HostArgument(const char* argument) { return argument; }

// With false, Start takes the arguments from argv.
bool HostProcessArguments(std::vector<std::string>&) { return false; }

void HostStartup() {
  posix::HoldClosedStandardDescriptors();
  posix::CatchEndingSignals();
}

std::string HostVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // An unset variable and an empty one look the same to the caller.
  return value != nullptr ? std::string(value) : std::string();
}

void HostSleep(int milliseconds) {
  // 1500 gives 1 s and 500000000 ns.
  timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  // An interrupted nanosleep leaves the unslept time in left, so the next try waits only for that.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

bool HostToday(int& year, int& month, int& day) {
  const time_t now = time(nullptr);
  tm local{};
  if (now == static_cast<time_t>(-1) || localtime_r(&now, &local) == nullptr) return false;
  // tm_year counts from 1900 and tm_mon from 0: 124 and 0 give 2024 and 1.
  year = local.tm_year + 1900;
  month = local.tm_mon + 1;
  day = local.tm_mday;
  return true;
}

std::string HostSystemName() {
  utsname u{};
  if (uname(&u) != 0) return std::string();
  return std::string(u.sysname) + " " + u.release;
}

}  // namespace detail

}  // namespace tvx::platform
