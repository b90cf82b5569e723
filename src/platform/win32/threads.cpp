// Windows: the cores of the affinity mask and the helper threads. The
// helpers are made through the runtime's POSIX threads, which the locks and
// condition variables of the standard library are built on here.
#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "platform/internal.h"
#include "platform/win32/host.h"

namespace tvx::platform::detail {

int HostCoreCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int count = 0;
    for (DWORD_PTR bits = process; bits != 0; bits &= bits - 1) ++count;
    return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

long HostProcessId() { return static_cast<long>(GetCurrentProcessId()); }

int64_t HostThreadCpuNanos() {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return (ticks(kernel) + ticks(user)) * 100;  // in units of 100 ns
}

bool HostStartHelper(void* (*loop)(void*), void* arg, void*) {
  // A small stack each: the tasks are shallow.
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, kHelperStack);
  pthread_t helper;
  const bool started = pthread_create(&helper, &attr, loop, arg) == 0;
  if (started) pthread_detach(helper);
  pthread_attr_destroy(&attr);
  return started;
}

}  // namespace tvx::platform::detail
