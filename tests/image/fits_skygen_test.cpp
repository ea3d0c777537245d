// Images of the synthetic sky generator (written by its own FITS encoder)
// read by LoadFits, converted for display, saved and read back.
#include <gtest/gtest.h>

#include <cmath>

#include "image/display_bitmap.h"
#include "image/fits_image.h"
#include "platform/scripted_message_service.h"
#include "tests/support/temp_drive.h"
#include "tools/skygen/fits_writer.h"
#include "tools/skygen/render.h"

using namespace velmora::image;
using velmora::platform::ScopedScriptedMessages;
using velmora::skygen::EncodeFits;
using velmora::skygen::FitsHeader;

namespace {

velmora::skygen::Image Field() {
  velmora::skygen::Image image;
  image.width = 96;
  image.height = 64;
  image.pixels.assign(96 * 64, 1000.0);
  velmora::skygen::AddGaussian(image, 30.2, 20.7, 1.6, 50000);
  velmora::skygen::AddGaussian(image, 70.5, 45.1, 1.6, 20000);
  return image;
}

FitsHeader Cards() {
  FitsHeader header;
  header.Text("OBJECT", "2023 AB1", "target");
  header.Text("DATE-OBS", "2023-05-12T21:07:33.500", "UTC start of exposure");
  header.Real("EXPTIME", 120, "%.3f", "exposure time, seconds");
  header.Real("XPIXSZ", 9, "%.3f", "");
  header.Real("YPIXSZ", 9, "%.3f", "");
  header.Text("OBJCTRA", "12 30 00.000", "");
  header.Text("OBJCTDEC", "+12 30 00.00", "");
  header.Text("CTYPE1", "RA---TAN", "");
  header.Text("CTYPE2", "DEC--TAN", "");
  header.Real("CRVAL1", 187.5, "%.10f", "");
  header.Real("CRVAL2", 12.5, "%.10f", "");
  header.Real("CRPIX1", 48.5, "%.3f", "");
  header.Real("CRPIX2", 32.5, "%.3f", "");
  header.Real("CD1_1", -4.0e-4, "%.12E", "");
  header.Real("CD1_2", 0, "%.12E", "");
  header.Real("CD2_1", 0, "%.12E", "");
  header.Real("CD2_2", 4.0e-4, "%.12E", "");
  return header;
}

TEST(SkygenImages, ReadConvertSaveAndReadBack) {
  velmora::testing::TempDrive drive;
  ScopedScriptedMessages messages;
  const velmora::skygen::Image field = Field();
  for (int bitpix : {16, -32}) {
    SCOPED_TRACE(bitpix);
    drive.Write("sky.fit", EncodeFits(Cards(), field, bitpix));
    FitsImage image;
    FitsLoadSettings settings;
    IndexedBitmap bitmap;
    ASSERT_TRUE(OpenImageForDisplay(image, "C:\\sky.fit", settings, 0, bitmap));
    EXPECT_TRUE(messages->texts().empty());
    EXPECT_EQ(image.width, 96);
    EXPECT_EQ(image.height, 64);
    for (int i : {0, 20 * 96 + 30, 45 * 96 + 70, 96 * 64 - 1}) {
      const double expected = bitpix == 16 ? std::round(field.pixels[i]) : field.pixels[i];
      EXPECT_NEAR(image.pixels[i], expected, bitpix == 16 ? 1.0 : 1e-2) << i;
    }
    EXPECT_NEAR(image.scaleX, 1.44, 1e-9);
    EXPECT_NEAR(image.positionAngle, 0, 1e-5);  // pi is taken in single precision
    EXPECT_EQ(settings.flipNorthDown, 0);
    EXPECT_EQ(settings.mirrorEastRight, 0);
    EXPECT_NEAR(image.raDeg, 187.5, 1e-5);
    EXPECT_NEAR(image.decDeg, 12.5, 1e-5);
    EXPECT_EQ(image.objectName, "2023 AB1");
    EXPECT_EQ(image.timeObs, "21:07:33.50");
    EXPECT_EQ(image.mpcDate, "2023 05 12.88094329");
    // The brightest star is the brightest spot of the picture, shown at the
    // bottom-up position of its row.
    EXPECT_GT(bitmap.At(30, 20), bitmap.At(5, 5));

    ASSERT_TRUE(image.SaveFits("C:\\again.fit"));
    FitsImage again;
    ASSERT_TRUE(again.LoadFits("C:\\again.fit", settings));
    for (int i = 0; i < 96 * 64; i += 97) EXPECT_FLOAT_EQ(again.pixels[i], image.pixels[i]) << i;
    EXPECT_EQ(again.raText, image.raText);
    EXPECT_EQ(again.decText, image.decText);
  }
}

}  // namespace
