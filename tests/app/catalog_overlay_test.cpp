// Picking a catalogue star with the mouse, its status text, and the star
// outlines drawn on the display bitmap.
#include "app/core/catalog_overlay.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace velmora;
using namespace velmora::app;

namespace {

void AddStar(stars::StarMatcher& matcher, float x, float y, float magnitude) {
  const int i = matcher.catalogStarCount++;
  matcher.workX[i] = x;
  matcher.workY[i] = y;
  matcher.magnitude[i] = magnitude;
  matcher.raRad[i] = 187.5 / 57.2957795130823;
  matcher.decRad[i] = -5.5 / 57.2957795130823;
  // Only enabled is a vector grown here. The other arrays are written at index i directly.
  if (matcher.enabled.size() <= static_cast<size_t>(i)) matcher.enabled.resize(i + 1);
  matcher.enabled[i] = 1;
}

// The cut-off is strict. A star exactly 20 px away (index 0 or 1) is not picked. The stars at
// 119.9 and 80.1 are both 19.9 px from (100, 100), so index 2 wins the tie.
TEST(CatalogOverlay, NearestStarCloserThanTwentyPixelsLowerIndexOnTies) {
  stars::StarMatcher matcher;
  EXPECT_EQ(FindCatalogStarNear(matcher, 0, 0), -1);  // empty list
  AddStar(matcher, 120, 100, 12);                     // exactly 20 pixels from (100, 100)
  AddStar(matcher, 80, 100, 12);
  EXPECT_EQ(FindCatalogStarNear(matcher, 100, 100), -1);
  AddStar(matcher, 100, 119.9f, 12);
  AddStar(matcher, 100, 80.1f, 12);  // as near as the one before
  EXPECT_EQ(FindCatalogStarNear(matcher, 100, 100), 2);
}

TEST(CatalogOverlay, StarTextAndToggle) {
  stars::StarMatcher matcher;
  AddStar(matcher, 10, 10, 14.25f);
  EXPECT_EQ(FormatCatalogStarText(matcher, 0),
            "\t Star Catalog Coord.-> (RA-DEC)=  12 30 00.000  -05 30 00.00    mag.=14.25 ");
  // Each toggle flips enabled[i] and returns the label of the new state.
  EXPECT_EQ(ToggleCatalogStar(matcher, 0), " (Disabled)");
  EXPECT_EQ(matcher.enabled[0], 0);
  EXPECT_EQ(ToggleCatalogStar(matcher, 0), " (Enabled)");
  matcher.enabled[0] = 0;
  EnableAllCatalogStars(matcher);
  EXPECT_EQ(matcher.enabled[0], 1);
}

// Columns the outline of one star spans on its centre row.
int OutlineSpan(const image::IndexedBitmap& bitmap, int cx, int cy) {
  // Scans only the centre row and skips the centre column. It returns the distance between the
  // leftmost and rightmost lit pixels, or 0 when nothing else is lit.
  int left = cx, right = cx;
  for (int x = 0; x < bitmap.width(); ++x) {
    if (x != cx && bitmap.At(x, cy) != 0) {
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  return right - left;
}

TEST(CatalogOverlay, BrighterCatalogStarsGetLargerOutlinesAndTheLimitHoldsBack) {
  image::FitsImage image;
  image.shapeLength = image.shapeWidth = 6;
  // Each call builds a fresh matcher and a fresh 100 x 100 bitmap, so no outline is left over from
  // an earlier call.
  auto span = [&](float magnitude, double limit) {
    stars::StarMatcher matcher;
    AddStar(matcher, 50, 50, magnitude);
    image::IndexedBitmap bitmap;
    bitmap.Resize(100, 100);
    bitmap.palette()[253] = {0, 0, 250};
    bitmap.palette()[255] = {255, 0, 0};
    DrawCatalogStars(bitmap, image, matcher, limit);
    return OutlineSpan(bitmap, 50, 50);
  };
  // A smaller magnitude is brighter: 12 must outspan 19, and 21 must span less than 19.
  const int plain = span(19, 100), bright = span(12, 100), faint = span(21, 100);
  EXPECT_GT(bright, plain);
  EXPECT_LT(faint, plain);
  // Magnitude 12 is fainter than the limit 11.5, so only the untouched centre is left and the span
  // is 0.
  EXPECT_EQ(span(12, 11.5), 0);  // fainter than the limit: not drawn
}

// The test name calls these outlines sized by flux. With a background level of 0, the span must
// still be more than 0 and under 20 pixels.
TEST(CatalogOverlay, FluxSizedOutlinesStayFiniteWithoutABackground) {
  image::FitsImage image;
  image.starCount = 1;
  image.starX.assign(1, 50);
  image.starY.assign(1, 50);
  image.starFlux.assign(1, 1000);
  image.backgroundLevel = 0;
  image::IndexedBitmap bitmap;
  bitmap.Resize(100, 100);
  bitmap.palette()[255] = {255, 0, 0};
  DrawFoundStars(bitmap, image, true);
  EXPECT_GT(OutlineSpan(bitmap, 50, 50), 0);
  EXPECT_LT(OutlineSpan(bitmap, 50, 50), 20);
}

}  // namespace
