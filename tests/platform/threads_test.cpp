// The helpers of a run: every task runs once, and a pool that grows between
// batches never hands a new helper a batch that is over.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/platform.h"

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
