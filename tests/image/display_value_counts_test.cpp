#include "image/display_value_counts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

using velmora::image::DisplayValueCounts;

namespace {

std::map<uint16_t, uint32_t> Counted(DisplayValueCounts& counts) {
  std::map<uint16_t, uint32_t> found;
  uint16_t previous = 0;
  bool first = true;
  for (const DisplayValueCounts::Entry& entry : counts.Occurring()) {
    EXPECT_TRUE(first || entry.value > previous) << "values ascend, each once";
    EXPECT_GT(entry.count, 0u);
    found[entry.value] = entry.count;
    previous = entry.value;
    first = false;
  }
  return found;
}

}  // namespace

// Small and large counts (four tables) give the counts of a plain tally, a
// stride skips values, and the counters are clean for the next counting on
// the thread, also while another one is still open.
TEST(DisplayValueCounts, CountsLikeATallyWithOrWithoutLanesAndLeavesNothingBehind) {
  std::mt19937 random(5);
  std::normal_distribution<double> sky(800, 30);
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{4097},
                        DisplayValueCounts::kLaneThreshold + 3}) {
    std::vector<uint16_t> values(n);
    for (uint16_t& v : values) v = static_cast<uint16_t>(std::clamp(sky(random), 0.0, 65535.0));
    if (n > 1) values[n / 2] = 65535, values[1] = 0;
    for (std::size_t stride : {std::size_t{1}, std::size_t{3}}) {
      std::map<uint16_t, uint32_t> tally;
      for (std::size_t i = 0; i < n; i += stride) ++tally[values[i]];
      DisplayValueCounts counts(n / stride);
      counts.Add(values.data(), n, stride);
      {
        DisplayValueCounts inner(2);  // at the same time on the same thread
        const uint16_t two[] = {7, 7};
        inner.Add(two, 2);
        EXPECT_EQ(Counted(inner), (std::map<uint16_t, uint32_t>{{7, 2}}));
      }
      EXPECT_EQ(Counted(counts), tally) << n << " values, stride " << stride;
    }
  }
  DisplayValueCounts after(3);
  const uint16_t three[] = {800, 800, 9};
  after.Add(three, 3);
  EXPECT_EQ(Counted(after), (std::map<uint16_t, uint32_t>{{9, 1}, {800, 2}}));
}
