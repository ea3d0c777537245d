#include "tools/skygen/sky_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::skygen {
namespace {

struct Vector {
  double x, y, z;
};
Vector UnitVector(double raDeg, double decDeg) {
  double a = raDeg * kRadPerDeg, d = decDeg * kRadPerDeg;
  return {std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d)};
}
double Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The standard coordinates from vectors: the point's direction measured
// along the east and north unit vectors of the tangent point, divided by its
// component along the tangent direction.
Standard StandardByVectors(const SkyPosition& tangent, const SkyPosition& p) {
  double a0 = tangent.ra * kRadPerDeg, d0 = tangent.dec * kRadPerDeg;
  Vector c = UnitVector(tangent.ra, tangent.dec);
  Vector east{-std::sin(a0), std::cos(a0), 0.0};
  Vector north{-std::sin(d0) * std::cos(a0), -std::sin(d0) * std::sin(a0), std::cos(d0)};
  Vector v = UnitVector(p.ra, p.dec);
  return {Dot(v, east) / Dot(v, c), Dot(v, north) / Dot(v, c)};
}

const SkyPosition kTangents[] = {{0.0, 0.0},     {153.144, 12.5824}, {359.95, -30.0}, {0.02, 45.0},
                                 {270.0, -89.7}, {10.0, 89.5},       {187.5, -12.345}};

TEST(TangentProjection, AgreesWithVectorGeometryAndRoundTrips) {
  for (const SkyPosition& tangent : kTangents) {
    for (double dx = -1.0; dx <= 1.0; dx += 0.25) {
      for (double dy = -1.0; dy <= 1.0; dy += 0.25) {
        // Points up to a degree and a half from the tangent point.
        Standard wanted{dx * kRadPerDeg, dy * kRadPerDeg};
        SkyPosition sky = StandardToSky(tangent, wanted);
        ASSERT_GE(sky.ra, 0.0);
        ASSERT_LT(sky.ra, 360.0);
        Standard byVectors = StandardByVectors(tangent, sky);
        EXPECT_NEAR(byVectors.xi, wanted.xi, 1e-13) << tangent.ra << " " << tangent.dec;
        EXPECT_NEAR(byVectors.eta, wanted.eta, 1e-13) << tangent.ra << " " << tangent.dec;
        auto back = SkyToStandard(tangent, sky);
        ASSERT_TRUE(back);
        EXPECT_NEAR(back->xi, wanted.xi, 1e-13);
        EXPECT_NEAR(back->eta, wanted.eta, 1e-13);
        EXPECT_LT(SeparationArcsec(StandardToSky(tangent, *back), sky), 1e-6);
      }
    }
  }
}

TEST(TangentProjection, EastIsIncreasingRightAscension) {
  SkyPosition tangent{100.0, 20.0};
  auto east = SkyToStandard(tangent, {100.01, 20.0});
  auto north = SkyToStandard(tangent, {100.0, 20.01});
  ASSERT_TRUE(east && north);
  EXPECT_GT(east->xi, 0.0);
  EXPECT_NEAR(east->eta, 0.0, 1e-6);
  EXPECT_GT(north->eta, 0.0);
  EXPECT_NEAR(north->xi, 0.0, 1e-15);
  EXPECT_FALSE(SkyToStandard(tangent, {280.0, -20.0}));  // the opposite side of the sky
}

TEST(GreatCircle, MovesTheGivenDistanceAlongTheGivenPositionAngle) {
  const SkyPosition starts[] = {{10.0, 0.0}, {153.0, 12.5}, {359.999, 60.0}, {45.0, -80.0}};
  const double angles[] = {0.0, 45.0, 90.0, 180.0, 250.0, 359.0};
  const double distances[] = {0.5, 60.0, 3600.0};
  for (const SkyPosition& start : starts) {
    for (double angle : angles) {
      for (double distance : distances) {
        SkyPosition end = MoveAlongGreatCircle(start, distance, angle);
        EXPECT_NEAR(SeparationArcsec(start, end), distance, 1e-7 * distance + 1e-9);
        double pa = PositionAngleDeg(start, end);
        double difference = std::remainder(pa - angle, 360.0);
        EXPECT_NEAR(difference, 0.0, 1e-6) << start.ra << " " << start.dec << " " << angle;
      }
    }
  }
}

TEST(SexagesimalTexts, RoundWithoutSixtiesAndReadBack) {
  struct Case {
    double degrees;
    const char* ra;
  };
  const Case raCases[] = {
      {153.144029166667, "10:12:34.567"},
      {(10.0 + 12.0 / 60 + 59.9996 / 3600) * 15, "10:13:00.000"},
      {359.99999999, "00:00:00.000"},
      {0.0, "00:00:00.000"},
  };
  for (const Case& c : raCases) EXPECT_EQ(FormatRa(c.degrees), c.ra) << c.degrees;
  EXPECT_EQ(FormatRa(153.144029166667, ' '), "10 12 34.567");

  EXPECT_EQ(FormatDec(12.582438888889), "+12:34:56.78");
  EXPECT_EQ(FormatDec(-0.5), "-00:30:00.00");
  EXPECT_EQ(FormatDec(-0.000001), "+00:00:00.00");
  EXPECT_EQ(FormatDec(29.9999999), "+30:00:00.00");
  EXPECT_EQ(FormatDec(-5.5, ' '), "-05 30 00.00");

  EXPECT_NEAR(*ParseRa("10:12:34.567"), 153.144029166667, 1e-12);
  EXPECT_NEAR(*ParseRa("10 12 34.567"), 153.144029166667, 1e-12);
  EXPECT_DOUBLE_EQ(*ParseRa("153.25"), 153.25);
  EXPECT_DOUBLE_EQ(*ParseDec("-05:30:00"), -5.5);
  EXPECT_DOUBLE_EQ(*ParseDec("-0:30:00"), -0.5);
  EXPECT_DOUBLE_EQ(*ParseDec("+12.5"), 12.5);
  for (const char* bad : {"", "abc", "25:00:00", "10:61:00", "10:12:34.5x", "360.0"}) {
    EXPECT_FALSE(ParseRa(bad)) << bad;
  }
  for (const char* bad : {"+91:00:00", "12:60:00", "north"}) EXPECT_FALSE(ParseDec(bad)) << bad;
}

// Julian day number of a Gregorian date (Fliegel and Van Flandern).
long JulianDayNumber(long y, long m, long d) {
  return (1461 * (y + 4800 + (m - 14) / 12)) / 4 + (367 * (m - 2 - 12 * ((m - 14) / 12))) / 12 -
         (3 * ((y + 4900 + (m - 14) / 12) / 100)) / 4 + d - 32075;
}

TEST(UtcInstants, MatchJulianDatesAndFormatToTheMillisecond) {
  struct Case {
    const char* text;
    int y, m, d;
    double dayFraction;
  };
  const Case cases[] = {
      {"2000-01-01T12:00:00.000", 2000, 1, 1, 0.5},
      {"2026-03-14T21:30:30.000", 2026, 3, 14, (21 * 3600 + 30 * 60 + 30) / 86400.0},
      {"2024-02-29 06:00:00", 2024, 2, 29, 0.25},
      {"1999-12-31T23:59:59.500", 1999, 12, 31, (86400 - 0.5) / 86400.0},
  };
  for (const Case& c : cases) {
    auto instant = ParseInstant(c.text);
    ASSERT_TRUE(instant) << c.text;
    double expected = JulianDayNumber(c.y, c.m, c.d) - 0.5 + c.dayFraction;
    EXPECT_NEAR(JulianDate(*instant), expected, 1e-9) << c.text;
  }
  EXPECT_EQ(FormatIsoTime(*ParseInstant("2026-03-14T21:30:00.000") + 59.9996),
            "2026-03-14T21:31:00.000");
  EXPECT_EQ(FormatIsoTime(*ParseInstant("2025-12-31T23:59:59.9996")), "2026-01-01T00:00:00.000");
  EXPECT_NEAR(YearsSinceJ2016(*ParseInstant("2016-01-01T12:00:00")), 0.0, 1e-12);
  for (const char* bad : {"2026-02-30T00:00:00", "2026-13-01T00:00:00", "2026-03-14",
                          "2026-03-14T24:00:00", "2026-03-14T10:00:00Z"}) {
    EXPECT_FALSE(ParseInstant(bad)) << bad;
  }
}

}  // namespace
}  // namespace velmora::skygen
