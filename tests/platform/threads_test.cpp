// The helpers of a run: every task runs once, and a pool that grows between
// batches never hands a new helper a batch that is over; a batch calls no
// more helpers than its tasks can keep busy, and those it does not call
// stay asleep.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#endif

#include "platform/startup.h"
#include "platform/testing.h"
#include "platform/threads.h"

namespace {

namespace p = tvx::platform;

struct Ended {
  int Code;
};
[[noreturn]] void ThrowEnd(int code) { throw Ended{code}; }

TEST(ThreadsTest, AGrowingPoolRunsEachTaskOnce) {
  for (const int threads : {2, 3, 5, 8, 16}) {
    p::SetThreadCount(threads);
    std::vector<std::atomic<int>> ran(200);
    p::RunParallel(200, [&](int i) { ran[static_cast<size_t>(i)].fetch_add(1); });
    // The helpers just started get going while no batch is posted.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<int> order;
    p::RunInOrder(
        50, 4, [&](int i) { ran[static_cast<size_t>(i)].fetch_add(1); },
        [&](int i) { order.push_back(i); });
    for (size_t i = 0; i < ran.size(); ++i) {
      EXPECT_EQ(ran[i].load(), i < 50 ? 2 : 1) << "task " << i << " at " << threads;
    }
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  }
  p::SetThreadCount(0);
}

// The cores this process may run on, as the pool counts them.
int Cores() {
#if defined(_WIN32)
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  int count = 0;
  for (DWORD_PTR bits = process; bits != 0; bits &= bits - 1) ++count;
  return count;
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
#endif
}

// Threads met inside the tasks of one batch: each task waits until as many
// threads as the batch has seats for (and the calling thread) are inside
// one, so that every helper the batch called is seen, whatever the host's
// order of running them.
struct Meeting {
  std::mutex Lock;
  std::condition_variable Met;
  std::set<std::thread::id> Threads;
  size_t Awaited = 0;
  void Arrive() {
    std::unique_lock<std::mutex> hold(Lock);
    Threads.insert(std::this_thread::get_id());
    if (Threads.size() >= Awaited) Met.notify_all();
    Met.wait(hold, [&] { return Threads.size() >= Awaited; });
  }
};

// Waits until every helper started is asleep again.
void UntilAllAsleep() {
  for (;;) {
    const p::HelperFigures now = p::LastBatchHelpers();
    if (now.Asleep == now.Started) return;
    std::this_thread::yield();
  }
}

// A batch of n tasks calls at most n - 1 helpers, no more than the threads
// and the cores beside the calling thread; every one it calls comes, and
// the helpers are started as batches first need them.
TEST(ThreadsTest, ABatchCallsNoMoreHelpersThanItsTasksKeepBusy) {
  struct Case {
    int Threads;
    int Tasks;
  };
  const Case cases[] = {{8, 2}, {8, 3}, {8, 2}, {3, 6}, {8, 5}, {16, 40}, {8, 8}, {2, 2}};
  int started = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Threads) + " threads, " + std::to_string(c.Tasks) + " tasks");
    p::SetThreadCount(c.Threads);
    const int seats = std::min({c.Tasks - 1, c.Threads - 1, Cores() - 1});
    Meeting meeting;
    meeting.Awaited = static_cast<size_t>(seats + 1);
    std::atomic<int> ran{0};
    p::RunParallel(c.Tasks, [&](int) {
      meeting.Arrive();
      ran.fetch_add(1);
    });
    const p::HelperFigures after = p::LastBatchHelpers();
    EXPECT_EQ(ran.load(), c.Tasks);
    EXPECT_EQ(after.Seats, seats);
    EXPECT_EQ(after.Came, seats);
    EXPECT_EQ(meeting.Threads.size(), static_cast<size_t>(seats + 1));
    // None is started that no batch has needed.
    started = std::max(started, seats);
    EXPECT_EQ(after.Started, started);
    UntilAllAsleep();
  }
  p::SetThreadCount(0);
}

// The helpers that a batch does not call sleep through it: a batch of two
// tasks wakes one helper, the last to fall asleep, and the others stay
// asleep while it runs; RunInOrder likewise.
TEST(ThreadsTest, HelpersABatchDoesNotCallStayAsleep) {
  if (Cores() < 3) GTEST_SKIP() << "needs three cores for two helpers";
  const int helpers = std::min(4, Cores() - 1);
  p::SetThreadCount(6);
  {
    Meeting meeting;
    meeting.Awaited = static_cast<size_t>(helpers + 1);
    p::RunParallel(helpers + 1, [&](int) { meeting.Arrive(); });
  }
  UntilAllAsleep();
  ASSERT_EQ(p::LastBatchHelpers().Started, helpers);
  for (int round = 0; round < 3; ++round) {
    Meeting meeting;
    meeting.Awaited = 2;
    // Read before either task may end, and with it the helper's part.
    std::atomic<int> asleepInside{-1};
    p::RunParallel(2, [&](int) {
      asleepInside.store(p::LastBatchHelpers().Asleep);
      meeting.Arrive();
    });
    const p::HelperFigures after = p::LastBatchHelpers();
    EXPECT_EQ(after.Woken, 1);
    EXPECT_EQ(after.Came, 1);
    EXPECT_EQ(asleepInside.load(), helpers - 1) << "a helper the batch did not call was awake";
    EXPECT_EQ(after.Started, helpers);
    UntilAllAsleep();
    std::vector<int> order;
    meeting.Threads.clear();
    p::RunInOrder(
        2, 2, [&](int) { meeting.Arrive(); }, [&](int i) { order.push_back(i); });
    EXPECT_EQ(p::LastBatchHelpers().Came, 1);
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    UntilAllAsleep();
  }
  p::SetThreadCount(0);
}

// A batch taken in order whose tasks wait for room keeps one helper waiting
// for it: the others leave the batch and sleep, while the calling thread is
// still busy in done.
TEST(ThreadsTest, WhileTasksWaitForRoomOneHelperWaitsAndTheOthersSleep) {
  if (Cores() < 4) GTEST_SKIP() << "needs four cores for three helpers";
  p::SetThreadCount(4);
  {
    Meeting meeting;
    meeting.Awaited = 4;
    p::RunParallel(4, [&](int) { meeting.Arrive(); });
  }
  UntilAllAsleep();
  ASSERT_EQ(p::LastBatchHelpers().Started, 3);
  std::vector<int> order;
  int asleep = -1;
  p::RunInOrder(
      40, 3, [](int) {},
      [&](int i) {
        if (i == 10) {
          // Tasks 11 and 12 may be taken, and no more until this is done.
          for (;;) {
            const p::HelperFigures now = p::LastBatchHelpers();
            if (now.Asleep >= now.Started - 1) {
              asleep = now.Asleep;
              break;
            }
            std::this_thread::yield();
          }
        }
        order.push_back(i);
      });
  EXPECT_EQ(asleep, 2);
  ASSERT_EQ(order.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  UntilAllAsleep();
  p::SetThreadCount(0);
}

std::atomic<bool> holdWakes{false};
std::atomic<bool> wakesLetGo{false};
std::atomic<int> heldAtWake{0};
void HoldWakes(int task) {
  if (task != -1 || !holdWakes.load()) return;
  heldAtWake.fetch_add(1);
  while (!wakesLetGo.load()) std::this_thread::yield();
}

// A helper called to a batch that ended before it got going holds that
// batch up no more than it is counted twice: the next batch leaves it a
// seat, wakes only the helpers beyond it and starts none for it.
TEST(ThreadsTest, AHelperCalledTooLateTakesItsSeatInTheNextBatch) {
  if (Cores() < 3) GTEST_SKIP() << "needs three cores for two helpers";
  p::SetThreadCount(3);
  {
    Meeting meeting;
    meeting.Awaited = 3;
    p::RunParallel(3, [&](int) { meeting.Arrive(); });
  }
  UntilAllAsleep();
  ASSERT_EQ(p::LastBatchHelpers().Started, 2);
  p::SetTaskHook(HoldWakes);
  holdWakes.store(true);
  // The helper called wakes and is held there: the calling thread does
  // both tasks, and the batch ends without it.
  std::atomic<int> ran{0};
  p::RunParallel(2, [&](int) {
    while (heldAtWake.load() == 0) std::this_thread::yield();
    ran.fetch_add(1);
  });
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(p::LastBatchHelpers().Came, 0);
  holdWakes.store(false);
  // The next batch wants both helpers: it wakes the one asleep, and the
  // one held comes to the seat left for it once the batch has begun.
  Meeting meeting;
  meeting.Awaited = 3;
  p::RunParallel(3, [&](int) {
    wakesLetGo.store(true);
    meeting.Arrive();
  });
  const p::HelperFigures after = p::LastBatchHelpers();
  EXPECT_EQ(after.Woken, 1);
  EXPECT_EQ(after.Came, 2);
  EXPECT_EQ(after.Started, 2);
  p::SetTaskHook(nullptr);
  UntilAllAsleep();
  p::SetThreadCount(0);
}

// The first stop by number is the one raised, also when a later task's
// stop comes first: task 12 stops only once task 20 has stopped, on
// another thread; nothing after task 11 is done, and no helper works on
// once the stop is raised.
TEST(ThreadsTest, TheFirstStopInOrderWinsOverAnEarlierOneInTime) {
  p::SetExitHook(ThrowEnd);
  for (const int threads : {2, 4, 8}) {
    if (std::min(threads, Cores()) < 2) GTEST_SKIP() << "needs two cores";
    SCOPED_TRACE("threads " + std::to_string(threads));
    p::SetThreadCount(threads);
    for (const bool inOrder : {true, false}) {
      std::atomic<bool> laterStopped{false};
      std::atomic<int> running{0};
      const auto task = [&](int i) {
        running.fetch_add(1);
        if (i == 12) {
          while (!laterStopped.load()) std::this_thread::yield();
          running.fetch_sub(1);
          p::Stop(203);
        }
        if (i == 20) {
          laterStopped.store(true);
          running.fetch_sub(1);
          p::Stop(101);
        }
        running.fetch_sub(1);
      };
      std::vector<int> done;
      int code = 0;
      try {
        if (inOrder) {
          p::RunInOrder(40, 40, task, [&](int i) { done.push_back(i); });
        } else {
          p::RunParallel(40, task);
        }
      } catch (const Ended& e) {
        code = e.Code;
      }
      EXPECT_EQ(code, 203);
      EXPECT_TRUE(laterStopped.load());
      EXPECT_EQ(running.load(), 0) << "a helper still works after the stop";
      if (inOrder) {
        ASSERT_EQ(done.size(), 12u);
        for (int i = 0; i < 12; ++i) EXPECT_EQ(done[static_cast<size_t>(i)], i);
      }
    }
  }
  p::SetThreadCount(0);
  p::SetExitHook(nullptr);
}

}  // namespace


// A stop inside a task ends that task alone: the calling thread raises it
// in the task's turn, after the tasks before it are done, and only once
// the helpers are out of the batch; the first by number when several stop.
TEST(ThreadsTest, AStopInATaskIsRaisedInItsTurnByTheCallingThread) {
  p::SetExitHook(ThrowEnd);
  for (const int threads : {1, 2, 8}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    p::SetThreadCount(threads);
    std::vector<int> done;
    std::atomic<int> running{0};
    int code = 0;
    try {
      p::RunInOrder(
          40, 8,
          [&](int i) {
            running.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(i == 12 ? 0 : 2));
            running.fetch_sub(1);
            if (i == 12 || i == 20) p::Stop(i == 12 ? 203 : 101);
          },
          [&](int i) { done.push_back(i); });
    } catch (const Ended& e) {
      code = e.Code;
    }
    EXPECT_EQ(code, 203);
    EXPECT_EQ(running.load(), 0) << "a helper still works after the stop";
    ASSERT_EQ(done.size(), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(done[static_cast<size_t>(i)], i);

    code = 0;
    try {
      p::RunParallel(64, [&](int i) {
        running.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        running.fetch_sub(1);
        if (i == 9 || i == 50) p::Stop(i == 9 ? 162 : 5);
      });
    } catch (const Ended& e) {
      code = e.Code;
    }
    EXPECT_EQ(code, 162);
    EXPECT_EQ(running.load(), 0) << "a helper still works after the stop";
  }
  p::SetThreadCount(0);
  p::SetExitHook(nullptr);
}

// A background job of the batches runs once, on a helper while a batch goes on or
// on the calling thread when none took it, and has ended when Finish (or
// the end of its scope) returns; a stop inside it is raised by Finish.
TEST(ThreadsTest, ABackgroundJobRunsOnceAndHasEndedAfterFinish) {
  p::SetExitHook(ThrowEnd);
  for (const int threads : {1, 2, 8}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    p::SetThreadCount(threads);
    std::atomic<int> ran{0};
    {
      p::BackgroundJob job([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ran.fetch_add(1);
      });
      std::vector<int> order;
      p::RunInOrder(
          30, 4, [](int) { std::this_thread::sleep_for(std::chrono::microseconds(200)); },
          [&](int i) { order.push_back(i); });
      ASSERT_EQ(order.size(), 30u);
      for (int i = 0; i < 30; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
      job.Finish();
      EXPECT_EQ(ran.load(), 1);
    }
    EXPECT_EQ(ran.load(), 1);
    {
      p::BackgroundJob job([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ran.fetch_add(1);
      });
    }
    EXPECT_EQ(ran.load(), 2) << "the job outlived its scope";
    int code = 0;
    try {
      p::BackgroundJob job([] { p::Stop(162); });
      job.Finish();
    } catch (const Ended& e) {
      code = e.Code;
    }
    EXPECT_EQ(code, 162);
  }
  p::SetThreadCount(0);
  p::SetExitHook(nullptr);
}
