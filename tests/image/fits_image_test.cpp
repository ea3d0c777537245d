/*
 * Checks the FitsImage record alone, with no file: its defaults, allocating and freeing buffers,
 * the metadata reset, the type chosen from a file extension and the coordinate texts kept in step
 * with the degrees.
 */
#include "image/fits_image.h"

#include <gtest/gtest.h>

using velmora::image::FitsImage;

namespace {

TEST(FitsImageRecord, NewInstanceHasTheDefaults) {
  FitsImage image;
  EXPECT_EQ(image.bitpix, 16);
  EXPECT_EQ(image.bscale, 1);
  EXPECT_EQ(image.equinox, 2000);
  EXPECT_EQ(image.objectName, "x");
  EXPECT_EQ(image.dateObs, "0000-00-00");
  EXPECT_EQ(image.timeObs, "00:00:00.000");
  EXPECT_TRUE(image.lastParsedDate.empty());
  EXPECT_TRUE(image.lastParsedTime.empty());
  EXPECT_EQ(image.raDegCard, 9999);
  EXPECT_EQ(image.decDegCard, 9999);
  EXPECT_EQ(image.whiteLevel, 253);
  EXPECT_EQ(image.paletteTop, 253);
  EXPECT_EQ(image.minStarLength, 10);
  EXPECT_EQ(image.shapeWidth, 3.0f);
  EXPECT_EQ(image.shapeLength, 3.0f);
  EXPECT_EQ(image.shapeFluxScale, 1.5f);
  EXPECT_EQ(image.shapeFilterEnabled, 1);
  EXPECT_EQ(image.minLevel, 1.17e38f);
  EXPECT_EQ(image.allocated, 0);
  EXPECT_EQ(image.starX.size(), 10000u);
  EXPECT_EQ(image.displayLut.size(), 65536u);
}

TEST(FitsImageRecord, BuffersAreAllocatedAndFreed) {
  FitsImage image;
  EXPECT_FALSE(image.FreeBuffers());
  image.width = 7;
  image.height = 5;
  image.headerLength = 2880;
  image.objectName = "kept until freed";
  image.AllocateBuffers();
  EXPECT_EQ(image.allocated, 1);
  EXPECT_EQ(image.pixelCount, 35);
  // Pixel, display and backup buffers hold pixelCount + 1 entries, 36 for 7 x 5, while headerText
  // holds headerLength bytes.
  EXPECT_EQ(image.pixels.size(), 36u);
  EXPECT_EQ(image.displayBuffer.size(), 36u);
  EXPECT_EQ(image.backupBuffer.size(), 36u);
  EXPECT_EQ(image.headerText.size(), 2880u);
  // FreeBuffers returns true only when there was something to free, and freeing also resets the
  // metadata: objectName goes back to "x".
  EXPECT_TRUE(image.FreeBuffers());
  EXPECT_EQ(image.allocated, 0);
  EXPECT_TRUE(image.pixels.empty());
  EXPECT_EQ(image.objectName, "x");
  EXPECT_FALSE(image.FreeBuffers());
}

TEST(FitsImageRecord, FreeWithoutBuffersKeepsMetadata) {
  FitsImage image;
  image.objectName = "C/2023 A3";
  EXPECT_FALSE(image.FreeBuffers());
  EXPECT_EQ(image.objectName, "C/2023 A3");
}

TEST(FitsImageRecord, ResetClearsOnlyTheFirstTwentyMarkedRows) {
  FitsImage image;
  image.markedCount = 30;
  for (int i = 0; i < 30; ++i) {
    image.markedName[i] = "obj";
    image.markedX[i] = image.markedY[i] = i + 1;
  }
  // Only marked rows 0..19 are cleared; rows 20 and up keep their values, though markedCount and
  // MarkedObjectCount read 0.
  image.ResetMetadata();
  EXPECT_EQ(image.markedCount, 0);
  EXPECT_EQ(image.markedName[19], "");
  EXPECT_EQ(image.markedX[19], 0);
  EXPECT_EQ(image.markedName[20], "obj");
  EXPECT_EQ(image.markedX[25], 26);
  EXPECT_EQ(image.MarkedObjectCount(), 0);
}

TEST(FitsImageRecord, ImageTypeFromExtension) {
  struct Case {
    const char* ext;
    int type;
  };
  for (const Case& c :
       {Case{"FIT", 20}, Case{"fits", 20}, Case{"Fts", 20}, Case{"fit.obf", 20}, Case{"jpg", 3},
        Case{"JPEG", 3}, Case{"jfif", 3}, Case{"png", 0}, Case{"", 0}, Case{"fi", 0}}) {
    // Any case of FIT, FITS or FTS, also with .obf after it, gives 20, the JPEG names give 3, and
    // anything else gives 0, the empty and the partial "fi" included.
    EXPECT_EQ(FitsImage::ImageTypeFromExtension(c.ext), c.type) << c.ext;
  }
}

TEST(FitsImageRecord, UpdateCoordinateTextsMakesDegreesAndTextsAgree) {
  FitsImage image;
  image.raText = "10:00:00.000";
  image.decText = "-20:30:00.00";
  image.UpdateCoordinateTexts();
  // 10 hours is 150 degrees and -20:30 is -20.5; raWorkText takes the RA text.
  EXPECT_DOUBLE_EQ(image.raDeg, 150);
  EXPECT_DOUBLE_EQ(image.decDeg, -20.5);
  EXPECT_EQ(image.raWorkText, "10:00:00.000");
  EXPECT_EQ(image.decText, "-20:30:00.00");

  FitsImage fromDegrees;
  fromDegrees.raDeg = 187.5;
  fromDegrees.decDeg = 12.5;
  fromDegrees.UpdateCoordinateTexts();
  // The other way, 187.5 / 15 = 12.5 hours gives 12:30:00.000, and the declination gains an
  // explicit plus sign.
  EXPECT_EQ(fromDegrees.raText, "12:30:00.000");
  EXPECT_EQ(fromDegrees.decText, "+12:30:00.00");
  EXPECT_DOUBLE_EQ(fromDegrees.raDeg, 187.5);
}

}  // namespace
