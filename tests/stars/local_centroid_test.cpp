/*
 * Tests LocalCentroid on a 30 by 30 image with a flat background of 100. Set writes one pixel of
 * the row-major display buffer.
 */
#include "stars/local_centroid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace velmora::stars {
namespace {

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

// Four equal pixels at columns and rows 10-11 are centred at 10.5; adding half a pixel gives 11.0.
TEST_F(LocalCentroidTest, FourEqualPixelsGiveTheirCentrePlusHalf) {
  for (auto [c, r] : {std::pair{10, 10}, {11, 10}, {10, 11}, {11, 11}}) Set(c, r, 600);
  EXPECT_TRUE(LocalCentroid(image, 10, 10, 3, 100.0));
  EXPECT_DOUBLE_EQ(image.markerX, 11.0);
  EXPECT_DOUBLE_EQ(image.markerY, 11.0);
  EXPECT_FLOAT_EQ(image.centroidThreshold, 100.0f);
}

// With only one bright pixel, LocalCentroid returns false and the marker stays at the clicked
// point (11, 13).
TEST_F(LocalCentroidTest, TooFewPixelsLeaveTheMarkerOnTheClick) {
  Set(12, 12, 900);  // a single bright pixel
  EXPECT_FALSE(LocalCentroid(image, 11, 13, 3, 100.0));
  EXPECT_DOUBLE_EQ(image.markerX, 11);
  EXPECT_DOUBLE_EQ(image.markerY, 13);
}

// A half-width of 20 around (15, 15) reaches past every edge of the 30-pixel image; on a uniform
// image the call must still succeed.
TEST_F(LocalCentroidTest, ALargeBoxStaysWithinItsSamples) {
  std::fill(image.displayBuffer.begin(), image.displayBuffer.end(), 500);
  EXPECT_TRUE(LocalCentroid(image, 15, 15, 20, 100.0));  // 41 x 41 box, 1000 samples
}

}  // namespace
}  // namespace velmora::stars
