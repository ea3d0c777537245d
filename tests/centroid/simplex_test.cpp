#include "centroid/simplex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace velmora::spotwell {
namespace {

// Restarts from the returned point until the minimum stops changing, the
// way the fit strategy drives the minimisers.
template <int N, class Run>
float MinimiseWithRestarts(Run run, Point<N>& p, const Point<N>& steps) {
  float minimum = 0, previous = 1e30f;
  for (int k = 0; k < 500; ++k) {
    run(p, steps, minimum);
    if (std::fabs(previous - minimum) < 1e-9f) break;
    previous = minimum;
  }
  return minimum;
}

TEST(Simplex, FindsTheRosenbrockValleyFloor) {
  // Shifted by 1 so that the absolute end test does not stop the search
  // before the floor; the minimum 1 lies at (1, 1, 1).
  Objective<3> rosenbrock = [](const Point<3>& p) {
    float sum = 1.0f;
    for (int i = 0; i < 2; ++i)
      sum += 100.0f * (p[i + 1] - p[i] * p[i]) * (p[i + 1] - p[i] * p[i]) +
             (1.0f - p[i]) * (1.0f - p[i]);
    return sum;
  };
  Point<3> p = {-1.2f, 1.0f, 0.5f};
  const float minimum = MinimiseWithRestarts<3>(
      [&](Point<3>& q, const Point<3>& s, float& m) { MinimisePositionFit(q, s, rosenbrock, m); },
      p, {0.1f, 0.1f, 0.1f});
  EXPECT_NEAR(minimum, 1.0f, 1e-3);
  for (float v : p) EXPECT_NEAR(v, 1.0f, 0.05);
}

TEST(Simplex, FitsAGaussianStarToItsKnownParameters) {
  // A noiseless Gaussian on a 21 x 21 window, fitted by least squares.
  const float x0 = 10.3f, y0 = 9.6f, sigma = 1.4f, amplitude = 500.0f;
  std::vector<float> pixels(21 * 21);
  for (int j = 0; j < 21; ++j)
    for (int i = 0; i < 21; ++i)
      pixels[j * 21 + i] =
          amplitude *
          std::exp(-0.5f * ((i - x0) * (i - x0) + (j - y0) * (j - y0)) / (sigma * sigma));
  int evaluations = 0;
  Objective<4> misfit = [&](const Point<4>& p) {
    ++evaluations;
    float sum = 0;
    for (int j = 0; j < 21; ++j)
      for (int i = 0; i < 21; ++i) {
        const float m = p[3] * std::exp(-0.5f * ((i - p[0]) / p[2]) * ((i - p[0]) / p[2])) *
                        std::exp(-0.5f * ((j - p[1]) / p[2]) * ((j - p[1]) / p[2]));
        sum += (pixels[j * 21 + i] - m) * (pixels[j * 21 + i] - m);
      }
    return sum + 1.0f;
  };
  Point<4> p = {10.0f, 10.0f, 1.0f, 400.0f};
  MinimiseWithRestarts<4>(
      [&](Point<4>& q, const Point<4>& s, float& m) { MinimiseGaussianFit(q, s, misfit, m); }, p,
      {0.1f, 0.1f, 0.01f, 2.0f});
  EXPECT_NEAR(p[0], x0, 0.01);
  EXPECT_NEAR(p[1], y0, 0.01);
  EXPECT_NEAR(p[2], sigma, 0.01);
  EXPECT_NEAR(p[3], amplitude, 2.0);

  // The same call repeats its sequence of evaluations exactly.
  Point<4> a = {10.0f, 10.0f, 1.0f, 400.0f}, b = a;
  float ma = 0, mb = 0;
  evaluations = 0;
  MinimiseGaussianFit(a, {0.1f, 0.1f, 0.01f, 2.0f}, misfit, ma);
  const int first = evaluations;
  evaluations = 0;
  MinimiseGaussianFit(b, {0.1f, 0.1f, 0.01f, 2.0f}, misfit, mb);
  EXPECT_EQ(evaluations, first);
  EXPECT_EQ(a, b);
  EXPECT_EQ(ma, mb);
}

// A search whose start values are given by a table, one value per vertex
// in the order the minimiser evaluates them.
struct Scripted {
  std::vector<float> values;
  std::vector<Point<3>> points;
  float operator()(const Point<3>& p) {
    points.push_back(p);
    const size_t k = points.size() - 1;
    return k < values.size() ? values[k] : 1e9f;
  }
};

TEST(Simplex, EndsAtOnceAndReturnsTheRightVertex) {
  struct Case {
    std::vector<float> start;  // vertices 1 .. 4
    int returned;              // 1-based vertex
    float minimum;
  };
  const Case cases[] = {
      {{5, 5, 5, 5}, 1, 5},                // all equal: r = 0
      {{0, 0, 0, 0}, 1, 0},                // d = 0
      {{3, 0.00005f, 2, 1}, 2, 0.00005f},  // best below the tolerance
      {{3, 2, -1, 1}, 3, -1},              // a negative best value
  };
  for (const Case& c : cases) {
    Scripted script{c.start, {}};
    Point<3> p = {1, 2, 3};
    float minimum = 99;
    MinimisePositionFit(p, {0.5f, 0.25f, 0.125f}, std::ref(script), minimum);
    ASSERT_EQ(script.points.size(), 4u) << "no search beyond the start values";
    EXPECT_EQ(p, script.points[c.returned - 1]);
    EXPECT_EQ(minimum, c.minimum);
  }
  // The start point is the last vertex, vertex k moves along axis k.
  Scripted script{{5, 5, 5, 5}, {}};
  Point<3> p = {1, 2, 3};
  float minimum;
  MinimisePositionFit(p, {0.5f, 0.25f, 0.125f}, std::ref(script), minimum);
  EXPECT_EQ(script.points[0], (Point<3>{1.5f, 2, 3}));
  EXPECT_EQ(script.points[2], (Point<3>{1, 2, 3.125f}));
  EXPECT_EQ(script.points[3], (Point<3>{1, 2, 3}));
}

TEST(Simplex, WorstVertexTieBreaks) {
  // The reflection mirrors the worst vertex through the others' centroid:
  // which vertex was worst shows in the first trial point.
  struct Case {
    std::vector<float> start;
    int worst;
  };
  const Case cases[] = {{{3, 3, 1, 1}, 2}, {{2, 2, 2, 1}, 2}, {{3, 1, 3, 1}, 1}, {{1, 1, 2, 2}, 3}};
  for (const Case& c : cases) {
    Scripted script{c.start, {}};
    Point<3> p = {0, 0, 0};
    float minimum;
    MinimisePositionFit(p, {1, 1, 1}, std::ref(script), minimum);
    ASSERT_GE(script.points.size(), 5u);
    Point<3> expected;
    for (int axis = 0; axis < 3; ++axis) {
      float sum = 0;
      for (int v = 0; v < 4; ++v)
        if (v != c.worst - 1) sum += script.points[v][axis];
      expected[axis] = 2.0f * (sum * 0.33333334f) - script.points[c.worst - 1][axis];
    }
    EXPECT_EQ(script.points[4], expected) << "worst vertex " << c.worst;
  }
}

TEST(Simplex, StopsAfter500IterationsWithTheBestAtTheStartOfTheLast) {
  // Every evaluation is lower than all before it, so every iteration
  // reflects and expands (two evaluations) and the end tests never hold.
  std::vector<Point<3>> points;
  Objective<3> falling = [&](const Point<3>& p) {
    points.push_back(p);
    return 1.0e4f - static_cast<float>(points.size() - 1);
  };
  Point<3> p = {0, 0, 0};
  float minimum;
  MinimisePositionFit(p, {1e-30f, 1e-30f, 1e-30f}, falling, minimum);
  ASSERT_EQ(points.size(), 4u + 500u * 2u);
  // Iteration 499 accepted evaluation 1001; iteration 500's better point
  // (evaluation 1003) is not returned.
  EXPECT_EQ(minimum, 1.0e4f - 1001.0f);
}

TEST(Simplex, PointsWithoutANumberAreAvoidedAndASimplexOfNoneEnds) {
  // A wall at x = 2 (infinite, or not a number beyond it): the search
  // finds the floor at the wall and never returns a point beyond it.
  for (const float beyond :
       {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    Objective<3> walled = [beyond](const Point<3>& p) {
      if (p[0] > 2.0f) return beyond;
      return 1.0f + (p[0] - 3.0f) * (p[0] - 3.0f) + p[1] * p[1] + p[2] * p[2];
    };
    Point<3> p = {0, 0.5f, 0.5f};
    const float minimum = MinimiseWithRestarts<3>(
        [&](Point<3>& q, const Point<3>& s, float& m) { MinimisePositionFit(q, s, walled, m); }, p,
        {0.1f, 0.1f, 0.1f});
    EXPECT_LE(p[0], 2.0f);
    EXPECT_NEAR(p[0], 2.0f, 0.01);
    EXPECT_NEAR(minimum, 2.0f, 0.02);
  }
  // Nothing but values that are not numbers: the search ends after the
  // start values with vertex 1.
  Scripted script{
      {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
       std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()},
      {}};
  Point<3> p = {1, 2, 3};
  float minimum = 0;
  MinimisePositionFit(p, {0.5f, 0.25f, 0.125f}, std::ref(script), minimum);
  EXPECT_EQ(script.points.size(), 4u);
  EXPECT_EQ(p, script.points[0]);
  EXPECT_TRUE(std::isinf(minimum));
}

}  // namespace
}  // namespace velmora::spotwell
