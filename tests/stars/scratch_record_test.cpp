#include "stars/scratch_record.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <random>
#include <vector>

namespace velmora::stars {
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
  ScratchRecord scratch;
  for (const Case& c : cases) {
    std::vector<float> values = c.values;
    scratch.QuickSortFloats(values.data(), c.first, c.last);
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
    ScratchRecord scratch;
    scratch.QuickSortFloats(values.data(), 0, static_cast<int>(values.size()) - 1);
    EXPECT_EQ(values, expected);
  }
}

// Sorted input makes the last-element pivot split off one element at a time;
// a recursive sort would nest once per element. Run on a 64 KB stack.
void* SortSortedInput(void* result) {
  std::vector<float> values(20000);
  for (size_t k = 0; k < values.size(); ++k) values[k] = static_cast<float>(k % 7000);
  std::sort(values.begin(), values.end());
  ScratchRecord scratch;
  scratch.QuickSortFloats(values.data(), 0, static_cast<int>(values.size()) - 1);
  *static_cast<bool*>(result) = std::is_sorted(values.begin(), values.end());
  return nullptr;
}

TEST(QuickSortFloats, SortedInputNeedsNoDeepCallStack) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 64 * 1024);
  bool sorted = false;
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, SortSortedInput, &sorted), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_TRUE(sorted);
}

TEST(IntensityCentroid, WeightedMeanOrFailure) {
  ScratchRecord scratch;
  const float weights[] = {1, 3};
  const int columns[] = {10, 14};
  const int rows[] = {2, 6};
  ASSERT_TRUE(scratch.IntensityCentroid(weights, columns, rows, 2));
  EXPECT_FLOAT_EQ(scratch.centroidX, 13);
  EXPECT_FLOAT_EQ(scratch.centroidY, 5);

  scratch.centroidX = 42;
  EXPECT_FALSE(scratch.IntensityCentroid(weights, columns, rows, 0));
  const float zero[] = {0, 0};  // weights summing to 0 would give NaN
  EXPECT_FALSE(scratch.IntensityCentroid(zero, columns, rows, 2));
  EXPECT_FLOAT_EQ(scratch.centroidX, 42);
}

class LocalCentroidTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image.width = 30;
    image.height = 30;
    image.AllocateBuffers();
    std::fill(image.displayBuffer.begin(), image.displayBuffer.end(), 100);
  }
  void Set(int column, int row, uint16_t value) {
    image.displayBuffer[static_cast<size_t>(row) * image.width + column] = value;
  }
  FitsImage image;
};

TEST_F(LocalCentroidTest, FourEqualPixelsGiveTheirCentrePlusHalf) {
  for (auto [c, r] : {std::pair{10, 10}, {11, 10}, {10, 11}, {11, 11}}) Set(c, r, 600);
  EXPECT_TRUE(LocalCentroid(image, 10, 10, 3, 100.0));
  EXPECT_DOUBLE_EQ(image.markerX, 11.0);
  EXPECT_DOUBLE_EQ(image.markerY, 11.0);
  EXPECT_FLOAT_EQ(image.centroidThreshold, 100.0f);
}

TEST_F(LocalCentroidTest, TooFewPixelsLeaveTheMarkerOnTheClick) {
  Set(12, 12, 900);  // a single bright pixel
  EXPECT_FALSE(LocalCentroid(image, 11, 13, 3, 100.0));
  EXPECT_DOUBLE_EQ(image.markerX, 11);
  EXPECT_DOUBLE_EQ(image.markerY, 13);
}

TEST_F(LocalCentroidTest, ALargeBoxStaysWithinItsSamples) {
  std::fill(image.displayBuffer.begin(), image.displayBuffer.end(), 500);
  EXPECT_TRUE(LocalCentroid(image, 15, 15, 20, 100.0));  // 41 x 41 box, 1000 samples
}

}  // namespace
}  // namespace velmora::stars
