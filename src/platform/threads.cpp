// The threads a run may spread its work over, and the helpers that do it.
#include <atomic>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/internal.h"
#include "platform/stages.h"

namespace tvx::platform {

namespace {

using detail::kMaxThreads;
// How often a helper looks for the next batch before it sleeps, where each
// thread has a core of its own; where threads outnumber the cores, a
// helper that looks only takes the core of one that works, and sleeps at
// once.
constexpr int kLookBeforeSleep = 200;

int chosenThreads = 0;  // 0: not yet chosen
int testThreads = 0;    // a test's choice, 0: none
std::atomic<TaskHook> taskHook{nullptr};

// Whether this thread is a helper of the pool.
thread_local bool onHelper = false;
// Whether this thread runs a task of a batch: a stop raised there ends only
// the task, and the calling thread raises it in its turn.
thread_local bool inTask = false;
// Whether this thread has a batch running; one started from inside it runs
// in order on the calling thread.
thread_local bool inBatch = false;

// A stop raised inside a task, carried to the calling thread.
struct TaskStopped {
  int Code = 0;
  bool Said = false;  // the stop's console line is still to be written
};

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

// Runs task(i) as a task of a batch; false when a stop ended it.
bool RunTask(const std::function<void(int)>& task, int i, TaskStopped& stopped) {
  const bool outer = inTask;
  inTask = true;
  try {
    if (onHelper) {
      if (const TaskHook hook = taskHook.load(std::memory_order_acquire)) hook(i);
    }
    task(i);
  } catch (const TaskStopped& s) {
    inTask = outer;
    stopped = s;
    return false;
  }
  inTask = outer;
  return true;
}

// Raises a stop of a task on the calling thread, now that no helper works.
[[noreturn]] void RaiseStop(const TaskStopped& stop) {
  if (stop.Said) Stop(stop.Code);
  detail::EndProgram(stop.Code);
}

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

struct Pool;

// What a helper is started with: its pool and the last batch before it,
// which it must not take (its work may be gone).
struct HelperStart {
  Pool* Of = nullptr;
  uint64_t Seen = 0;
};

// Helpers wait for a batch of work, each runs its part of it, and the last
// to finish says so. A batch is started by one caller at a time.
struct Pool {
  std::mutex Lock;
  std::condition_variable Start;
  std::condition_variable Done;
  std::condition_variable Room;      // a task was taken in order: helpers may go on
  std::condition_variable Finished;  // a task finished: the caller may take it
  int Helpers = 0;
  long Owner = 0;  // a forked child has none of the helpers
  uint64_t Batch = 0;
  std::atomic<uint64_t> Started{0};  // Batch, read without the lock
  const std::function<void()>* Work = nullptr;
  int Running = 0;  // helpers inside the batch
  std::atomic<int> Look{0};  // looks for the next batch before a helper sleeps
  int Wake = 0;              // helpers woken for a batch: those the cores can run
  HelperStart Starts[kMaxThreads];
  // The background job of the batches: taken by a helper that has no other, or by
  // the caller when it asks for the job's end.
  const std::function<void(int)>* Background = nullptr;
  bool BackgroundTaken = false;
  bool BackgroundDone = false;
  TaskStopped BackgroundStop;
  bool BackgroundStopped = false;
  std::atomic<bool> BackgroundWaiting{false};  // read without the lock
  std::condition_variable BackgroundEnd;
};

// Runs the background job of the batches, taken under the lock held by hold.
void RunBackground(Pool& p, std::unique_lock<std::mutex>& hold) {
  const std::function<void(int)>* job = p.Background;
  p.BackgroundTaken = true;
  p.BackgroundWaiting.store(false, std::memory_order_relaxed);
  hold.unlock();
  TaskStopped stopped;
  const bool ran = RunTask(*job, 0, stopped);
  hold.lock();
  if (!ran) {
    p.BackgroundStop = stopped;
    p.BackgroundStopped = true;
  }
  p.BackgroundDone = true;
  p.BackgroundEnd.notify_all();
}

Pool* pool = nullptr;

void* HelperLoop(void* arg) {
  const HelperStart* start = static_cast<const HelperStart*>(arg);
  Pool* p = start->Of;
  onHelper = true;
  uint64_t seen;
  {
    std::lock_guard<std::mutex> hold(p->Lock);
    seen = start->Seen;
  }
  for (;;) {
    EnterStage(Stage::Wait);
    const std::function<void()>* work;
    // The steps of a scan follow each other closely: a helper looks for the
    // next batch a little while before it sleeps, and is then there at once.
    const int look = p->Look.load(std::memory_order_relaxed);
    for (int k = 0; k < look && p->Started.load(std::memory_order_acquire) == seen &&
                    !p->BackgroundWaiting.load(std::memory_order_relaxed);
         ++k) {
      std::this_thread::yield();
    }
    {
      std::unique_lock<std::mutex> hold(p->Lock);
      const auto backgroundWaits = [&] { return p->Background != nullptr && !p->BackgroundTaken; };
      p->Start.wait(hold, [&] { return p->Batch != seen || backgroundWaits(); });
      // The background job first: the batch goes on without this helper.
      if (backgroundWaits()) {
        RunBackground(*p, hold);
        continue;
      }
      seen = p->Batch;
      work = p->Work;
      // A batch that ended before this helper came to it is left alone.
      if (work == nullptr) continue;
      ++p->Running;
    }
    (*work)();
    std::lock_guard<std::mutex> hold(p->Lock);
    if (--p->Running == 0) p->Done.notify_one();
  }
}

// The pool of this process, made on first use. Helpers that the host does
// not grant are done without: the calling thread does their share. The
// pool lives to the end of the process, which ends with the helpers
// waiting.
Pool& ThePool(int helpers) {
  const long self = detail::HostProcessId();
  if (pool == nullptr || pool->Owner != self) {
    pool = new Pool;  // a forked child's copy of the old one is left alone
    pool->Owner = self;
  }
  // The threads of the pool against the cores this process may run on:
  // where they outnumber the cores, helpers sleep at once, and a batch
  // wakes no more of them than the cores beside the calling thread run.
  const int cores = detail::HostCoreCount();
  pool->Look.store(helpers + 1 <= cores ? kLookBeforeSleep : 0, std::memory_order_relaxed);
  pool->Wake = std::min(helpers, std::max(cores - 1, 0));
  while (pool->Helpers < helpers) {
    // Outside any batch: the helper waits for the next one, however late it
    // gets going.
    HelperStart& start = pool->Starts[pool->Helpers];
    {
      std::lock_guard<std::mutex> hold(pool->Lock);
      start.Of = pool;
      start.Seen = pool->Batch;
    }
    if (!detail::HostStartHelper(HelperLoop, &start, detail::HelperStack(pool->Helpers))) break;
    ++pool->Helpers;
  }
  return *pool;
}

// Runs work on every helper that comes to it while it lasts and callerWork
// on the calling thread, and returns when all that came have finished: a
// helper that the host has not yet run, or that runs the background job, holds
// no batch up. When callerWork throws (a test's end of
// the program), cancel stops the helpers' taking and the throw goes on once
// they are out of the batch.
void RunBatch(Pool& p, const std::function<void()>& work, const std::function<void()>& callerWork,
              const std::function<void()>& cancel) {
  {
    std::lock_guard<std::mutex> hold(p.Lock);
    p.Work = &work;
    ++p.Batch;
    p.Started.store(p.Batch, std::memory_order_release);
  }
  if (p.Wake >= p.Helpers) {
    p.Start.notify_all();
  } else {
    for (int k = 0; k < p.Wake; ++k) p.Start.notify_one();
  }
  inBatch = true;
  const auto wait = [&p] {
    const StageScope waiting(Stage::Wait);
    std::unique_lock<std::mutex> hold(p.Lock);
    p.Done.wait(hold, [&] { return p.Running == 0; });
    p.Work = nullptr;
    inBatch = false;
  };
  try {
    callerWork();
  } catch (...) {
    cancel();
    wait();
    throw;
  }
  wait();
}

Pool* PoolFor(int count) {
  const int threads = ThreadCount();
  if (count <= 1 || threads <= 1 || inBatch || inTask) return nullptr;
  Pool& p = ThePool(threads - 1);
  return p.Helpers == 0 ? nullptr : &p;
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
  RunBatch(*p, work, work, [&] { next.store(count); });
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
  // when they may run no further ahead.
  const bool limited = ahead < count;
  const std::function<void()> work = [&] {
    for (;;) {
      int i;
      {
        std::unique_lock<std::mutex> hold(p->Lock);
        if (limited) {
          p->Room.wait(hold, [&] { return next >= count || next < doneCount + ahead; });
        }
        if (next >= count) return;
        i = next++;
      }
      // The last task taken: those waiting for room may leave.
      if (limited && i + 1 == count) p->Room.notify_all();
      TaskStopped stopped;
      const bool ran = RunTask(task, i, stopped);
      {
        std::lock_guard<std::mutex> hold(p->Lock);
        finished[static_cast<size_t>(i)] = 1;
        if (!ran) {
          first.Take(i, stopped);
          next = count;  // nothing after the stop is needed
        }
      }
      if (!ran) p->Room.notify_all();
      p->Finished.notify_one();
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
          p->Finished.wait(hold, [&] { return finished[static_cast<size_t>(i)] != 0; });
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
  RunBatch(*p, work, taker, cancel);
  if (stoppedAt >= 0) RaiseStop(first.Stop);
}

BackgroundJob::BackgroundJob(const std::function<void()>& job) : job_([job](int) { job(); }) {
  pool_ = PoolFor(2);
  if (pool_ == nullptr) return;
  Pool& p = *static_cast<Pool*>(pool_);
  {
    std::lock_guard<std::mutex> hold(p.Lock);
    p.Background = &job_;
    p.BackgroundTaken = false;
    p.BackgroundDone = false;
    p.BackgroundStopped = false;
    p.BackgroundWaiting.store(true, std::memory_order_relaxed);
  }
  p.Start.notify_one();
}

bool BackgroundJob::Wait() {
  if (finished_) return true;
  finished_ = true;
  if (pool_ == nullptr) {
    TaskStopped stopped;
    if (RunTask(job_, 0, stopped)) return true;
    stopCode_ = stopped.Code;
    stopSaid_ = stopped.Said;
    return false;
  }
  Pool& p = *static_cast<Pool*>(pool_);
  std::unique_lock<std::mutex> hold(p.Lock);
  if (!p.BackgroundTaken) {
    RunBackground(p, hold);
  } else if (!p.BackgroundDone) {
    const StageScope waiting(Stage::Wait);
    p.BackgroundEnd.wait(hold, [&] { return p.BackgroundDone; });
  }
  p.Background = nullptr;
  if (!p.BackgroundStopped) return true;
  stopCode_ = p.BackgroundStop.Code;
  stopSaid_ = p.BackgroundStop.Said;
  return false;
}

void BackgroundJob::Finish() {
  if (!Wait()) RaiseStop(TaskStopped{stopCode_, stopSaid_});
}

BackgroundJob::~BackgroundJob() { Wait(); }

void SetTaskHook(TaskHook hook) { taskHook.store(hook, std::memory_order_release); }

namespace detail {

bool InTask() { return inTask; }

bool OnHelperThread() { return onHelper; }

void StopInTask(int code, bool said) { throw TaskStopped{code, said}; }

}  // namespace detail

}  // namespace tvx::platform
