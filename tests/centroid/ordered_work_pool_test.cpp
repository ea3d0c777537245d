#include "centroid/ordered_work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::spotwell {
namespace {

// Items that finish out of order (later ones sooner) are still taken in
// increasing index, each once, after it was computed; the pool serves run
// after run.
TEST(OrderedWorkPool, TakesEveryItemOnceInOrder) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    OrderedWorkPool pool(threads);
    for (int run = 0; run < 3; ++run) {
      const int count = 40 + run;
      std::vector<std::atomic<int>> computed(static_cast<size_t>(count));
      std::vector<int> taken;
      pool.Run(
          count,
          [&](int i) {
            std::this_thread::sleep_for(std::chrono::microseconds(50 * ((count - i) % 7)));
            ++computed[static_cast<size_t>(i)];
          },
          [&](int i) {
            EXPECT_EQ(computed[static_cast<size_t>(i)].load(), 1) << i;
            taken.push_back(i);
          });
      ASSERT_EQ(static_cast<int>(taken.size()), count);
      for (int i = 0; i < count; ++i) EXPECT_EQ(taken[static_cast<size_t>(i)], i);
    }
  }
}

// A failing item ends the run: the items before it are taken, none after,
// and its exception reaches the caller; the pool still works afterwards.
TEST(OrderedWorkPool, AFailingItemStopsTheRunAndIsRethrown) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    OrderedWorkPool pool(threads);
    std::vector<int> taken;
    EXPECT_THROW(pool.Run(
                     100,
                     [](int i) {
                       if (i == 30) throw std::runtime_error("item 30");
                     },
                     [&](int i) { taken.push_back(i); }),
                 std::runtime_error);
    ASSERT_EQ(taken.size(), 30u);
    EXPECT_EQ(taken.back(), 29);
    int after = 0;
    pool.Run(
        5, [](int) {}, [&](int) { ++after; });
    EXPECT_EQ(after, 5);
  }
}

// Items computed in a given order (here from the last up, in pairs) are
// each computed once, in that order on one thread, and still taken in
// increasing index, each after it was computed.
TEST(OrderedWorkPool, AComputeOrderLeavesTheTakingInIndexOrder) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    OrderedWorkPool pool(threads);
    const int count = 61;
    std::vector<int> order;
    for (int i = count - 1; i >= 0; --i) order.push_back(i);
    for (size_t k = 0; k + 1 < order.size(); k += 2) std::swap(order[k], order[k + 1]);
    std::vector<std::atomic<int>> computed(static_cast<size_t>(count));
    std::vector<int> sequence, taken;
    std::mutex mutex;
    pool.Run(
        count,
        [&](int i) {
          ++computed[static_cast<size_t>(i)];
          std::lock_guard<std::mutex> lock(mutex);
          sequence.push_back(i);
        },
        [&](int i) {
          EXPECT_EQ(computed[static_cast<size_t>(i)].load(), 1) << i;
          taken.push_back(i);
        },
        &order);
    ASSERT_EQ(static_cast<int>(taken.size()), count);
    for (int i = 0; i < count; ++i) EXPECT_EQ(taken[static_cast<size_t>(i)], i);
    if (threads == 1) {
      EXPECT_EQ(sequence, order);
    }
    // A failing item: only items before it are taken (those computed before
    // the run stopped), and its exception reaches the caller.
    taken.clear();
    EXPECT_THROW(pool.Run(
                     count,
                     [&](int i) {
                       if (i == 40) throw std::runtime_error("item 40");
                     },
                     [&](int i) { taken.push_back(i); }, &order),
                 std::runtime_error);
    EXPECT_LE(taken.size(), 40u);
    for (size_t k = 0; k < taken.size(); ++k) EXPECT_EQ(taken[k], static_cast<int>(k));
  }
}

// Many short runs of items of no work, as a pass of settled lines gives:
// no item is lost, taken twice or out of order, and no wake-up is missed
// (a missed one hangs the test).
TEST(OrderedWorkPool, ManyRunsOfTinyItems) {
  OrderedWorkPool pool(8);
  for (int run = 0; run < 2000; ++run) {
    const int count = 1 + run % 97;
    int expected = 0;
    pool.Run(
        count, [](int) {}, [&](int i) { EXPECT_EQ(i, expected++); });
    ASSERT_EQ(expected, count) << run;
  }
}

// A take that throws ends the run there and its exception reaches the
// caller; the pool still works afterwards.
TEST(OrderedWorkPool, AFailingTakeStopsTheRun) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    OrderedWorkPool pool(threads);
    int taken = 0;
    EXPECT_THROW(pool.Run(
                     1000, [](int) {},
                     [&](int i) {
                       if (i == 10) throw std::logic_error("take 10");
                       ++taken;
                     }),
                 std::logic_error);
    EXPECT_EQ(taken, 10);
    int after = 0;
    pool.Run(
        50, [](int) {}, [&](int) { ++after; });
    EXPECT_EQ(after, 50);
  }
}

}  // namespace
}  // namespace velmora::spotwell
