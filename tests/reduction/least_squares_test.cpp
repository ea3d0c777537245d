/*
 * Tests the regression fitter, its evaluator, the matrix inverter and the Chauvenet factor,
 * checking both their numbers and the status and messages each routine leaves in a RoutineStatus.
 * Regression data sit in flat arrays with point i's variables at x[14 * i + j], so 14 is the
 * stride per point; matrices are column-major. The exact message text and status codes are
 * asserted, so any change in wording or numbering shows up here.
 */
#include "reduction/least_squares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace velmora::reduction;

namespace {

// The stream is declared before err so its address exists when err is built from it; each test
// reads back everything the routines printed.
struct Captured {
  std::ostringstream out;
  RoutineStatus err{0, &out};
};

// Three points and two terms plus the intercept leave no residual degrees of freedom, so s, sybar
// and sa must come out exactly zero.
TEST(FitRegression, ExactFitWithOneMorePointThanTerms) {
  // y = 3 + 2 x1 - 0.5 x2 at three points, leading dimension 14.
  const double pts[3][2] = {{0, 0}, {1, 0}, {0, 2}};
  std::vector<double> x(14 * 3, 0.0), y(3), sig(3, 1.0);
  for (int i = 0; i < 3; ++i) {
    x[14 * i] = pts[i][0];
    x[14 * i + 1] = pts[i][1];
    y[i] = 3 + 2 * pts[i][0] - 0.5 * pts[i][1];
  }
  Captured c;
  RegressionFit fit;
  FitRegression(x.data(), y.data(), sig.data(), 3, 2, 14, fit, c.err);
  EXPECT_EQ(c.err.status, 0);
  EXPECT_NEAR(fit.a[0], 2.0, 1e-12);
  EXPECT_NEAR(fit.a[1], -0.5, 1e-12);
  EXPECT_EQ(fit.s, 0.0);
  EXPECT_EQ(fit.sybar, 0.0);
  EXPECT_EQ(fit.sa[0], 0.0);
  double yhat, sy;
  // Traced: 3 + 2 * 4 - 0.5 * 6 = 3 + 8 - 3 = 8.
  const double row[2] = {4, 6};
  EvaluateRegression(fit, row, yhat, sy, c.err);
  EXPECT_NEAR(yhat, 3 + 8 - 3, 1e-12);
  EXPECT_EQ(c.out.str(), "");
}

// Each call overwrites the status while the messages pile up in order: 2 for two points against
// two terms (a left all zero), 5 for a constant column, 3 for a zero error.
TEST(FitRegression, ReportsWhatItCannotFit) {
  std::vector<double> x(14 * 3, 1.0), y = {1, 2, 3}, sig(3, 1.0);
  Captured c;
  RegressionFit fit;
  FitRegression(x.data(), y.data(), sig.data(), 2, 2, 14, fit, c.err);
  EXPECT_EQ(c.err.status, 2);
  EXPECT_EQ(fit.a, std::vector<double>(2, 0.0));
  FitRegression(x.data(), y.data(), sig.data(), 3, 1, 14, fit, c.err);  // all x the same
  EXPECT_EQ(c.err.status, 5);
  // The message names entry 2 for sig[1], so the reported index counts from one.
  sig[1] = 0;
  FitRegression(x.data(), y.data(), sig.data(), 3, 1, 14, fit, c.err);
  EXPECT_EQ(c.err.status, 3);
  EXPECT_EQ(c.out.str(),
            " ***MLR: Too few data points to fit\r\n"
            " ***MLR: No variance in independent variable:      1\r\n"
            " ***MLR: Entry with zero error:      2\r\n");
}

// At the means the fitted value reduces to ybar and its error to sybar exactly, which ties
// EvaluateRegression to the fields FitRegression stores.
TEST(FitRegression, FitAtTheMeansGivesTheMeanAndItsError) {
  std::vector<double> x(14 * 6, 0.0), y(6), sig(6, 1.0);
  for (int i = 0; i < 6; ++i) {
    x[14 * i] = i;
    x[14 * i + 1] = i * i;
    y[i] = 1 + 0.3 * i + ((i % 2) ? 0.01 : -0.01);
  }
  Captured c;
  RegressionFit fit;
  FitRegression(x.data(), y.data(), sig.data(), 6, 2, 14, fit, c.err);
  ASSERT_EQ(c.err.status, 0);
  EXPECT_GT(fit.s, 0.0);
  double yhat, sy;
  EvaluateRegression(fit, fit.xbar.data(), yhat, sy, c.err);
  EXPECT_DOUBLE_EQ(yhat, fit.ybar);
  EXPECT_DOUBLE_EQ(sy, fit.sybar);
}

// q reports how far the inverse is from exact: 0 for the plain 1x1 case, 1 for a singular matrix.
TEST(InvertMatrix, OneByOneSingularAndPivoted) {
  Captured c;
  double a1 = 4.0, inv1 = 0, p1 = 0, q = -1;
  InvertMatrix(&a1, 1, 1, &inv1, &p1, q, c.err);
  EXPECT_EQ(inv1, 0.25);
  EXPECT_EQ(q, 0.0);
  EXPECT_EQ(c.err.status, 0);

  // A singular matrix leaves the inverse all zero, whatever the output array held before.
  const double equalRows[4] = {1, 1, 2, 2};  // column-major: rows (1 2) and (1 2)
  double inv[4] = {9, 9, 9, 9}, p[4] = {9, 9, 9, 9};
  InvertMatrix(equalRows, 2, 2, inv, p, q, c.err);
  EXPECT_EQ(c.err.status, 1);
  EXPECT_EQ(q, 1.0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(inv[i], 0.0);
  EXPECT_EQ(c.out.str(), " ***MATINV: Matrix is singular\r\n");

  // Zeros on the diagonal and equal magnitudes force row and column
  // interchanges; the inverse must come back in the original order.
  const double m[9] = {0, 2, 1, 3, 0, 0, 1, 1, 3};  // leading dimension 3
  double mi[9], mp[9];
  InvertMatrix(m, 3, 3, mi, mp, q, c.err);
  EXPECT_EQ(c.err.status, 0);
  EXPECT_LT(q, 1e-14);
  // A = [[0,3,1],[2,0,1],[1,0,3]]; its inverse by cofactors, column-major.
  const double expected[9] = {0, 1.0 / 3, 0, 0.6, 1.0 / 15, -0.2, -0.2, -2.0 / 15, 0.4};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(mi[i], expected[i], 1e-14) << i;
  // [[1,1],[1,-1]] has pivots of equal size; its inverse is half of itself.
  const double ties[4] = {1, 1, 1, -1};
  double ti[4], tp[4];
  InvertMatrix(ties, 2, 2, ti, tp, q, c.err);
  EXPECT_NEAR(ti[0], 0.5, 1e-15);
  EXPECT_NEAR(ti[3], -0.5, 1e-15);
}

// A q above 1e-10 is reported as status 2 with its own message, though an inverse is still
// returned.
TEST(InvertMatrix, ReportsAPoorInverse) {
  Captured c;
  // The Hilbert matrix of order 13 is far too ill-conditioned for doubles.
  constexpr int n = 13;
  double a[n * n], inv[n * n], p[n * n], q;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) a[i + j * n] = 1.0 / (i + j + 1);
  }
  InvertMatrix(a, n, n, inv, p, q, c.err);
  EXPECT_GT(q, 1e-10);
  EXPECT_EQ(c.err.status, 2);
  EXPECT_EQ(c.out.str(), " ***MATINV: Poor inverse matrix found\r\n");
}

// For n = 5 and 10 the limits are the normal deviates 1.645 and 1.960, whose two-sided tails are
// 1/(2n); n of 0 or a second argument of 1 are rejected, returning 0 with status 1 and one message
// each.
TEST(ChauvenetFactor, SameLimitAsTheCentroidProgram) {
  Captured c;
  const std::pair<int, double> cases[] = {{1, 0.672640},  {2, 1.150290},  {5, 1.644853},
                                          {10, 1.959964}, {50, 2.575829}, {1000, 3.480756}};
  for (auto [n, value] : cases) EXPECT_NEAR(ChauvenetFactor(n, 2.0f, c.err), value, 5e-7) << n;
  EXPECT_EQ(c.err.status, 0);
  EXPECT_EQ(ChauvenetFactor(0, 2.0f, c.err), 0.0);
  EXPECT_EQ(c.err.status, 1);
  EXPECT_EQ(ChauvenetFactor(1, 1.0f, c.err), 0.0);
  EXPECT_EQ(c.out.str(), " ***CHAUV: Invalid argument(s)\r\n ***CHAUV: Invalid argument(s)\r\n");
}

}  // namespace
