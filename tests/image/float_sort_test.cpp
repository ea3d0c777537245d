#include "image/float_sort.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <random>
#include <vector>

namespace velmora::image {
namespace {

TEST(QuickSortFloats, SortsRanges) {
  struct Case {
    std::vector<float> values;
    int first, last;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {{3, 1, 2}, 0, 2, {1, 2, 3}},
      {{5, 4}, 0, 0, {5, 4}},  // one element
      {{5, 4}, 1, 0, {5, 4}},  // first after last
      {{9, 3, 1, 2, 0}, 1, 3, {9, 1, 2, 3, 0}},
      {{2, 2, 1, 2, -1}, 0, 4, {-1, 1, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    std::vector<float> values = c.values;
    QuickSortFloats(values.data(), c.first, c.last);
    EXPECT_EQ(values, c.expected);
  }
}

TEST(QuickSortFloats, MatchesAFullSortOnRandomData) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> value(-50, 50);  // many equal values
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<float> values(1 + trial * 97);
    for (float& v : values) v = value(random) * 0.5f;
    std::vector<float> expected = values;
    std::sort(expected.begin(), expected.end());
    QuickSortFloats(values.data(), 0, static_cast<int>(values.size()) - 1);
    EXPECT_EQ(values, expected);
  }
}

// Sorted input makes the last-element pivot split off one element at a time;
// a recursive sort would nest once per element. Only the sort runs on the
// 64 KB stack: the input is made beforehand.
struct SortJob {
  std::vector<float> values;
  bool sorted = false;
};

void* SortOnThread(void* job) {
  auto& j = *static_cast<SortJob*>(job);
  QuickSortFloats(j.values.data(), 0, static_cast<int>(j.values.size()) - 1);
  j.sorted = std::is_sorted(j.values.begin(), j.values.end());
  return nullptr;
}

TEST(QuickSortFloats, SortedInputNeedsNoDeepCallStack) {
  SortJob job;
  job.values.resize(20000);
  for (size_t k = 0; k < job.values.size(); ++k) job.values[k] = static_cast<float>(k % 7000);
  std::sort(job.values.begin(), job.values.end());
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 64 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, SortOnThread, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_TRUE(job.sorted);
}

}  // namespace
}  // namespace velmora::image
