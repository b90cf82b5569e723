// The threads a run may spread its work over, and the helpers that do it.
#include <atomic>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/internal.h"
#include "platform/stages.h"

namespace tvx::platform {

namespace {

using detail::kMaxThreads;
constexpr int kMostHelpers = kMaxThreads - 1;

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

// One helper: it sleeps on a condition of its own until it is called, so
// that a batch wakes exactly the helpers it has seats for.
struct Helper {
  Pool* Of = nullptr;
  int Index = 0;
  std::condition_variable Wake;
  bool Called = false;  // woken, and not yet back to sleep
  uint64_t Given = 0;   // the batch it was called to, 0: none
  uint64_t Seen = 0;    // the last batch it came to or was called to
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

// Runs the background job of the batches, taken under the lock held by hold.
void RunBackground(Pool& p, std::unique_lock<std::mutex>& hold) {
  const std::function<void(int)>* job = p.Background;
  p.BackgroundTaken = true;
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
  Helper& self = *static_cast<Helper*>(arg);
  Pool& p = *self.Of;
  onHelper = true;
  std::unique_lock<std::mutex> hold(p.Lock);
  for (;;) {
    EnterStage(Stage::Wait);
    const std::function<void()>* work = nullptr;
    if (self.Given != 0 && self.Given == p.Batch && p.Work != nullptr) {
      // Called to this batch, with a seat of its own.
      work = p.Work;
    } else if (p.Background != nullptr && !p.BackgroundTaken) {
      // The batch goes on without this helper.
      self.Given = 0;
      ++p.InBackground;
      RunBackground(p, hold);
      --p.InBackground;
      continue;
    } else if (p.Work != nullptr && p.Batch != self.Seen && p.Seats > 0) {
      // Back from the batch before: a seat left free for such a one.
      --p.Seats;
      work = p.Work;
    }
    self.Given = 0;
    if (work == nullptr) {
      // A batch that ended before this helper came to it is left alone.
      self.Seen = p.Batch;
      self.Called = false;
      p.Asleep[p.AsleepCount++] = self.Index;
      self.Wake.wait(hold, [&] { return self.Called; });
      if (const TaskHook hook = taskHook.load(std::memory_order_acquire)) {
        hold.unlock();
        hook(-1);
        hold.lock();
      }
      continue;
    }
    self.Seen = p.Batch;
    ++p.Running;
    ++p.Figures.Came;
    hold.unlock();
    (*work)();
    hold.lock();
    if (--p.Running == 0) p.Done.notify_one();
  }
}

// The pool of this process, made on first use. The pool lives to the end
// of the process, which ends with the helpers asleep: none touches what the
// end frees.
Pool& ThePool() {
  const long self = detail::HostProcessId();
  if (pool == nullptr || pool->Owner != self) {
    pool = new Pool;  // a forked child's copy of the old one is left alone
    pool->Owner = self;
  }
  return *pool;
}

// Calls up to wanted helpers to the batch just posted, under the pool's
// lock: those asleep first, the last to sleep first, then new ones as far
// as those called before and not yet back do not fill the seats; the rest
// of the seats stay free for those. Returns how many of those asleep were
// called: they are woken once the lock is given up. Helpers that the host does not grant are
// done without: the calling thread does their share.
int CallHelpers(Pool& p, int wanted, int allowed, int* wake) {
  const int returning = p.Helpers - p.AsleepCount - p.InBackground;
  int woken = 0;
  while (woken < wanted && p.AsleepCount > 0) {
    Helper& h = p.Each[p.Asleep[--p.AsleepCount]];
    h.Called = true;
    h.Given = p.Batch;
    wake[woken++] = h.Index;
  }
  int started = 0;
  while (woken + started + returning < wanted && p.Helpers < allowed) {
    Helper& h = p.Each[p.Helpers];
    h.Of = &p;
    h.Index = p.Helpers;
    h.Called = true;
    h.Given = p.Batch;
    h.Seen = 0;
    if (!detail::HostStartHelper(HelperLoop, &h, detail::HelperStack(p.Helpers))) break;
    ++p.Helpers;
    ++started;
  }
  p.Figures.Started = p.Helpers;
  p.Seats = std::max(wanted - woken - started, 0);
  p.Figures.Woken = woken;
  return woken;
}

// Runs work on every helper that comes to it while it lasts, at most
// helpers of them, and callerWork on the calling thread, and returns when
// all that came have finished: a helper that the host has not yet run, or
// that runs the background job, holds no batch up. When callerWork throws (a
// test's end of the program), cancel stops the helpers' taking and the
// throw goes on once they are out of the batch.
void RunBatch(Pool& p, int helpers, const std::function<void()>& work,
              const std::function<void()>& callerWork, const std::function<void()>& cancel) {
  // Helpers beyond the cores would only take the cores of those that work.
  const int allowed = ThreadCount() - 1;
  const int wanted = std::min({helpers, allowed, std::max(detail::HostCoreCount() - 1, 0)});
  int wake[kMostHelpers];
  int woken = 0;
  {
    std::lock_guard<std::mutex> hold(p.Lock);
    p.Work = &work;
    ++p.Batch;
    p.Figures.Seats = wanted;
    p.Figures.Came = 0;
    woken = CallHelpers(p, wanted, allowed, wake);
  }
  for (int k = 0; k < woken; ++k) p.Each[wake[k]].Wake.notify_one();
  inBatch = true;
  const auto wait = [&p] {
    const StageScope waiting(Stage::Wait);
    std::unique_lock<std::mutex> hold(p.Lock);
    p.Done.wait(hold, [&] { return p.Running == 0; });
    p.Work = nullptr;
    p.Seats = 0;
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
  return &ThePool();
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

BackgroundJob::BackgroundJob(const std::function<void()>& job) : job_([job](int) { job(); }) {
  pool_ = PoolFor(2);
  if (pool_ == nullptr) return;
  Pool& p = *static_cast<Pool*>(pool_);
  Helper* wake = nullptr;
  {
    std::lock_guard<std::mutex> hold(p.Lock);
    p.Background = &job_;
    p.BackgroundTaken = false;
    p.BackgroundDone = false;
    p.BackgroundStopped = false;
    // One helper is called for it: one asleep, else a new one where none
    // is on its way back to take it.
    if (p.AsleepCount > 0) {
      wake = &p.Each[p.Asleep[--p.AsleepCount]];
      wake->Called = true;
      wake->Given = 0;
    } else if (p.Helpers == p.InBackground && p.Helpers < ThreadCount() - 1 &&
               detail::HostCoreCount() > 1) {
      Helper& h = p.Each[p.Helpers];
      h.Of = &p;
      h.Index = p.Helpers;
      h.Called = true;
      h.Given = 0;
      h.Seen = 0;
      if (detail::HostStartHelper(HelperLoop, &h, detail::HelperStack(p.Helpers))) ++p.Helpers;
    }
  }
  if (wake != nullptr) wake->Wake.notify_one();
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

HelperFigures LastBatchHelpers() {
  if (pool == nullptr) return HelperFigures{};
  std::lock_guard<std::mutex> hold(pool->Lock);
  HelperFigures figures = pool->Figures;
  figures.Asleep = pool->AsleepCount;
  return figures;
}

namespace detail {

bool InTask() { return inTask; }

bool OnHelperThread() { return onHelper; }

void StopInTask(int code, bool said) { throw TaskStopped{code, said}; }

}  // namespace detail

}  // namespace tvx::platform
