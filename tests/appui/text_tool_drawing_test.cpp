// The text tool's drawing: each of its settings changes the pixels it is
// about, on a grey picture whose palette is a plain ramp (index = grey).
#include "app/ui/window/text_tool_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "image/display_bitmap.h"

namespace velmora::app {
namespace {

// With the grey ramp, white text lands on index 255, the black box on 0 and the picture on 128, so
// a pixel's index tells which part of the drawing it belongs to.
constexpr uint8_t kImage = 128, kText = 255, kBox = 0;

image::IndexedBitmap GreyPicture() {
  image::IndexedBitmap bitmap;
  bitmap.Resize(400, 200);
  bitmap.palette() = image::FalseColourPalette::GreyRamp();
  std::fill(bitmap.bits().begin(), bitmap.bits().end(), kImage);
  return bitmap;
}

TextToolSettings Settings() {
  TextToolSettings s;
  s.text = "Velmora 2024";
  s.faceName = "DejaVu Sans";
  s.pointSize = 12;
  s.foreground = 0xFFFFFF;  // white text
  s.background = 0x000000;  // on a black box
  s.opaque = 0;
  s.opacity = 0;
  s.roundRadius = 0;
  s.alignment = 0;
  s.antialias = 0;
  return s;
}

struct Extent {
  // The bounds start past any pixel, so the first match sets them all; with a count of 0 they keep
  // these values, which is why the tests check the count first.
  int count = 0, left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};

Extent PixelsOf(const image::IndexedBitmap& bitmap, uint8_t index) {
  Extent e;
  for (int y = 0; y < bitmap.height(); ++y) {
    for (int x = 0; x < bitmap.width(); ++x) {
      if (bitmap.At(x, y) != index) continue;
      ++e.count;
      e.left = std::min(e.left, x);
      e.right = std::max(e.right, x);
      e.top = std::min(e.top, y);
      e.bottom = std::max(e.bottom, y);
    }
  }
  return e;
}

// Every drawing starts from a fresh picture, anchored at (200, 50) unless other values are given.
image::IndexedBitmap Drawn(const TextToolSettings& settings, int x = 200, int y = 50) {
  image::IndexedBitmap bitmap = GreyPicture();
  DrawToolText(bitmap, settings, x, y);
  return bitmap;
}

TEST(TextToolDrawing, TheFontSizeSetsTheSizeOfTheLetters) {
  TextToolSettings small = Settings(), large = Settings();
  small.pointSize = 10;
  large.pointSize = 24;
  const Extent a = PixelsOf(Drawn(small), kText), b = PixelsOf(Drawn(large), kText);
  ASSERT_GT(a.count, 0);
  // 24 points against 10 is 2.4 times as large, so the area grows about 5.8 times and each extent
  // about 2.4 times; the checks ask for 3 and 2.
  EXPECT_GT(b.count, a.count * 3);
  EXPECT_GT(b.bottom - b.top, (a.bottom - a.top) * 2);
  EXPECT_GT(b.right - b.left, (a.right - a.left) * 2);
}

TEST(TextToolDrawing, TheAlignmentPutsTheTextLeftOfRightOfOrAroundThePoint) {
  const int x = 200;
  TextToolSettings s = Settings();
  s.alignment = 0;
  const Extent left = PixelsOf(Drawn(s, x), kText);
  s.alignment = 2;
  const Extent right = PixelsOf(Drawn(s, x), kText);
  s.alignment = 1;
  const Extent centred = PixelsOf(Drawn(s, x), kText);
  // Left alignment starts the letters at the point and right alignment ends them there, each
  // within a few pixels of side bearing.
  EXPECT_GE(left.left, x);
  EXPECT_LE(left.left, x + 3);
  EXPECT_LE(right.right, x);
  EXPECT_GE(right.right, x - 4);
  EXPECT_LT(centred.left, x);
  EXPECT_GT(centred.right, x);
  EXPECT_NEAR((centred.left + centred.right) / 2.0, x, 4);
}

TEST(TextToolDrawing, TheOpacityLetsTheImageShowThroughTheBox) {
  TextToolSettings s = Settings();
  s.opaque = 1;
  s.opacity = 0;
  const image::IndexedBitmap solid = Drawn(s);
  const Extent box = PixelsOf(solid, kBox);
  ASSERT_GT(box.count, 300);
  // Half way: the box pixels lie between the box colour and the image's.
  s.opacity = 0.5f;
  const image::IndexedBitmap half = Drawn(s);
  // A pixel one in from the box's left edge at mid-height lies in the box but off the letters.
  const int cornerX = box.left + 1, cornerY = (box.top + box.bottom) / 2;
  ASSERT_EQ(solid.At(cornerX, cornerY), kBox);
  // Half see-through, black 0 and grey 128 blend to about 64, and no pixel stays pure black.
  EXPECT_NEAR(half.At(cornerX, cornerY), kImage / 2, 2);
  EXPECT_EQ(PixelsOf(half, kBox).count, 0);
  // Fully see-through: only the letters are drawn.
  s.opacity = 1;
  const image::IndexedBitmap clear = Drawn(s);
  EXPECT_EQ(clear.At(cornerX, cornerY), kImage);
  EXPECT_EQ(PixelsOf(clear, kText).count, PixelsOf(solid, kText).count);
  // Without a background the box is not drawn at all.
  s.opaque = 0;
  s.opacity = 0;
  EXPECT_EQ(PixelsOf(Drawn(s), kBox).count, 0);
}

TEST(TextToolDrawing, TheCornerRadiusRoundsTheBoxCorners) {
  TextToolSettings s = Settings();
  s.opaque = 1;
  s.roundRadius = 0;
  const image::IndexedBitmap square = Drawn(s);
  const Extent box = PixelsOf(square, kBox);
  EXPECT_EQ(square.At(box.left, box.top), kBox);
  s.roundRadius = 50;
  const image::IndexedBitmap round = Drawn(s);
  // Rounding turns the box's top-left pixel back into picture.
  EXPECT_EQ(round.At(box.left, box.top), kImage);                   // the corner is cut off
  EXPECT_EQ(round.At(box.left, (box.top + box.bottom) / 2), kBox);  // the side is not
  EXPECT_LT(PixelsOf(round, kBox).count, box.count);
  s.roundRadius = 20;
  const int between = PixelsOf(Drawn(s), kBox).count;
  EXPECT_LT(between, box.count);
  EXPECT_GT(between, PixelsOf(round, kBox).count);
}

TEST(TextToolDrawing, SmoothingBlendsTheEdgesOfTheLetters) {
  TextToolSettings s = Settings();
  s.antialias = 0;
  const image::IndexedBitmap sharp = Drawn(s);
  s.antialias = 1;
  const image::IndexedBitmap smooth = Drawn(s);
  auto inBetween = [](const image::IndexedBitmap& b) {
    int n = 0;
    // Counts pixels that are neither picture nor text: with no box drawn, only blended letter
    // edges give such values.
    for (uint8_t v : b.bits()) n += v != kImage && v != kText;
    return n;
  };
  EXPECT_EQ(inBetween(sharp), 0);
  EXPECT_GT(inBetween(smooth), 10);
}

}  // namespace
}  // namespace velmora::app
