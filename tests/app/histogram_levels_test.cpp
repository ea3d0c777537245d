/*
 * Checks HistogramLevels, which moves the black (low) and white (high) levels and their span as
 * the sliders and the range control report, and DrawLevelHistogram, which draws a 256-level
 * histogram into an indexed bitmap. Each case table gives a starting state and one call, then the
 * levels or pixels expected after it.
 */
#include "app/core/histogram_levels.h"

#include <gtest/gtest.h>

using velmora::app::DrawLevelHistogram;
using velmora::app::HistogramLevels;

TEST(HistogramLevels, SlidersMoveTheLevels) {
  // The light slider sets low to its position and keeps the span: 30 with span 50 gives 30..80.
  // The bright slider sets the span about the old middle: middle 150 with span 50 gives 125..175.
  // In both, high stops at 252 and low at 0.
  struct Case {
    const char* what;
    HistogramLevels start;
    int position;
    bool light;
    int low, high, span;
  } cases[] = {
      {"light keeps the span, white at most 252", {100, 200, 100}, 240, true, 240, 252, 100},
      {"light in range", {10, 60, 50}, 30, true, 30, 80, 50},
      {"bright narrows about the middle", {100, 200, 100}, 50, false, 125, 175, 50},
      {"bright: white before black is raised", {20, 60, 40}, 250, false, 0, 165, 250},
      {"bright: white at most 252", {200, 250, 50}, 200, false, 125, 252, 200},
  };
  for (const Case& c : cases) {
    HistogramLevels levels = c.start;
    if (c.light) {
      levels.LightSliderMoved(c.position);
    } else {
      levels.BrightSliderMoved(c.position);
    }
    EXPECT_EQ(levels.low, c.low) << c.what;
    EXPECT_EQ(levels.high, c.high) << c.what;
    EXPECT_EQ(levels.span, c.span) << c.what;
  }
}

TEST(HistogramLevels, RangeSliderPullsEqualValuesApart) {
  struct Case {
    double l, r;
    int low, high;
  } cases[] = {{30, 30, 29, 30}, {0, 0, 0, 1}, {10.7, 99.9, 10, 99}};
  // Fractions are cut, so 10.7 becomes 10. Equal ends are pulled one apart, downward unless low is
  // already 0.
  for (const Case& c : cases) {
    HistogramLevels levels{};
    levels.RangeChanged(c.l, c.r);
    EXPECT_EQ(levels.low, c.low) << c.l;
    EXPECT_EQ(levels.high, c.high) << c.l;
    EXPECT_EQ(levels.span, c.high - c.low);
  }
}

TEST(HistogramLevels, PictureShowsEachBarInItsOwnColour) {
  velmora::image::Palette palette{};
  for (int i = 0; i < 256; ++i) {
    palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
  }
  std::vector<int32_t> histogram(256, 0);
  histogram[10] = 50;
  histogram[20] = 200;  // drawn at most 128 high
  velmora::image::IndexedBitmap picture;
  DrawLevelHistogram(histogram, palette, picture);
  ASSERT_EQ(picture.width(), 250);
  ASSERT_EQ(picture.height(), 138);
  EXPECT_EQ(picture.palette()[255], (velmora::image::PaletteEntry{120, 200, 255}));
  EXPECT_EQ(picture.At(10, 0), 0);     // the black base line
  EXPECT_EQ(picture.At(10, 30), 10);   // the bar in the level's colour
  EXPECT_EQ(picture.At(10, 50), 0);    // its top pixel
  EXPECT_EQ(picture.At(10, 53), 254);  // the cap above it
  EXPECT_EQ(picture.At(10, 56), 255);  // background
  EXPECT_EQ(picture.At(20, 128), 0);
  EXPECT_EQ(picture.At(20, 133), 254);
  EXPECT_EQ(picture.At(30, 5), 254);  // an empty level still shows its cap
  EXPECT_EQ(picture.At(30, 3), 255);
  EXPECT_EQ(picture.At(30, 137), 255);
}
