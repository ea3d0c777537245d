/*
 * Checks how a FitsImage turns its float pixels into a picture. Pixels go through displayOffset
 * and displayScale to 16-bit display values. ComputeHistogramStats derives the levels, and
 * BuildDisplayLut maps display values to palette indices. BuildDisplayBitmap and
 * MakeDisplayPalette then give an indexed bitmap whose entries above 252 hold the overlay colours
 * that DrawCrossArms, DrawMarkedObjects and DrawEllipseOutline paint with. MakeImage and Sky build
 * records in memory, while the last two tests open files written on the temporary drive; the
 * working display and backup buffers exist only between MakeDisplayBuffers and the next
 * RefreshDisplay.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "image/display_bitmap.h"
#include "image/fits_image.h"
#include "platform/scripted_message_service.h"
#include "tests/image/fits_fixture.h"
#include "tests/support/temp_drive.h"

using namespace velmora::image;
using velmora::platform::ScopedScriptedMessages;
using namespace velmora::testing;

namespace {

// An image record with buffers and the given display values.
void MakeImage(FitsImage& image, int width, int height, const std::vector<uint16_t>& display) {
  image.width = width;
  image.height = height;
  // AllocateBuffers sizes headerText from headerLength, so the length is set before the call.
  image.headerLength = 2880;
  image.AllocateBuffers();
  std::copy(display.begin(), display.end(), image.displayBuffer.begin());
  image.maxLevel = 65535;
  image.minLevel = 0;
}

// A sky of about `sky` with a deterministic spread and a few bright stars.
std::vector<uint16_t> Sky(int count, int sky) {
  std::vector<uint16_t> values(count);
  uint32_t state = 12345;
  for (int i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    // Bits 16 and up of the state, taken modulo 200 less 100, spread each value from sky - 100 to
    // sky + 99, so 9900 to 10099 for a sky of 10000.
    values[i] = static_cast<uint16_t>(sky + static_cast<int>((state >> 16) % 200) - 100);
  }
  // Every 997th value becomes a star of 60000: 21 of 20000 values (indices 0 to 19940), too few to
  // move the sky statistics far.
  for (int i = 0; i < count; i += 997) values[i] = 60000;
  return values;
}

TEST(DisplayConversion, ScaleFollowsTheDisplayConvention) {
  FitsImage image;
  MakeImage(image, 5, 1, {});
  // Each input takes one branch of (pixel - offset) * scale: -10 and 100 give 0, (150.5 - 100) * 2
  // = 101, 1e9 clips to 65535 and NaN gives 0.
  const float in[] = {-10, 100, 150.5f, 1e9f, std::nanf("")};
  std::copy(std::begin(in), std::end(in), image.pixels.begin());
  image.displayOffset = 100;
  image.displayScale = 2;
  image.RefreshDisplay();
  const std::vector<uint16_t> expected = {0, 0, 101, 65535, 0};
  // The display values follow the pixels until the buffers are made, and
  // are the same once they are.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(image.DisplayValueAt(i, 0), expected[i]) << i;
  // RefreshDisplay has already given up the buffers MakeImage allocated, so the values read above
  // came from the pixels directly.
  EXPECT_FALSE(image.DisplayBuffersMade());
  image.MakeDisplayBuffers();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(image.displayBuffer[i], expected[i]) << i;
    EXPECT_EQ(image.backupBuffer[i], expected[i]) << i;
  }
  image.displayBuffer[2] = 7;
  image.RestoreDisplayFromBackup();
  EXPECT_EQ(image.displayBuffer[2], 101);
  // Going back inverts the scale exactly, 101 / 2 + 100 = 150.5, so the pixel reads as before.
  image.DisplayToPixels();
  EXPECT_FLOAT_EQ(image.pixels[2], 150.5f);
  // Given up again, the working pictures hold no memory: a frame that was
  // searched for stars costs what a frame only shown costs.
  image.RefreshDisplay();
  EXPECT_FALSE(image.DisplayBuffersMade());
  // Capacity 0, not only size 0: the memory is released, not just cleared.
  EXPECT_EQ(image.displayBuffer.capacity(), 0u);
  EXPECT_EQ(image.backupBuffer.capacity(), 0u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(image.DisplayValueAt(i, 0), expected[i]) << i;
}

TEST(DisplayConversion, ClearBorders) {
  FitsImage image;
  MakeImage(image, 4, 4, std::vector<uint16_t>(16, 9));
  // The expected buffer keeps only column 1 of rows 1 and 2: one row is zeroed at top and bottom,
  // one column on the left and two on the right.
  image.ClearBorders(1, 1, 1, 2);
  const std::vector<uint16_t> expected = {0, 0, 0, 0, 0, 9, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint16_t>(image.displayBuffer.begin(), image.displayBuffer.begin() + 16),
            expected);
}

TEST(DisplayConversion, HistogramStatisticsOfASky) {
  FitsImage image;
  MakeImage(image, 200, 100, Sky(20000, 10000));
  image.meanLevel = 10500;
  image.stretchMode = kStretchLinear;
  const float background = image.ComputeHistogramStats();
  EXPECT_NEAR(image.meanLevel, 10000, 60);
  EXPECT_FLOAT_EQ(background, 1.02f * image.meanLevel);
  EXPECT_LE(image.sigma, 0.01f);
  // o is 1 + background / 253, truncated: a mean near 10000 gives about 10200 / 253 = 40.3, so o =
  // 41, black 39 and white 44, and the mean's allowed spread of 60 keeps o at 41.
  const int o = 1 + static_cast<int>(background / 253);
  EXPECT_EQ(image.blackLevel, o - 2);
  EXPECT_EQ(image.whiteLevel, o + 3);
  int maxBin = 0;
  for (int c : image.levelHistogram) maxBin = std::max(maxBin, c);
  // Histogram bins are capped at 128, and the sky fills at least one bin up to the cap.
  EXPECT_EQ(maxBin, 128);

  image.stretchMode = kStretchLogistic;
  image.ComputeHistogramStats();
  EXPECT_EQ(image.blackLevel, 40);
  EXPECT_EQ(image.whiteLevel, 250);
}

TEST(DisplayConversion, DegenerateImagesGiveDefinedStatistics) {
  struct Case {
    const char* name;
    uint16_t value;
  };
  for (const Case& c : {Case{"all zero", 0}, Case{"uniform", 5000}, Case{"single value", 65535}}) {
    FitsImage image;
    MakeImage(image, 10, 10, std::vector<uint16_t>(100, c.value));
    image.meanLevel = c.value;
    const float background = image.ComputeHistogramStats();
    EXPECT_TRUE(std::isfinite(background)) << c.name;
    EXPECT_TRUE(std::isfinite(image.sigma)) << c.name;
    EXPECT_TRUE(std::isfinite(image.secondaryLevel)) << c.name;
    for (int v : image.levelHistogram) EXPECT_TRUE(v >= 0 && v <= 128) << c.name;
  }
  FitsImage zero;
  MakeImage(zero, 4, 4, std::vector<uint16_t>(16, 0));
  zero.ComputeHistogramStats();
  for (int v : zero.levelHistogram) EXPECT_EQ(v, 0);

  FitsImage noLevels;  // maxLevel 0: no bins at all
  MakeImage(noLevels, 4, 4, std::vector<uint16_t>(16, 3));
  noLevels.maxLevel = 0;
  EXPECT_TRUE(std::isfinite(noLevels.ComputeHistogramStats()));
}

TEST(DisplayConversion, LinearTableBetweenTheLevels) {
  FitsImage image;
  image.minLevel = 1000;
  image.maxLevel = 3520;
  image.BuildDisplayLut(kStretchLinear);
  // From 1000 to 3520 the 2520 levels spread over 252 indices, 10 per index: 1010 gives 1, (2260 -
  // 1000) / 10 = 126, and 3520 and above stay at 252.
  EXPECT_EQ(image.displayLut[0], 0);
  EXPECT_EQ(image.displayLut[1000], 0);
  EXPECT_EQ(image.displayLut[1010], 1);
  EXPECT_EQ(image.displayLut[2260], 126);
  EXPECT_EQ(image.displayLut[3520], 252);
  EXPECT_EQ(image.displayLut[65535], 252);
  // Equal levels: no division by zero, values at the level read 252.
  image.minLevel = image.maxLevel = 500;
  image.BuildDisplayLut(kStretchLinear);
  EXPECT_EQ(image.displayLut[499], 0);
  EXPECT_EQ(image.displayLut[500], 252);
  EXPECT_EQ(image.displayLut[501], 252);
}

TEST(DisplayConversion, LogisticTableReachesOverlayEntriesOnlyForBytes) {
  FitsImage image;
  image.maxLevel = 65535;
  image.backgroundLevel = 10000;
  image.bitpix = 16;
  image.BuildDisplayLut(kStretchLogistic);
  // For BITPIX 16 the logistic table stays below 253, the entries the palette keeps for overlays.
  EXPECT_LE(*std::max_element(image.displayLut.begin(), image.displayLut.end()), 252);
  EXPECT_LT(image.displayLut[9000], image.displayLut[11000]);
  image.bitpix = 8;  // after loading maxLevel is 65535 for every BITPIX
  image.BuildDisplayLut(kStretchLogistic);
  // For BITPIX 8 the table is not held below 253: at 11000 it already reaches the overlay entries.
  EXPECT_GE(image.displayLut[11000], 253);
}

TEST(DisplayBitmap, LastBufferRowIsTheTopRow) {
  FitsImage image;
  MakeImage(image, 3, 2, {1, 2, 3, 4, 5, 6});
  for (int v = 0; v < 8; ++v) image.displayLut[v] = static_cast<uint8_t>(10 * v);
  IndexedBitmap bitmap;
  ASSERT_TRUE(BuildDisplayBitmap(image, 1, bitmap));
  // Bitmap rows are stored bottom-up: buffer row 1 (4, 5, 6) comes first in bits(), row 0 after
  // it.
  EXPECT_EQ(bitmap.bits(), (std::vector<uint8_t>{40, 50, 60, 10, 20, 30}));
  EXPECT_EQ(bitmap.At(0, 0), 10);  // row 0 at the bottom
  // A backup of sevens tells the sources apart: passing 0 builds from backupBuffer and gives 70,
  // while passing 1 above used displayBuffer.
  image.backupBuffer.assign(7, 7);
  ASSERT_TRUE(BuildDisplayBitmap(image, 0, bitmap));
  EXPECT_EQ(bitmap.At(2, 1), 70);
  FitsImage empty;
  EXPECT_FALSE(BuildDisplayBitmap(empty, 1, bitmap));
  EXPECT_EQ(bitmap.width(), 3);
}

TEST(DisplayBitmap, PaletteOfTheLevels) {
  FitsImage image;
  image.blackLevel = 100;
  image.whiteLevel = 150;
  Palette normal = MakeDisplayPalette(image);
  // Below black all is black and from white up all white; the 50 entries 100..149 ramp from 5 to
  // 250 between.
  EXPECT_EQ(normal[99], (PaletteEntry{0, 0, 0}));
  EXPECT_EQ(normal[100], (PaletteEntry{5, 5, 5}));
  EXPECT_EQ(normal[149], (PaletteEntry{250, 250, 250}));
  EXPECT_EQ(normal[150], (PaletteEntry{255, 255, 255}));
  EXPECT_EQ(normal[252], (PaletteEntry{255, 255, 255}));
  EXPECT_EQ(normal[253], (PaletteEntry{0, 0, 250}));
  EXPECT_EQ(normal[255], (PaletteEntry{255, 0, 0}));

  image.blackLevel = 0;
  image.whiteLevel = 253;
  normal = MakeDisplayPalette(image);
  EXPECT_EQ(normal[0], (PaletteEntry{1, 1, 1}));
  EXPECT_EQ(normal[251], (PaletteEntry{252, 252, 252}));
  EXPECT_EQ(normal[252], (PaletteEntry{255, 255, 255}));
  image.displayInverted = 1;
  Palette inverted = MakeDisplayPalette(image);
  // Inversion turns the ramp round (entry 0 becomes 253, entry 252 becomes 1) and puts another
  // overlay colour at 253.
  EXPECT_EQ(inverted[0], (PaletteEntry{253, 253, 253}));
  EXPECT_EQ(inverted[252], (PaletteEntry{1, 1, 1}));
  EXPECT_EQ(inverted[253], (PaletteEntry{0, 255, 255}));
  image.displayInverted = 0;
  EXPECT_EQ(MakeDisplayPalette(image), normal);  // inverting twice restores it

  image.blackLevel = image.whiteLevel = 120;  // no division by zero
  MakeDisplayPalette(image);
}

TEST(DisplayBitmap, OverlaysUseTheNearestPaletteEntries) {
  FitsImage image;
  MakeImage(image, 60, 60, std::vector<uint16_t>(3600, 0));
  IndexedBitmap bitmap;
  ASSERT_TRUE(BuildDisplayBitmap(image, 1, bitmap));
  bitmap.palette() = MakeDisplayPalette(image);
  // 0xFA0000 matches entry 253, {0, 0, 250}, so a colour value holds the last palette component in
  // its top byte; red and green find 255 and 254.
  EXPECT_EQ(bitmap.NearestIndex(0xFA0000), 253);
  EXPECT_EQ(bitmap.NearestIndex(kColorRed), 255);
  EXPECT_EQ(bitmap.NearestIndex(kColorGreen), 254);

  DrawCrossArms(bitmap, 30, 30);
  EXPECT_EQ(bitmap.At(10, 30), 255);
  EXPECT_EQ(bitmap.At(30, 50), 255);
  EXPECT_EQ(bitmap.At(30, 30), 0);

  // A marked object of length 0 is a circle of its width around it.
  image.markedCount = 1;
  image.markedX[0] = 20;
  image.markedY[0] = 20;
  image.markedWidth[0] = 10;
  IndexedBitmap marks;
  BuildDisplayBitmap(image, 1, marks);
  marks.palette() = bitmap.palette();
  DrawMarkedObjects(marks, image);
  EXPECT_EQ(marks.At(20, 20), 0);
  EXPECT_EQ(marks.At(25, 20), 254);  // green outline at radius 5
  EXPECT_EQ(marks.At(26, 20), 255);  // red outline, 2 pixels wider
  // The walk stops at a row at (0, 0).
  image.markedCount = 3;
  // The row at (0, 0) ends the walk, so row 2 is never drawn though markedCount counts it, and its
  // radius-3 outline stays black.
  image.markedX[1] = image.markedY[1] = 0;
  image.markedX[2] = image.markedY[2] = 40;
  image.markedWidth[2] = 6;
  DrawMarkedObjects(marks, image);
  EXPECT_EQ(marks.At(43, 40), 0);

  DrawEllipseOutline(marks, 40, 40, 10, 4, 0, kColorGreen, true);
  EXPECT_EQ(marks.At(40, 40), 254);
}

TEST(DisplayBitmap, OpenForDisplayAndPaletteFile) {
  TempDrive drive;
  ScopedScriptedMessages messages;
  std::vector<int> values(40 * 40);
  for (int i = 0; i < 1600; ++i) values[i] = 1000 + (i * 37) % 300;
  drive.Write("a.fit", ImageFile(16, 40, 40, QuietCards(), Int16Data(values)));
  FitsImage image;
  FitsLoadSettings settings;
  IndexedBitmap bitmap;
  image.selectionLeft = 3;
  ASSERT_TRUE(OpenImageForDisplay(image, "C:\\a.fit", settings, 1, bitmap));
  EXPECT_EQ(image.displayInverted, 1);
  EXPECT_EQ(image.stretchMode, kStretchLogistic);
  EXPECT_EQ(image.blackLevel, 40);
  EXPECT_EQ(image.selectionLeft, 0);
  EXPECT_EQ(bitmap.width(), 40);
  EXPECT_EQ(bitmap.palette()[253], (PaletteEntry{0, 255, 255}));
  EXPECT_FALSE(OpenImageForDisplay(image, "C:\\missing.fit", settings, 0, bitmap));

  FalseColourPalette colours;
  EXPECT_EQ(colours.LoadFromFile(1), FalseColourPalette::GreyRamp());  // no Palette.dat
  std::string file(2048, '\0');
  for (int i = 0; i < 256; ++i) {
    file[1024 + 3 * i] = static_cast<char>(i / 4);  // red ramp, 6 bits
  }
  drive.Write("Palette.dat", file);
  colours.contrast = 100;  // k = 1: no change
  // At contrast 100 entry 200's stored 6-bit value 50 reads back as 200, four times larger.
  const Palette red = colours.LoadFromFile(1);
  EXPECT_EQ(colours.paletteNumber, 1);
  EXPECT_EQ(red[200], (PaletteEntry{200, 0, 0}));
  colours.histogram[60] = 5;
  colours.AutoDisplayLevels();
  EXPECT_EQ(colours.lowLevel, 56);
  EXPECT_EQ(colours.highLevel, 65);
}

TEST(DisplayBitmap, FramesOfAnySizeShowTheirStarsOnADarkerSky) {
  TempDrive drive;
  ScopedScriptedMessages messages;
  // Sky about 1000 with a little noise and one star of peak 3000 in the
  // middle; the frames around 22 pixels are where the border rule changed.
  const std::pair<int, int> sizes[] = {{1, 1},   {2, 3},   {3, 3},   {12, 9},
                                       {22, 22}, {23, 23}, {30, 30}, {64, 48}};
  for (const auto& [width, height] : sizes) {
    const int cx = width / 2, cy = height / 2;
    std::vector<int> values(width * height);
    for (int r = 0; r < height; ++r) {
      for (int c = 0; c < width; ++c) {
        const double d2 = (c - cx) * (c - cx) + (r - cy) * (r - cy);
        // (c * 7 + r * 13) % 21 adds 0..20 of noise; one pixel out the star falls to 3000 * exp(-1
        // / 0.7), about 720, so it is little more than the centre pixel.
        values[r * width + c] =
            1000 + (c * 7 + r * 13) % 21 + static_cast<int>(3000 * std::exp(-d2 / 0.7));
      }
    }
    drive.Write("f.fit", ImageFile(16, width, height, QuietCards(), Int16Data(values)));
    FitsImage image;
    FitsLoadSettings settings;
    IndexedBitmap bitmap;
    ASSERT_TRUE(OpenImageForDisplay(image, "C:\\f.fit", settings, 0, bitmap));
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width * height == 1) {
      // A single value has no sky and no star: neither black nor white.
      EXPECT_GT(static_cast<int>(bitmap.At(0, 0)), 0) << size;
      EXPECT_LT(static_cast<int>(bitmap.At(0, 0)), 252) << size;
      continue;
    }
    EXPECT_GE(static_cast<int>(bitmap.At(cx, cy)), 250) << size;
    // The sky around it is not white: most of the frame shows below the
    // white end of the grey ramp (of a frame of a few pixels, which is
    // mostly star, some).
    int belowWhite = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) belowWhite += bitmap.At(x, y) < 200 ? 1 : 0;
    }
    // Only frames of at least 5 x 5 must show more than half their pixels below 200; smaller ones
    // need just one.
    if (width >= 5 && height >= 5) {
      EXPECT_GT(2 * belowWhite, width * height) << size;
    } else {
      EXPECT_GT(belowWhite, 0) << size;
    }
  }
}

}  // namespace
