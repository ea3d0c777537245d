#include "centroid/fit_models.h"

#include <gtest/gtest.h>

#include <cmath>

#include "centroid/measure.h"

namespace velmora::spotwell {
namespace {

// The model value at one pixel, recovered from the misfit of a single
// pixel well above the model (sky 0, gain 1).
template <class Fit, class P>
float ModelValue(Fit fit, const P& p, int i, int j, FitContext ctx = {}) {
  const float v = 10000.0f;
  ctx.aperture = {{i, j, v}};
  ctx.gain = 1.0f;
  const float misfit = fit(ctx, p);
  return v - std::sqrt(misfit * v);
}

TEST(TrailFitMisfit, ASegmentBlurredByTheGaussianAcrossIt) {
  // Half-length 5, sigma 1, along the x axis, amplitude 100: flat along the
  // middle, half at the ends, the Gaussian's tail beyond them.
  const Point<6> p = {0, 0, 5, 1, 0, 100};
  EXPECT_NEAR(ModelValue(TrailFitMisfit, p, 0, 0), 100.0f, 0.01);
  EXPECT_NEAR(ModelValue(TrailFitMisfit, p, 1, 0), 100.0f, 0.01);   // four sigma inside the end
  EXPECT_NEAR(ModelValue(TrailFitMisfit, p, 2, 0), 99.865f, 0.01);  // three sigma inside
  EXPECT_NEAR(ModelValue(TrailFitMisfit, p, 5, 0), 50.0f, 0.01);
  EXPECT_NEAR(ModelValue(TrailFitMisfit, p, -6, 0), 15.866f, 0.01);  // one sigma beyond
  EXPECT_NEAR(ModelValue(TrailFitMisfit, p, 0, 1), 100.0f * std::exp(-0.5f), 0.01);
  // Turned by 90 degrees the trail runs along y.
  const Point<6> turned = {0, 0, 5, 1, 1.5707964f, 100};
  EXPECT_NEAR(ModelValue(TrailFitMisfit, turned, 0, 5), 50.0f, 0.01);
  EXPECT_NEAR(ModelValue(TrailFitMisfit, turned, 1, 0), 100.0f * std::exp(-0.5f), 0.01);
}

TEST(TrailFitMisfit, ATrailOfNoLengthIsThePointSource) {
  // p6 is the value at the centre for any length, so that the trail of no
  // length is the Gaussian point model, and a short one goes over to it
  // smoothly on both sides of the series used for the shortest.
  const float sigma = 1.3f;
  const Point<4> point = {0.2f, -0.1f, sigma, 300};
  for (auto [i, j] : {std::pair{0, 0}, std::pair{2, 0}, std::pair{1, -2}, std::pair{-3, 1}}) {
    EXPECT_NEAR(ModelValue(TrailFitMisfit, Point<6>{0.2f, -0.1f, 0, sigma, 0.4f, 300}, i, j),
                ModelValue(GaussianFitMisfit, point, i, j), 0.02)
        << i << "," << j;
  }
  // Half-lengths just below and just above where the series ends.
  const float edge = 0.05f * sigma / 0.70710678f;
  for (int i = -4; i <= 4; ++i) {
    const float below =
        ModelValue(TrailFitMisfit, Point<6>{0, 0, edge * 0.999f, sigma, 0, 300}, i, 0);
    const float above =
        ModelValue(TrailFitMisfit, Point<6>{0, 0, edge * 1.001f, sigma, 0, 300}, i, 0);
    EXPECT_NEAR(below, above, 0.02) << i;
  }
}

TEST(FitModels, ShapesNoStarHasAreNeverTheResultOfAFit) {
  // A width below 1 pixel (sigma 0.5), one wider than the aperture, a
  // negative half-length or one beyond the aperture's reach: an infinite
  // misfit, and the side values of the last real evaluation stay.
  FitContext ctx;
  ctx.gain = 1.0f;
  ctx.sigma_max = 4.0f;
  ctx.half_length_max = 6.0f;
  ctx.aperture = {{0, 0, 500.0f}, {1, 0, 200.0f}, {0, 1, 200.0f}, {-1, 0, 200.0f}, {0, -1, 190.0f}};
  const float real = GaussianFitMisfit(ctx, Point<4>{0, 0, 1.0f, 400});
  ASSERT_TRUE(std::isfinite(real));
  const float quality = ctx.quality;
  struct Case {
    const char* what;
    Point<4> point;
    Point<6> trail;
  } cases[] = {
      {"collapsed", {0, 0, 0.49f, 400}, {0, 0, 2, 0.49f, 0, 400}},
      {"negative", {0, 0, -1.0f, 400}, {0, 0, 2, -1.0f, 0, 400}},
      {"wider than the aperture", {0, 0, 4.01f, 400}, {0, 0, 2, 4.01f, 0, 400}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(std::isinf(GaussianFitMisfit(ctx, c.point))) << c.what;
    EXPECT_TRUE(std::isinf(TrailFitMisfit(ctx, c.trail))) << c.what;
    EXPECT_EQ(ctx.quality, quality) << c.what;
  }
  EXPECT_TRUE(std::isinf(TrailFitMisfit(ctx, Point<6>{0, 0, -0.1f, 1, 0, 400})));
  EXPECT_TRUE(std::isinf(TrailFitMisfit(ctx, Point<6>{0, 0, 6.01f, 1, 0, 400})));
  EXPECT_TRUE(std::isfinite(TrailFitMisfit(ctx, Point<6>{0, 0, 6.0f, 0.5f, 0, 400})));
  EXPECT_TRUE(std::isfinite(GaussianFitMisfit(ctx, Point<4>{0, 0, 4.0f, 400})));
}

TEST(PointFits, FixedWidthSignAndZeroPixels) {
  FitContext plus, minus;
  plus.sigma0 = 1.3f;
  minus.sigma0 = -1.3f;
  const Point<3> p = {0.2f, -0.4f, 500};
  EXPECT_EQ(ModelValue(PositionFitMisfit, p, 1, 1, plus),
            ModelValue(PositionFitMisfit, p, 1, 1, minus));
  EXPECT_NEAR(ModelValue(GaussianFitMisfit, Point<4>{0, 0, 1.3f, 500}, 1, 1, {}),
              ModelValue(PositionFitMisfit, Point<3>{0, 0, 500}, 1, 1, plus), 0.01);

  // A pixel of value 0 adds to the flux and noise sums, not to the misfit.
  FitContext ctx;
  ctx.gain = 2.0f;
  ctx.sky = 10.0f;
  ctx.aperture = {{0, 0, 0.0f}, {1, 0, 50.0f}, {2, 0, 40.0f}, {3, 0, 30.0f}, {4, 0, 20.0f}};
  GaussianFitMisfit(ctx, Point<4>{0, 0, 1, 0});
  EXPECT_EQ(ctx.n, 4);
  EXPECT_FLOAT_EQ(ctx.fluxsum, -10 + 40 + 30 + 20 + 10);
  EXPECT_FLOAT_EQ(ctx.misfit,
                  2.0f * (40 * 40 / 50.0f + 30 * 30 / 40.0f + 20 * 20 / 30.0f + 10 * 10 / 20.0f));
  EXPECT_FLOAT_EQ(ctx.redchi, ctx.misfit / 0.0f);  // n - k = 0
  EXPECT_FLOAT_EQ(ctx.ssr, 90.0f / std::sqrt(50.0f + 140.0f));
}

TEST(TrailAngles, DifferenceModulo180) {
  const float table[][3] = {{89, -89, -2}, {-89, 89, 2}, {10, 5, 5},
                            {0, 0, 0},     {179, 0, -1}, {90, -90, 0}};
  for (auto& c : table) EXPECT_NEAR(AngleDifference(c[0], c[1]), c[2], 1e-4) << c[0] << " " << c[1];
}

TEST(ResultRecord, ColumnsAndOverflow) {
  std::string prefix(52, 'p');
  const std::string r = FormatResultRecord(prefix, 12.345f, -3.5f, 1234567.8f, 5.5f, -2.4f, -45.25f,
                                           1000.0f, 99.9f, 3.0f, 48.5f, 0.02f, 0.03f);
  ASSERT_EQ(r.size(), 147u);
  EXPECT_EQ(r.substr(52),
            "    12.35    -3.50  1234567.8   5.50 -2.40  -45.25  1000.0    99.9  3.0   48.50    "
            "0.02    0.03");
  const std::string wide = FormatResultRecord(prefix, 1e9f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(wide.substr(52, 9), "*********");
}

// An SNR keeps as many decimals as its eight columns hold, on either side of
// zero; one that not even whole units fit has none.
TEST(ResultRecord, SnrTakesTheDecimalsItsColumnsHold) {
  const struct {
    float snr;
    const char* columns;  // empty: cannot be written
  } cases[] = {{48.5f, "   48.50"},
               {99999.0f, "99999.00"},
               {123456.7f, "123456.7"},
               {1234567.0f, "1234567."},
               {1.0e7f, ""},
               {-9999.0f, "-9999.00"},
               {-12345.6f, "-12345.6"},
               {-123456.7f, "-123457."},
               {-1.0e6f, ""}};
  for (const auto& c : cases) {
    const std::optional<int> decimals = SnrDecimals(c.snr);
    if (*c.columns == '\0') {
      EXPECT_FALSE(decimals) << c.snr;
      continue;
    }
    ASSERT_TRUE(decimals) << c.snr;
    const std::string r =
        FormatResultRecord(std::string(52, 'p'), 0, 0, 0, 0, 0, 0, 0, 0, 0, c.snr, 0, 0);
    EXPECT_EQ(r.substr(123, 8), c.columns) << c.snr;
  }
}

}  // namespace
}  // namespace velmora::spotwell
