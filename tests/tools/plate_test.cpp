#include "tools/skygen/plate.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tools/skygen/outputs.h"

namespace velmora::skygen {
namespace {

Plate MakePlate(double rotation, bool mirror) {
  Plate plate;
  plate.centre = {153.144029166667, 12.582438888889};
  plate.centreX = 512;
  plate.centreY = 512;
  plate.scale = 1.5;
  plate.rotation = rotation;
  plate.mirror = mirror;
  plate.distortionRadius = 512;
  return plate;
}

// Pixel to sky through the header's WCS the way any FITS reader applies it
// (1-based reference pixel, CD matrix, gnomonic projection), solved with
// vectors rather than the generator's formulas.
SkyPosition SkyFromWcs(const Plate& plate, double x, double y) {
  auto cd = plate.CdMatrix();
  double u = x + 1.0 - (plate.centreX + 1.0), v = y + 1.0 - (plate.centreY + 1.0);
  double xi = (cd[0] * u + cd[1] * v) * kRadPerDeg;
  double eta = (cd[2] * u + cd[3] * v) * kRadPerDeg;
  double a0 = plate.centre.ra * kRadPerDeg, d0 = plate.centre.dec * kRadPerDeg;
  double c[3] = {std::cos(d0) * std::cos(a0), std::cos(d0) * std::sin(a0), std::sin(d0)};
  double e[3] = {-std::sin(a0), std::cos(a0), 0.0};
  double n[3] = {-std::sin(d0) * std::cos(a0), -std::sin(d0) * std::sin(a0), std::cos(d0)};
  double p[3];
  for (int i = 0; i < 3; ++i) p[i] = c[i] + xi * e[i] + eta * n[i];
  double ra = std::atan2(p[1], p[0]) / kRadPerDeg;
  if (ra < 0) ra += 360.0;
  return {ra, std::atan2(p[2], std::hypot(p[0], p[1])) / kRadPerDeg};
}

struct Orientation {
  double rotation;
  bool mirror;
};
const Orientation kOrientations[] = {{0.0, false},   {0.6, false},   {30.0, false}, {-45.0, false},
                                     {120.0, false}, {178.0, false}, {0.0, true},   {-20.0, true},
                                     {150.0, true},  {-100.0, true}};

TEST(Plate, HeaderWcsDescribesThePixelsOfAnUndistortedPlate) {
  for (const Orientation& o : kOrientations) {
    Plate plate = MakePlate(o.rotation, o.mirror);
    for (double x : {0.0, 100.5, 512.0, 1023.0}) {
      for (double y : {0.0, 333.25, 1023.0}) {
        SkyPosition fromPlate = plate.PixelToSky(x, y);
        SkyPosition fromWcs = SkyFromWcs(plate, x, y);
        EXPECT_LT(SeparationArcsec(fromPlate, fromWcs), 1e-6)
            << "rotation " << o.rotation << " mirror " << o.mirror << " at " << x << "," << y;
      }
    }
    // North is where the rotation says: rotation 0 puts north towards
    // higher rows; east goes to lower columns unless mirrored.
    double x0, y0, xn, yn, xe, ye;
    ASSERT_TRUE(plate.SkyToPixel(plate.centre, &x0, &y0));
    ASSERT_TRUE(plate.SkyToPixel({plate.centre.ra, plate.centre.dec + 0.01}, &xn, &yn));
    ASSERT_TRUE(plate.SkyToPixel({plate.centre.ra + 0.01, plate.centre.dec}, &xe, &ye));
    double northAngle = std::atan2(yn - y0, xn - x0) / kRadPerDeg;
    EXPECT_NEAR(std::remainder(northAngle - (90.0 - o.rotation), 360.0), 0.0, 1e-3);
    double cross = (xn - x0) * (ye - y0) - (yn - y0) * (xe - x0);
    EXPECT_EQ(cross > 0, !o.mirror) << "east lies a quarter turn anticlockwise of north";
  }
}

TEST(Plate, DistortedPixelsRoundTripToTheSky) {
  Plate plate = MakePlate(0.6, false);
  plate.distortionX = {0.3, -0.2, 0.1, -0.4, 0.05, -0.4, 0.02};
  plate.distortionY = {-0.1, 0.25, 0.2, 0.03, -0.4, 0.01, -0.4};
  double largest = 0;
  for (double x = -30; x <= 1053; x += 41.3) {
    for (double y = -30; y <= 1053; y += 37.9) {
      SkyPosition sky = plate.PixelToSky(x, y);
      double bx, by;
      ASSERT_TRUE(plate.SkyToPixel(sky, &bx, &by));
      EXPECT_NEAR(bx, x, 1e-8);
      EXPECT_NEAR(by, y, 1e-8);
      double p, q;
      plate.PixelToIdeal(x, y, &p, &q);
      largest = std::max(largest, std::hypot(x - 512 - p, y - 512 - q));
    }
  }
  // The distortion really moves the edges by about its coefficients.
  EXPECT_GT(largest, 0.5);
  EXPECT_LT(largest, 3.0);
}

// The catalogue list predicts positions from the reader's flags without the
// rotation; the matcher then turns them by the reader's rotation about the
// camera position. Together they must land on the true pixels.
TEST(Plate, ReaderFlagsAndRotationCarryThePredictionOntoThePixels) {
  for (const Orientation& o : kOrientations) {
    Plate plate = MakePlate(o.rotation, o.mirror);
    ReaderOrientation reader = OrientationOf(plate);
    EXPECT_GT(reader.rotation, -90.0);
    EXPECT_LE(reader.rotation, 90.0);
    auto cd = plate.CdMatrix();
    // The flags follow the signs of CD1_1 (east towards higher columns) and
    // CD2_2 (north towards lower rows).
    bool east = cd[0] > 0, south = cd[3] < 0;
    EXPECT_EQ(reader.flip, south) << o.rotation << " " << o.mirror;
    EXPECT_EQ(reader.mirror, east) << o.rotation << " " << o.mirror;
    for (double x : {10.0, 700.0}) {
      for (double y : {20.0, 900.0}) {
        auto standard = SkyToStandard(plate.centre, plate.PixelToSky(x, y));
        ASSERT_TRUE(standard);
        double px = -standard->xi * kArcsecPerRad / plate.scale;
        double py = standard->eta * kArcsecPerRad / plate.scale;
        if (reader.mirror) px = -px;
        if (reader.flip) py = -py;
        double r = -reader.rotation * kRadPerDeg;
        EXPECT_NEAR(512 + std::cos(r) * px - std::sin(r) * py, x, 1e-6) << o.rotation;
        EXPECT_NEAR(512 + std::sin(r) * px + std::cos(r) * py, y, 1e-6) << o.rotation;
      }
    }
  }
}

}  // namespace
}  // namespace velmora::skygen
