#include "common/row_bands.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/threads_setting.h"

namespace velmora::common {
namespace {

using testing::ThreadsSetting;

TEST(RowBands, ThreadCountIsTheSettingOrEveryCore) {
  for (const char* bad : {"0", "-2", "3x", "", "99999"}) {
    ThreadsSetting setting(bad);
    EXPECT_GE(ThreadCountFromEnvironment(), 1) << bad;
  }
  ThreadsSetting setting("3");
  EXPECT_EQ(ThreadCountFromEnvironment(), 3);
}

// Without a setting, the cores this process may run on: a program pinned
// to a few cores of a larger machine starts no more threads than those.
TEST(RowBands, EveryCoreMeansTheCoresThisProcessMayRunOn) {
  cpu_set_t allowed, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ThreadsSetting unset(nullptr);
  EXPECT_EQ(ThreadCountFromEnvironment(), CPU_COUNT(&allowed));
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  const int pinned = ThreadCountFromEnvironment();
  ASSERT_EQ(sched_setaffinity(0, sizeof(allowed), &allowed), 0);
  EXPECT_EQ(pinned, 1);
}

// A share caps the calling thread's count, not the setting's, and not
// another thread's; shares nest.
TEST(RowBands, AThreadShareCapsTheCallingThreadAlone) {
  ThreadsSetting setting("6");
  {
    const ThreadShare share(2);
    EXPECT_EQ(ThreadCountFromEnvironment(), 2);
    int elsewhere = 0;
    std::thread([&] { elsewhere = ThreadCountFromEnvironment(); }).join();
    EXPECT_EQ(elsewhere, 6);
    {
      const ThreadShare wider(9);
      EXPECT_EQ(ThreadCountFromEnvironment(), 6);
      const ThreadShare none(0);
      EXPECT_EQ(ThreadCountFromEnvironment(), 1);
    }
    EXPECT_EQ(ThreadCountFromEnvironment(), 2);
  }
  EXPECT_EQ(ThreadCountFromEnvironment(), 6);
}

TEST(RowBands, EveryRowOnceOnAnyNumberOfThreads) {
  for (const char* threads : {"1", "2", "7", "64"}) {
    ThreadsSetting setting(threads);
    for (auto [first, end] : {std::pair{0, 0}, {5, 3}, {0, 1}, {3, 70}, {10, 1000}, {0, 4096}}) {
      std::vector<std::atomic<int>> seen(static_cast<size_t>(std::max(end, 1)));
      std::atomic<int> calls{0};
      ForEachRowBand(first, end, [&](int a, int b) {
        ++calls;
        EXPECT_LT(a, b);
        for (int r = a; r < b; ++r) ++seen[static_cast<size_t>(r)];
      });
      for (int r = 0; r < end; ++r) {
        EXPECT_EQ(seen[static_cast<size_t>(r)], r >= first ? 1 : 0) << threads << " " << r;
      }
      // A few rows are not split: fewer than 128 rows make one band.
      if (end - first > 0 && end - first < 128) {
        EXPECT_EQ(calls, 1) << threads;
      }
      if (end - first <= 0) {
        EXPECT_EQ(calls, 0);
      }
    }
  }
}

TEST(RowBands, AFailingBandFailsTheCallAfterAllBandsEnd) {
  ThreadsSetting setting("4");
  std::atomic<int> rows{0};
  EXPECT_THROW(ForEachRowBand(0, 1024,
                              [&](int a, int b) {
                                rows += b - a;
                                if (a == 0) throw std::runtime_error("band");
                              }),
               std::runtime_error);
  EXPECT_EQ(rows, 1024);
}

}  // namespace
}  // namespace velmora::common
