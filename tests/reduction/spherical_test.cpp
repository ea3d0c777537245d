#include "reduction/spherical.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

using namespace velmora::reduction;
constexpr double kPi = std::numbers::pi;

namespace {

TEST(Spherical, SimpleRoutines) {
  EXPECT_EQ(ToUpperCase("exposure 9\xe9"), "EXPOSURE 9\xe9");
  EXPECT_DOUBLE_EQ(SexagesimalToDecimal('-', 0, 30, 0), -0.5);
  EXPECT_DOUBLE_EQ(SexagesimalToDecimal(' ', 0, 30, 0), 0.5);
  EXPECT_DOUBLE_EQ(Atan2FullCircle(-1, 0), 1.5 * kPi);
  EXPECT_DOUBLE_EQ(Atan2FullCircle(0, -1), kPi);
  EXPECT_EQ(Atan2FullCircle(0, 0), 0.0);
  EXPECT_EQ(GreatCircleDistance(1, 0.5, 1, 0.5), 0.0);
  EXPECT_NEAR(GreatCircleDistance(0, 0, kPi, 0), kPi, 1e-15);
  EXPECT_EQ(SignCharacter(0.0), ' ');
  EXPECT_NEAR(RightAscensionDifference(0.001, 2 * kPi - 0.001), 0.002, 1e-15);  // across 0h
  EXPECT_NEAR(RightAscensionDifference(2 * kPi - 0.001, 0.001), -0.002, 1e-15);
}

TEST(Spherical, ProjectionRoundTrips) {
  std::ostringstream out;
  RoutineStatus err{7, &out};
  double xi, eta, ra, dec;
  for (double dec0 : {0.3, -1.2, DegreesToRadians(89.9)}) {
    SkyToStandardCoordinates(1.3, dec0 - 0.01, 1.29, dec0, xi, eta, err);
    EXPECT_EQ(err.status, 0);
    StandardCoordinatesToSky(xi, eta, 1.29, dec0, ra, dec);
    EXPECT_NEAR(ra, 1.3, 1e-12);
    EXPECT_NEAR(dec, dec0 - 0.01, 1e-12);
  }
  SkyToStandardCoordinates(0.5, 0.2, 0.5, 0.2, xi, eta, err);
  EXPECT_EQ(xi, 0.0);
  EXPECT_EQ(eta, 0.0);
  EXPECT_EQ(out.str(), "");
  StandardCoordinatesToSky(0.1, 0, 6.2, 0, ra, dec);
  EXPECT_GT(ra, 2 * kPi);  // left for the callers to bring into range
}

struct TextCase {
  double raHours, decDegrees;
  const char* ra;
  const char* dec;
};

TEST(Spherical, PositionTextsRoundWithCarry) {
  const TextCase cases[] = {
      {5.0 + 3 / 60.0 + 7.12345 / 3600, 12.5, "05 03 07.123", "+12 30 00.00"},
      {5.999999999, 0.0, "06 00 00.000", "+00 00 00.00"},         // carry into the hours
      {23.99999999, -0.5, "00 00 00.000", "-00 30 00.00"},        // 24h is 0h
      {1.0, -0.1 / 3600 / 1000, "01 00 00.000", "+00 00 00.00"},  // rounds to zero: '+'
      {1.0, 89.9999999, "01 00 00.000", "+90 00 00.00"},
      {12.0 + 0.0004999 / 3600, -(45 + 59 / 60.0 + 59.996 / 3600), "12 00 00.000", "-46 00 00.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ra);
    const auto t = PositionTextsOf(SphericalToRectangular(1.0, DegreesToRadians(15 * c.raHours),
                                                          DegreesToRadians(c.decDegrees)),
                                   3, 2);
    EXPECT_EQ(t.ra, c.ra);
    EXPECT_EQ(t.dec, c.dec);
  }
  const auto zero = PositionTextsOf({0, 0, 0});
  EXPECT_EQ(zero.ra, "00 00 00.00000");
  EXPECT_EQ(zero.dec, "+00 00 00.0000");
}

}  // namespace
