#include "stars/stack_astrometry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace velmora::stars {
namespace {

// A line of the astrometry result file with its fields at their columns.
std::string StarLine(const char* ra, const char* dec, double x, double y, double flux) {
  std::string line(90, ' ');
  auto put = [&line](size_t column, const std::string& text) {
    line.replace(column - 1, text.size(), text);
  };
  put(1, "star");
  put(15, ra);
  put(29, dec);
  char number[32];
  std::snprintf(number, sizeof number, "%9.2f", x);
  put(53, number);
  std::snprintf(number, sizeof number, "%9.2f", y);
  put(62, number);
  std::snprintf(number, sizeof number, "%10.1f", flux);
  put(72, number);
  return line + "\r\n";
}

const std::string kAxisLine = "Axis          10 00 00.000  +00 00 00.00\r\n";

// Four stars 200 arcseconds from the centre, 100 pixels from the middle of a
// 400 x 400 image: scale 2, no turn.
std::string FourStars() {
  return StarLine("10 00 00.000", "+00 03 20.00", 200, 300, 5000) +
         StarLine("10 00 00.000", "-00 03 20.00", 200, 100, 5000) +
         StarLine("09 59 46.667", "+00 00 00.01", 300, 200, 5000) +
         StarLine("10 00 13.333", "+00 00 00.01", 100, 200, 5000);
}

const std::string kHeader = "h1\r\nh2\r\nh3\r\n";

TEST(StackAstrometry, AxisCentreTakesBothFieldsWithColons) {
  std::string ra, dec;
  ASSERT_TRUE(ReadAxisCentre(kHeader + kAxisLine, ra, dec));
  EXPECT_EQ(ra, "10:00:00.000");
  EXPECT_EQ(dec, "+00:00:00.00");
  EXPECT_FALSE(ReadAxisCentre("no such line\r\n", ra, dec));
}

TEST(StackAstrometry, ScaleAndRotationNeedEnoughLinesAndStars) {
  const double ra = 150.0, dec = 0.0;
  // Four stars before the Axis line: measured.
  ScaleRotationEstimate e =
      EstimateScaleRotation(kHeader + FourStars() + kAxisLine, 400, 400, ra, dec);
  EXPECT_TRUE(e.ok);
  EXPECT_TRUE(e.measured);
  EXPECT_NEAR(e.scale, 2.0, 0.001);
  EXPECT_NEAR(e.rotation, 0.0, 0.01);
  // Three stars are too few.
  const std::string three = FourStars().substr(0, FourStars().rfind("star"));
  EXPECT_FALSE(EstimateScaleRotation(kHeader + three + kAxisLine, 400, 400, ra, dec).ok);
  // The Axis line on line 4: four lines read, not more than four.
  EXPECT_FALSE(EstimateScaleRotation(kHeader + kAxisLine + FourStars(), 400, 400, ra, dec).ok);
  // No Axis line: two stars are enough, and nothing is measured.
  e = EstimateScaleRotation(kHeader + three + "last\r\n", 400, 400, ra, dec);
  EXPECT_TRUE(e.ok);
  EXPECT_FALSE(e.measured);
  // A star with a blank flux or without catalogue coordinates is no star.
  const std::string skipped = StarLine("10 00 00.000", "+00 03 20.00", 200, 300, 0) +
                              StarLine("  00 00.000", "+00 03 20.00", 200, 300, 5000);
  EXPECT_FALSE(EstimateScaleRotation(kHeader + three + skipped + kAxisLine, 400, 400, ra, dec).ok);
  // A star at the image middle gives no sample instead of an infinite one.
  const std::string middle = StarLine("10 00 00.000", "+00 01 00.00", 200, 200, 5000);
  e = EstimateScaleRotation(kHeader + FourStars() + middle + kAxisLine, 400, 400, ra, dec);
  EXPECT_TRUE(e.ok);
  EXPECT_NEAR(e.scale, 2.0, 0.001);
}

TEST(StackAstrometry, MeanOfImagesIsThePlainMean) {
  const float a[] = {10, 1}, b[] = {20, 2}, c[] = {60, 3};
  const std::vector<float> mean = MeanOfImages({a, b, c}, 2);
  EXPECT_FLOAT_EQ(mean[0], 30);
  EXPECT_FLOAT_EQ(mean[1], 2);
}

}  // namespace
}  // namespace velmora::stars
