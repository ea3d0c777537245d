#include "common/row_bands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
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
