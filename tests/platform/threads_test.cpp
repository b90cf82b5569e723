// The helpers of a run: every task runs once, and a pool that grows between
// batches never hands a new helper a batch that is over.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/startup.h"
#include "platform/testing.h"
#include "platform/threads.h"

namespace {

namespace p = tvx::platform;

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

}  // namespace

struct Ended {
  int Code;
};
[[noreturn]] void ThrowEnd(int code) { throw Ended{code}; }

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
