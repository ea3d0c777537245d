// Images of the synthetic sky generator (written by its own FITS encoder)
// read by LoadFits, converted for display, saved and read back.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "image/display_bitmap.h"
#include "image/fits_image.h"
#include "platform/scripted_message_service.h"
#include "tests/support/temp_drive.h"
#include "tools/skygen/fits_writer.h"
#include "tools/skygen/outputs.h"
#include "tools/skygen/plate.h"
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

// The WCS cards of a frame: reference pixel (1-based, as FITS counts), its
// sky position and the CD matrix in degrees per pixel.
struct Wcs {
  double crpix1 = 48.5, crpix2 = 32.5;
  double crval1 = 187.5, crval2 = 12.5;
  std::array<double, 4> cd{-4.0e-4, 0, 0, 4.0e-4};
  // Set: the frame is described by CDELT1, CDELT2 and CROTA2 instead.
  bool cdelt = false;
  double cdelt1 = 0, cdelt2 = 0, crota2 = 0;
};

FitsHeader Cards(const Wcs& wcs = Wcs()) {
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
  header.Real("CRVAL1", wcs.crval1, "%.10f", "");
  header.Real("CRVAL2", wcs.crval2, "%.10f", "");
  header.Real("CRPIX1", wcs.crpix1, "%.3f", "");
  header.Real("CRPIX2", wcs.crpix2, "%.3f", "");
  if (wcs.cdelt) {
    header.Real("CDELT1", wcs.cdelt1, "%.12E", "");
    header.Real("CDELT2", wcs.cdelt2, "%.12E", "");
    header.Real("CROTA2", wcs.crota2, "%.10f", "");
    return header;
  }
  header.Real("CD1_1", wcs.cd[0], "%.12E", "");
  header.Real("CD1_2", wcs.cd[1], "%.12E", "");
  header.Real("CD2_1", wcs.cd[2], "%.12E", "");
  header.Real("CD2_2", wcs.cd[3], "%.12E", "");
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
    // The turn at the centre pixel, half a pixel from the reference pixel.
    EXPECT_NEAR(image.positionAngle, 0, 1e-4);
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

// How the generator's camera turns and mirrors the field.
struct Orientation {
  double rotation;
  bool mirror;
};

// A frame of the generator's plate: the camera's field turned and mirrored
// as given, tangent point at the centre pixel the reader uses.
velmora::skygen::Plate PlateOf(const Orientation& orientation) {
  velmora::skygen::Plate plate;
  plate.centre = {187.5, 12.5};
  plate.centreX = (96 + 1) / 2;
  plate.centreY = (64 + 1) / 2;
  plate.scale = 1.44;
  plate.rotation = orientation.rotation;
  plate.mirror = orientation.mirror;
  return plate;
}

// Writes the field with the WCS cards of `plate` (its CD matrix, the rest from
// `wcs`) and reads it.
bool LoadFrame(velmora::testing::TempDrive& drive, const velmora::skygen::Plate& plate, Wcs wcs,
               FitsImage& image, FitsLoadSettings& settings) {
  wcs.cd = plate.CdMatrix();
  drive.Write("frame.fit", EncodeFits(Cards(wcs), Field(), -32));
  return image.LoadFits("C:\\frame.fit", settings);
}

// Every sign case of the CD matrix gives the flip, mirror and position angle
// the generator predicted its catalogue list with. East left and north down
// (CD1_1 and CD2_2 both negative) is a flip of the rows, not a mirror.
TEST(SkygenImages, OrientationOfEveryCdSignCase) {
  const Orientation cases[] = {
      {0.0, false},   {12.0, false}, {-30.0, false}, {180.0, false}, {165.0, false},
      {0.0, true},    {-25.0, true}, {40.0, true},   {180.0, true},  {170.0, true},
      {-160.0, true}, {120.0, true}, {-100.0, true},
  };
  velmora::testing::TempDrive drive;
  ScopedScriptedMessages messages;
  for (const Orientation& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rotation " << c.rotation << " mirror " << c.mirror);
    const velmora::skygen::Plate plate = PlateOf(c);
    FitsImage image;
    FitsLoadSettings settings;
    ASSERT_TRUE(LoadFrame(drive, plate, Wcs(), image, settings));
    const velmora::skygen::ReaderOrientation expected = OrientationOf(plate);
    EXPECT_EQ(settings.flipNorthDown, expected.flip ? 1 : 0);
    EXPECT_EQ(settings.mirrorEastRight, expected.mirror ? 1 : 0);
    EXPECT_EQ(image.flipX, settings.flipNorthDown);
    EXPECT_EQ(image.flipY, settings.mirrorEastRight);
    EXPECT_NEAR(std::remainder(image.positionAngle - expected.rotation, 360.0), 0.0, 1e-4);
    EXPECT_NEAR(std::remainder(image.rotation - expected.rotation, 360.0), 0.0, 1e-4);
    EXPECT_NEAR(image.scaleX, 1.44, 1e-6);
    EXPECT_NEAR(image.scaleY, 1.44, 1e-6);
  }
  EXPECT_TRUE(messages->texts().empty());
}

// With the centre taken from the WCS, CRVAL sits at the 1-based pixel CRPIX;
// the centre the reader gives is the sky position of its centre pixel, which
// the rest of the system counts from 0. Axis-aligned frames of all four
// orientations, the reference pixel off the centre in both axes.
TEST(SkygenImages, WcsCentreCountsTheReferencePixelFromOne) {
  const Orientation cases[] = {{0.0, false}, {0.0, true}, {180.0, false}, {180.0, true}};
  velmora::testing::TempDrive drive;
  ScopedScriptedMessages messages;
  for (const Orientation& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rotation " << c.rotation << " mirror " << c.mirror);
    const velmora::skygen::Plate plate = PlateOf(c);
    Wcs wcs;
    wcs.crpix1 = 21.0;  // the pixel with 0-based index 20
    wcs.crpix2 = 51.0;
    const velmora::skygen::SkyPosition reference = plate.PixelToSky(20.0, 50.0);
    wcs.crval1 = reference.ra;
    wcs.crval2 = reference.dec;
    FitsImage image;
    FitsLoadSettings settings;
    settings.useWcsForRaDec = 1;
    ASSERT_TRUE(LoadFrame(drive, plate, wcs, image, settings));
    ASSERT_EQ(image.centreX, plate.centreX);
    ASSERT_EQ(image.centreY, plate.centreY);
    // Offsets from the true centre in pixels; the centre passes through its
    // texts (0.01 s of RA, 0.1" of declination), a tenth of a pixel at most.
    const double cosDec = std::cos(plate.centre.dec * M_PI / 180);
    const double offRa = (image.raDeg - plate.centre.ra) * cosDec * 3600 / plate.scale;
    const double offDec = (image.decDeg - plate.centre.dec) * 3600 / plate.scale;
    EXPECT_NEAR(offRa, 0.0, 0.15);
    EXPECT_NEAR(offDec, 0.0, 0.15);
  }
  EXPECT_TRUE(messages->texts().empty());
}

// A frame without a CD matrix, described by CDELT1, CDELT2 and CROTA2, is the
// matrix R(CROTA2) * diag(CDELT1, CDELT2): both descriptions of the same sky
// must give the same flip, mirror, position angle and WCS centre. Every sign
// case of CDELT, square to the axes and turned, the reference pixel off the
// centre. CDELT1 and CDELT2 both negative (east left, north down) is a flip
// of the rows, as for the CD matrix.
TEST(SkygenImages, CdeltFramesReadAsTheirCdMatrix) {
  struct Case {
    double cdelt1, cdelt2, crota2;
  };
  const double k = 1.44 / 3600;
  const Case cases[] = {
      {-k, k, 0}, {-k, -k, 0}, {k, k, 0},    {k, -k, 0},    {-k, k, 25}, {-k, -k, 25},
      {k, k, 25}, {k, -k, 25}, {-k, k, -40}, {-k, -k, -40}, {k, k, -40}, {k, -k, -40},
  };
  velmora::testing::TempDrive drive;
  ScopedScriptedMessages messages;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "CDELT " << c.cdelt1 * 3600 << " " << c.cdelt2 * 3600
                                      << " CROTA2 " << c.crota2);
    const double r = c.crota2 * M_PI / 180;
    Wcs wcs;
    wcs.crpix1 = 21.0;
    wcs.crpix2 = 51.0;
    wcs.cd = {c.cdelt1 * std::cos(r), -c.cdelt2 * std::sin(r), c.cdelt1 * std::sin(r),
              c.cdelt2 * std::cos(r)};
    FitsLoadSettings cdSettings;
    cdSettings.useWcsForRaDec = 1;
    FitsImage cd;
    drive.Write("cd.fit", EncodeFits(Cards(wcs), Field(), -32));
    ASSERT_TRUE(cd.LoadFits("C:\\cd.fit", cdSettings));

    wcs.cdelt = true;
    wcs.cdelt1 = c.cdelt1;
    wcs.cdelt2 = c.cdelt2;
    wcs.crota2 = c.crota2;
    FitsLoadSettings settings;
    settings.useWcsForRaDec = 1;
    FitsImage image;
    drive.Write("cdelt.fit", EncodeFits(Cards(wcs), Field(), -32));
    ASSERT_TRUE(image.LoadFits("C:\\cdelt.fit", settings));

    EXPECT_EQ(settings.flipNorthDown, cdSettings.flipNorthDown);
    EXPECT_EQ(settings.mirrorEastRight, cdSettings.mirrorEastRight);
    EXPECT_EQ(image.flipX, cd.flipX);
    EXPECT_EQ(image.flipY, cd.flipY);
    EXPECT_NEAR(std::remainder(image.positionAngle - cd.positionAngle, 360.0), 0.0, 1e-4);
    EXPECT_NEAR(image.scaleX, cd.scaleX, 1e-6);
    // The centre moved from the reference pixel the same way (to a tenth of
    // a pixel, as the centre passes through its texts).
    const double cosDec = std::cos(cd.decDeg * M_PI / 180);
    EXPECT_NEAR((image.raDeg - cd.raDeg) * cosDec * 3600 / 1.44, 0.0, 0.1);
    EXPECT_NEAR((image.decDeg - cd.decDeg) * 3600 / 1.44, 0.0, 0.1);
    // The flags this load set (kept for the next image) do not change how
    // the same frame reads again.
    FitsImage again;
    ASSERT_TRUE(again.LoadFits("C:\\cdelt.fit", settings));
    EXPECT_EQ(settings.flipNorthDown, cdSettings.flipNorthDown);
    EXPECT_EQ(settings.mirrorEastRight, cdSettings.mirrorEastRight);
    EXPECT_NEAR(std::remainder(again.positionAngle - cd.positionAngle, 360.0), 0.0, 1e-4);
  }
  EXPECT_TRUE(messages->texts().empty());
}

}  // namespace
