#include "reduction/term_scaling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

using namespace velmora::reduction;

namespace {

struct Points {
  std::vector<double> x, y, value;
};

// A cubic surface with a little noise, sampled at n points of a box.
Points Sample(int n, double x0, double x1, double y0, double y1, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> ux(x0, x1), uy(y0, y1);
  std::normal_distribution<double> noise(0, 1e-7);
  Points p;
  for (int i = 0; i < n; ++i) {
    const double x = ux(rng), y = uy(rng);
    p.x.push_back(x);
    p.y.push_back(y);
    p.value.push_back(3e-3 + 0.4 * x - 0.1 * y + 2e-4 * x * x - 3e-4 * x * y + 1e-4 * y * y +
                      5e-5 * x * x * x - 2e-5 * x * y * y + noise(rng));
  }
  return p;
}

RegressionFit Fit(const Points& p, const TermScaling& scaling, int m, RoutineStatus& err) {
  const int n = static_cast<int>(p.x.size());
  std::vector<double> rows(static_cast<std::size_t>(kMaxTerms) * n), sig(n, 1.0);
  for (int i = 0; i < n; ++i) {
    const auto t = scaling.Terms(p.x[i], p.y[i]);
    std::copy(t.begin(), t.end(), rows.begin() + static_cast<std::ptrdiff_t>(i) * kMaxTerms);
  }
  RegressionFit fit;
  FitRegression(rows.data(), p.value.data(), sig.data(), n, m, kMaxTerms, fit, err);
  return fit;
}

// On a well-spread field the fit in the standards' own units, turned back
// into the normalised terms, is the fit made in those terms directly.
TEST(TermScaling, ScaledFitTurnedBackIsTheDirectFit) {
  std::ostringstream messages;
  RoutineStatus err{0, &messages};
  const Points p = Sample(60, -0.9, 0.95, -0.8, 0.9, 3);
  for (int m : {2, 5, 9}) {
    SCOPED_TRACE(m);
    const RegressionFit direct = Fit(p, TermScaling(), m, err);
    ASSERT_EQ(err.status, 0);
    const TermScaling scaling(p.x, p.y);
    const RegressionFit scaled = Fit(p, scaling, m, err);
    ASSERT_EQ(err.status, 0);
    const TermScaling::Coefficients back = scaling.InNormalisedTerms(scaled, m);
    for (int k = 0; k < m; ++k) {
      EXPECT_NEAR(back.value[k], direct.a[k], 1e-9 * (1 + std::fabs(direct.a[k]))) << k;
      EXPECT_NEAR(back.error[k], direct.sa[k], 1e-9 * direct.sa[k] + 1e-15) << k;
    }
    // The same fitted value and uncertainty anywhere on the plate.
    for (auto [x, y] : {std::pair{0.1, -0.2}, std::pair{1.5, 1.2}}) {
      double v1, s1, v2, s2;
      EvaluateRegression(direct, Terms(x, y).data(), v1, s1, err);
      EvaluateRegression(scaled, scaling.Terms(x, y).data(), v2, s2, err);
      EXPECT_NEAR(v1, v2, 1e-12);
      EXPECT_NEAR(s1, s2, 1e-9 * s1);
    }
  }
  EXPECT_EQ(messages.str(), "");
}

// A corner of the normalised square, as a 512-pixel frame covers it: the
// cubic terms are too much alike there to invert their correlation matrix
// well, and in the frame's own units they are not.
TEST(TermScaling, ASmallFrameIsWellConditionedInItsOwnUnits) {
  const Points p = Sample(15, -0.98, -0.77, -0.98, -0.77, 5);
  std::ostringstream direct, scaled;
  RoutineStatus directErr{0, &direct}, scaledErr{0, &scaled};
  Fit(p, TermScaling(), 9, directErr);
  EXPECT_EQ(directErr.status, 2);
  EXPECT_EQ(direct.str(), " ***MATINV: Poor inverse matrix found\r\n");
  const TermScaling scaling(p.x, p.y);
  const RegressionFit fit = Fit(p, scaling, 9, scaledErr);
  EXPECT_EQ(scaledErr.status, 0);
  EXPECT_LT(fit.q, 1e-12);
}

}  // namespace
