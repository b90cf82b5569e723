// The helpers: the pool they sleep in, how a batch calls them to its
// tasks and waits for them, a task's stop carried to the calling thread,
// and the background job that a helper takes.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/pool.h"
#include "platform/stages.h"

namespace tvx::platform {

namespace {

using detail::Helper;
using detail::kMostHelpers;
using detail::Pool;
using detail::PoolFor;
using detail::RaiseStop;
using detail::RunTask;
using detail::TaskStopped;

std::atomic<TaskHook> taskHook{nullptr};

// Whether this thread is a helper of the pool.
thread_local bool onHelper = false;
// Whether this thread runs a task of a batch: a stop raised there ends only
// the task, and the calling thread raises it in its turn.
thread_local bool inTask = false;
// Whether this thread has a batch running; one started from inside it runs
// in order on the calling thread.
thread_local bool inBatch = false;

}  // namespace

namespace detail {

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

}  // namespace detail

namespace {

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

// Wakes the helpers that self was to wake, under the lock held by hold:
// the futex calls of a batch are shared among those it calls, a tree of
// them, instead of all falling to the calling thread.
void WakeOthers(Helper& self, std::unique_lock<std::mutex>& hold) {
  const int first = self.Wakes[0];
  const int second = self.Wakes[1];
  if (first < 0) return;
  self.Wakes[0] = self.Wakes[1] = -1;
  Pool& p = *self.Of;
  hold.unlock();
  p.Each[first].Wake.notify_one();
  if (second >= 0) p.Each[second].Wake.notify_one();
  hold.lock();
}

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
      WakeOthers(self, hold);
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
    h.Wakes[0] = h.Wakes[1] = -1;
    wake[woken++] = h.Index;
  }
  // Helper k of those woken wakes 2k + 1 and 2k + 2.
  for (int k = 1; k < woken; ++k) p.Each[wake[(k - 1) / 2]].Wakes[(k - 1) % 2] = wake[k];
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

}  // namespace

namespace detail {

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
  const StageScope batch(Stage::Batch);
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
  if (woken > 0) p.Each[wake[0]].Wake.notify_one();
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

}  // namespace detail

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

void AwaitBackground() {
  if (pool == nullptr || onHelper || pool->Owner != HostProcessId()) return;
  std::unique_lock<std::mutex> hold(pool->Lock);
  if (pool->Background == nullptr) return;
  if (!pool->BackgroundTaken) {
    // No helper takes it now: the run ends without it.
    pool->BackgroundTaken = true;
    pool->BackgroundDone = true;
    return;
  }
  pool->BackgroundEnd.wait(hold, [] { return pool->BackgroundDone; });
}

bool OnHelperThread() { return onHelper; }

void StopInTask(int code, bool said) { throw TaskStopped{code, said}; }

}  // namespace detail

}  // namespace tvx::platform
