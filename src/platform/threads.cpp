// The threads a run may spread its work over, and the two kinds of batch
// that share tasks among them: in any order, or taken in order.
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pool.h"
#include "platform/stages.h"

namespace tvx::platform {

namespace {

using detail::kMaxThreads;
using detail::Pool;
using detail::PoolFor;
using detail::RaiseStop;
using detail::RunBatch;
using detail::RunTask;
using detail::TaskStopped;

int chosenThreads = 0;  // 0: not yet chosen
int testThreads = 0;    // a test's choice, 0: none

// The first stop among the tasks of a batch, by task number: the one a
// run in order would have met.
struct FirstStop {
  int Task = -1;  // -1: none
  TaskStopped Stop;
  void Take(int task, const TaskStopped& stop) {
    if (Task < 0 || task < Task) {
      Task = task;
      Stop = stop;
    }
  }
};

int ChooseThreads() {
  const std::string given = GetEnv("TVXCOST_THREADS");
  int count = 0;
  if (!given.empty() && given.size() <= 3) {
    for (const char c : given) {
      if (c < '0' || c > '9') {
        count = 0;
        break;
      }
      count = count * 10 + (c - '0');
    }
  }
  if (count <= 0) count = detail::HostCoreCount();
  return std::min(count, kMaxThreads);
}

}  // namespace

int ThreadCount() {
  if (testThreads > 0) return testThreads;
  if (chosenThreads == 0) chosenThreads = ChooseThreads();
  return std::min(chosenThreads, 1 + detail::HelpersAllowed());
}

void SetThreadCount(int count) { testThreads = count > kMaxThreads ? kMaxThreads : count; }

void RunParallel(int count, const std::function<void(int)>& task) {
  Pool* p = PoolFor(count);
  if (p == nullptr) {
    for (int i = 0; i < count; ++i) task(i);
    return;
  }
  std::atomic<int> next{0};
  std::mutex stopLock;
  FirstStop first;
  const std::function<void()> work = [&] {
    for (int i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      TaskStopped stopped;
      if (RunTask(task, i, stopped)) continue;
      // The tasks before this one are all taken: none after it is needed.
      next.store(count, std::memory_order_relaxed);
      std::lock_guard<std::mutex> hold(stopLock);
      first.Take(i, stopped);
    }
  };
  RunBatch(*p, count - 1, work, work, [&] { next.store(count); });
  if (first.Task >= 0) RaiseStop(first.Stop);
}

void RunInOrder(int count, int ahead, const std::function<void(int)>& task,
                const std::function<void(int)>& done) {
  Pool* p = PoolFor(count);
  if (p == nullptr) {
    for (int i = 0; i < count; ++i) {
      task(i);
      done(i);
    }
    return;
  }
  if (ahead < 1) ahead = 1;
  // Under the pool's lock: the next task to take, how many are done, which
  // have finished, and the first that a stop ended.
  int next = 0;
  int doneCount = 0;
  std::vector<char> finished(static_cast<size_t>(count), 0);
  FirstStop first;
  // The caller is told of each finished task; helpers wait for room only
  // when they may run no further ahead, and then one at a time: the others
  // leave the batch and sleep, since the tasks come no faster than the
  // caller's done makes room for them.
  const bool limited = ahead < count;
  bool roomAwaited = false;
  int awaited = -1;  // the task the caller waits for
  const std::function<void()> work = [&] {
    for (;;) {
      int i;
      {
        std::unique_lock<std::mutex> hold(p->Lock);
        if (limited && !(next >= count || next < doneCount + ahead)) {
          if (roomAwaited) return;
          roomAwaited = true;
          p->Room.wait(hold, [&] { return next >= count || next < doneCount + ahead; });
          roomAwaited = false;
        }
        if (next >= count) return;
        i = next++;
      }
      // The last task taken: those waiting for room may leave.
      if (limited && i + 1 == count) p->Room.notify_all();
      TaskStopped stopped;
      const bool ran = RunTask(task, i, stopped);
      bool awaitedNow;
      {
        std::lock_guard<std::mutex> hold(p->Lock);
        finished[static_cast<size_t>(i)] = 1;
        if (!ran) {
          first.Take(i, stopped);
          next = count;  // nothing after the stop is needed
        }
        awaitedNow = i == awaited;
      }
      if (!ran) p->Room.notify_all();
      // Only the task that the caller waits for wakes it.
      if (awaitedNow) p->Finished.notify_one();
    }
  };
  // The caller takes the tasks in order up to the first that a stop ended.
  // While the next is not finished it runs one of those left itself, and
  // waits only when none is left that it may take.
  int stoppedAt = -1;
  const std::function<void()> taker = [&] {
    for (int i = 0; i < count; ++i) {
      {
        std::unique_lock<std::mutex> hold(p->Lock);
        while (finished[static_cast<size_t>(i)] == 0) {
          if (next < count && (!limited || next < doneCount + ahead)) {
            const int j = next++;
            hold.unlock();
            if (limited && j + 1 == count) p->Room.notify_all();
            TaskStopped stopped;
            const bool ran = RunTask(task, j, stopped);
            hold.lock();
            finished[static_cast<size_t>(j)] = 1;
            if (!ran) {
              first.Take(j, stopped);
              next = count;
              hold.unlock();
              p->Room.notify_all();
              hold.lock();
            }
            continue;
          }
          const StageScope waiting(Stage::Wait);
          awaited = i;
          p->Finished.wait(hold, [&] { return finished[static_cast<size_t>(i)] != 0; });
          awaited = -1;
        }
        if (first.Task == i) {
          stoppedAt = i;
          return;
        }
      }
      done(i);
      if (limited) {
        {
          std::lock_guard<std::mutex> hold(p->Lock);
          doneCount = i + 1;
        }
        // One more task may be taken: one helper is enough to take it.
        p->Room.notify_one();
      }
    }
  };
  const std::function<void()> cancel = [&] {
    {
      std::lock_guard<std::mutex> hold(p->Lock);
      next = count;
    }
    p->Room.notify_all();
  };
  // No more tasks than ahead are under way at once.
  RunBatch(*p, std::min(count - 1, ahead), work, taker, cancel);
  if (stoppedAt >= 0) RaiseStop(first.Stop);
}

}  // namespace tvx::platform
