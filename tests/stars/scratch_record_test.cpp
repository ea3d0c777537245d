#include "stars/scratch_record.h"

#include <gtest/gtest.h>

namespace velmora::stars {
namespace {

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

}  // namespace
}  // namespace velmora::stars
