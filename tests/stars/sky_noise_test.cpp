#include "stars/sky_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "stars/star_mask.h"

namespace velmora::stars {
namespace {

// A display buffer of Gaussian sky noise about `sky`, cut to whole values as
// the display scaling cuts them.
void SkyOnly(image::FitsImage& image, int size, double sky, double noise, unsigned seed) {
  image.width = size;
  image.height = size;
  image.pixelCount = size * size;
  image.AllocateBuffers();
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(sky, noise);
  for (int i = 0; i < image.pixelCount; ++i) {
    image.displayBuffer[i] =
        static_cast<uint16_t>(std::clamp(std::floor(gauss(random)), 0.0, 65535.0));
  }
  image.backupBuffer = image.displayBuffer;
}

void AddStar(image::FitsImage& image, double x, double y, double peak, double sigma) {
  for (int r = static_cast<int>(y) - 8; r <= static_cast<int>(y) + 8; ++r) {
    for (int c = static_cast<int>(x) - 8; c <= static_cast<int>(x) + 8; ++c) {
      const double d2 = (c - x) * (c - x) + (r - y) * (r - y);
      uint16_t& v = image.displayBuffer[static_cast<size_t>(r) * image.width + c];
      v = static_cast<uint16_t>(std::min(65535.0, v + peak * std::exp(-d2 / (2 * sigma * sigma))));
    }
  }
}

// The sky's level and scatter come out right whatever its place on the
// display scale, with a tenth of the pixels lit by stars or saturated.
TEST(SkyNoise, MeasuresLevelAndScatterPastStarsAndTheEndsOfTheRange) {
  struct Case {
    double sky, noise;
  };
  for (const Case& c : {Case{200, 40}, Case{5000, 12}, Case{30000, 400}, Case{60, 3}}) {
    SCOPED_TRACE(::testing::Message() << c.sky << " +- " << c.noise);
    image::FitsImage image;
    SkyOnly(image, 300, c.sky, c.noise, 11);
    std::mt19937 random(5);
    std::uniform_int_distribution<int> place(0, image.pixelCount - 1);
    for (int k = 0; k < image.pixelCount / 20; ++k) image.displayBuffer[place(random)] = 65535;
    for (int k = 0; k < image.pixelCount / 20; ++k) {
      uint16_t& v = image.displayBuffer[place(random)];
      v = static_cast<uint16_t>(std::min(65535.0, v + 10 * c.noise));
    }
    const SkyNoise sky = MeasureSkyNoise(image);
    EXPECT_NEAR(sky.level, c.sky, 0.15 * c.noise);
    EXPECT_NEAR(sky.scatter, c.noise, 0.08 * c.noise);
  }
  image::FitsImage flat;
  SkyOnly(flat, 50, 700, 0, 1);
  EXPECT_NEAR(MeasureSkyNoise(flat).level, 700.5, 0.5);
  EXPECT_EQ(MeasureSkyNoise(flat).scatter, 1.0);  // a scatter below one cannot be told
}

// The detection picture repairs a hot pixel (it lights no neighbour) and
// leaves a sharp star (FWHM 1.5 pixels) standing; the mask then holds the
// star and nothing of the hot pixel, and its level is the sky's noise, not
// the brightest pixel's.
TEST(SkyNoise, DetectionPictureRepairsHotPixelsAndKeepsSharpStars) {
  image::FitsImage image;
  SkyOnly(image, 120, 300, 20, 3);
  image.backgroundLevel = 300;
  AddStar(image, 40.3, 50.6, 2000, 0.64);
  image.displayBuffer[static_cast<size_t>(80) * 120 + 90] = 60000;  // hot
  image.backupBuffer = image.displayBuffer;
  const SkyNoise sky = MakeDetectionPicture(image);
  EXPECT_LT(image.displayBuffer[static_cast<size_t>(80) * 120 + 90], 400);
  EXPECT_GT(image.displayBuffer[static_cast<size_t>(51) * 120 + 40], 600);
  // Smoothing by the 1-2-1 kernel leaves 0.375 of the noise.
  EXPECT_NEAR(sky.scatter, 0.375 * 20, 1.5);
  const float offset = DetectionLevelOffset(image, sky);
  EXPECT_NEAR(offset, kDetectionSigmas * sky.scatter, 1.5);
  CutStarMask(image, 5, offset, false);
  EXPECT_FLOAT_EQ(image.starMaskLevel, image.backgroundLevel + offset);
  int lit = 0, litNearHot = 0;
  for (int r = 0; r < 120; ++r) {
    for (int c = 0; c < 120; ++c) {
      if (image.backupBuffer[static_cast<size_t>(r) * 120 + c] == 0) continue;
      ++lit;
      litNearHot += std::abs(c - 90) <= 3 && std::abs(r - 80) <= 3;
    }
  }
  EXPECT_EQ(litNearHot, 0);
  EXPECT_GT(lit, 9);
  EXPECT_NE(image.backupBuffer[static_cast<size_t>(51) * 120 + 40], 0);
}

}  // namespace
}  // namespace velmora::stars
