// The helpers' pool as the threads' own sources see it: the pool and its
// helpers, a task run with its stop carried to the calling thread, and a
// batch posted to the helpers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/internal.h"

namespace tvx::platform::detail {

constexpr int kMostHelpers = kMaxThreads - 1;

// A stop raised inside a task, carried to the calling thread.
struct TaskStopped {
  int Code = 0;
  bool Said = false;  // the stop's console line is still to be written
};

struct Pool;

// One helper: it sleeps on a condition of its own until it is called, so
// that a batch wakes exactly the helpers it has seats for.
struct Helper {
  Pool* Of = nullptr;
  int Index = 0;
  std::condition_variable Wake;
  bool Called = false;  // woken, and not yet back to sleep
  uint64_t Given = 0;   // the batch it was called to, 0: none
  uint64_t Seen = 0;    // the last batch it came to or was called to
  // The helpers called with it that it wakes once it is awake itself, -1:
  // none; the calling thread wakes only the first of a batch's.
  int Wakes[2] = {-1, -1};
};

// Helpers sleep until a batch or the background job calls them, each runs
// its part of the batch, and the last to finish says so. A batch is
// started by one caller at a time. Helpers are started as batches first
// need them, and a batch calls no more of them than it has tasks to share.
// Every wait blocks: a helper with nothing to do takes no processor time.
struct Pool {
  std::mutex Lock;
  std::condition_variable Done;
  std::condition_variable Room;      // a task was taken in order: helpers may go on
  std::condition_variable Finished;  // a task finished: the caller may take it
  int Helpers = 0;
  long Owner = 0;  // a forked child has none of the helpers
  uint64_t Batch = 0;
  const std::function<void()>* Work = nullptr;
  int Seats = 0;    // of the batch, still free for a helper that comes back by itself
  int Running = 0;  // helpers inside the batch
  // The helpers asleep, the last to fall asleep on top: it is called first.
  int Asleep[kMostHelpers] = {};
  int AsleepCount = 0;
  int InBackground = 0;  // helpers on the background job
  Helper Each[kMostHelpers];
  // The background job of the batches: taken by a helper that has no other, or by
  // the caller when it asks for the job's end.
  const std::function<void(int)>* Background = nullptr;
  bool BackgroundTaken = false;
  bool BackgroundDone = false;
  TaskStopped BackgroundStop;
  bool BackgroundStopped = false;
  std::condition_variable BackgroundEnd;
  HelperFigures Figures;  // of the last batch, for tests
};

// Runs task(i) as a task of a batch; false when a stop ended it.
bool RunTask(const std::function<void(int)>& task, int i, TaskStopped& stopped);

// Raises a stop of a task on the calling thread, now that no helper works.
[[noreturn]] void RaiseStop(const TaskStopped& stop);

// Runs work on every helper that comes to it while it lasts, at most
// helpers of them, and callerWork on the calling thread, and returns when
// all that came have finished: a helper that the host has not yet run, or
// that runs the background job, holds no batch up. When callerWork throws (a
// test's end of the program), cancel stops the helpers' taking and the
// throw goes on once they are out of the batch.
void RunBatch(Pool& p, int helpers, const std::function<void()>& work,
              const std::function<void()>& callerWork, const std::function<void()>& cancel);

// The pool for a batch of count tasks; nullptr where they run in order on
// the calling thread.
Pool* PoolFor(int count);

}  // namespace tvx::platform::detail
