// The stage probes of a build with TVX_STAGE_TIMES: each thread counts the
// time it spends in each stage; at the end of the process the calling
// thread's counts and the helpers' sums go to standard error as one line.
#include "platform/stages.h"

#if defined(TVX_STAGE_TIMES)
#include <atomic>
#include <chrono>
#include <cstdio>

#include "platform/internal.h"

namespace tvx::platform {

namespace {

constexpr int kStages = static_cast<int>(Stage::Count);
constexpr const char* kNames[kStages] = {"start", "open",  "locks",  "read",  "parse",
                                         "take",  "place", "walk",   "format", "write",
                                         "wait",  "batch", "between", "exit"};

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const int64_t processStart = Now();  // the static start of the program

struct Counts {
  Stage Current = Stage::Start;
  int64_t Since = 0;  // 0: not yet counting
  int64_t CpuSince = 0;
  int64_t Nanos[kStages] = {};
  int64_t CpuNanos[kStages] = {};  // the processor time of each stage
  int64_t Entries[kStages] = {};
};
thread_local Counts mine;
thread_local bool isHelper = false;
std::atomic<int64_t> helperNanos[kStages] = {};
std::atomic<int64_t> helperEntries[kStages] = {};
std::atomic<int64_t> helperCpuNanos[kStages] = {};

void Switch(Stage to) {
  const int64_t now = Now();
  const int64_t cpu = detail::HostThreadCpuNanos();
  if (mine.Since == 0) {
    // A thread's first probe: the calling thread counts from the static
    // start, a helper from its first task.
    isHelper = detail::OnHelperThread();
    mine.Since = isHelper ? now : processStart;
    mine.CpuSince = isHelper ? cpu : 0;
  }
  const int from = static_cast<int>(mine.Current);
  const int64_t spent = now - mine.Since;
  const int64_t used = cpu - mine.CpuSince;
  mine.Nanos[from] += spent;
  mine.CpuNanos[from] += used;
  if (isHelper) {
    helperNanos[from].fetch_add(spent, std::memory_order_relaxed);
    helperCpuNanos[from].fetch_add(used, std::memory_order_relaxed);
  }
  mine.Since = now;
  mine.CpuSince = cpu;
  if (to != mine.Current) {
    ++mine.Entries[static_cast<int>(to)];
    if (isHelper) helperEntries[static_cast<int>(to)].fetch_add(1, std::memory_order_relaxed);
  }
  mine.Current = to;
}

}  // namespace

StageScope::StageScope(Stage stage) : outer_(mine.Current) { Switch(stage); }

StageScope::~StageScope() { Switch(outer_); }

void EnterStage(Stage stage) { Switch(stage); }

namespace detail {

void ReportStages() {
  if (isHelper) return;
  Switch(mine.Current);
  char line[2048];
  int n = std::snprintf(line, sizeof line, "tvxcost stages: total %.3f ms; calling thread",
                        static_cast<double>(Now() - processStart) / 1e6);
  for (int i = 0; i < kStages && n > 0 && static_cast<size_t>(n) < sizeof line; ++i) {
    n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %s %.3f/%lld", kNames[i],
                       static_cast<double>(mine.Nanos[i]) / 1e6,
                       static_cast<long long>(mine.Entries[i]));
  }
  if (n > 0 && static_cast<size_t>(n) < sizeof line) {
    n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "; helpers");
  }
  for (int i = 0; i < kStages && n > 0 && static_cast<size_t>(n) < sizeof line; ++i) {
    n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %s %.3f/%lld", kNames[i],
                       static_cast<double>(helperNanos[i].load()) / 1e6,
                       static_cast<long long>(helperEntries[i].load()));
  }
  // The processor time of the same stages.
  if (n > 0 && static_cast<size_t>(n) < sizeof line) {
    n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "; calling thread cpu");
  }
  for (int i = 0; i < kStages && n > 0 && static_cast<size_t>(n) < sizeof line; ++i) {
    n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %s %.3f", kNames[i],
                       static_cast<double>(mine.CpuNanos[i]) / 1e6);
  }
  if (n > 0 && static_cast<size_t>(n) < sizeof line) {
    n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "; helpers cpu");
  }
  for (int i = 0; i < kStages && n > 0 && static_cast<size_t>(n) < sizeof line; ++i) {
    n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %s %.3f", kNames[i],
                       static_cast<double>(helperCpuNanos[i].load()) / 1e6);
  }
  std::fprintf(stderr, "%s\n", line);
}

}  // namespace detail

}  // namespace tvx::platform

#else

namespace tvx::platform::detail {

void ReportStages() {}

}  // namespace tvx::platform::detail

#endif
