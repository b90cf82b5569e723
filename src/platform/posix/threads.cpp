// POSIX: the cores of the affinity mask and the helper threads.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "platform/internal.h"

namespace tvx::platform::detail {

int HostCoreCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

long HostProcessId() { return static_cast<long>(::getpid()); }

int64_t HostThreadCpuNanos() {
  timespec now{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return 0;
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool HostStartHelper(void* (*loop)(void*), void* arg, void* stack) {
  // The tasks are shallow: a small stack each leaves the address space to
  // the records where it is limited.
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  if (stack == nullptr || pthread_attr_setstack(&attr, stack, kHelperStack) != 0) {
    pthread_attr_setstacksize(&attr, kHelperStack);
  }
  // Helpers take no signals: an ending signal reaches the calling thread,
  // whose handler then stops the run where it stands.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  pthread_t helper;
  const bool started = pthread_create(&helper, &attr, loop, arg) == 0;
  if (started) pthread_detach(helper);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_attr_destroy(&attr);
  return started;
}

}  // namespace tvx::platform::detail
