/*
 * Checks the false-alarm helpers against direct computation. Log10BinomialTail is compared with a
 * summed tail, CoincidenceProbability with a random count of near misses, and
 * Log10DistinctSolutions with how it grows as each tolerance widens.
 */
#include "stars/false_alarm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace velmora::stars {
namespace {

// P(X >= k) for X binomial in n and p, summed term by term. The coefficient comes from lgamma so
// large factorials do not overflow.
double BinomialTail(int n, int k, double p) {
  double sum = 0;
  for (int j = k; j <= n; ++j) {
    sum += std::exp(std::lgamma(n + 1.0) - std::lgamma(j + 1.0) - std::lgamma(n - j + 1.0)) *
           std::pow(p, j) * std::pow(1 - p, n - j);
  }
  return sum;
}

TEST(FalseAlarm, BinomialTailAgainstTheSumOfItsTerms) {
  struct Case {
    int n, k;
    double p;
  };
  for (const Case& c : {Case{60, 1, 0.003}, Case{60, 9, 0.003}, Case{10, 10, 0.5},
                        Case{200, 40, 0.1}, Case{5, 3, 1e-6}}) {
    EXPECT_NEAR(Log10BinomialTail(c.n, c.k, c.p), std::log10(BinomialTail(c.n, c.k, c.p)), 1e-9)
        << c.n << " " << c.k << " " << c.p;
  }
  // k = 0 is a certain tail, whose log10 is 0; k > n, or p = 0 with k > 0, leaves no chance, so
  // the result is minus infinity.
  EXPECT_EQ(Log10BinomialTail(60, 0, 0.1), 0);
  EXPECT_EQ(Log10BinomialTail(5, 6, 0.1), -INFINITY);
  EXPECT_EQ(Log10BinomialTail(5, 2, 0), -INFINITY);
  // Far in the tail the terms would underflow; the logarithm does not.
  EXPECT_NEAR(Log10BinomialTail(400, 400, 1e-3), -1200, 1e-6);
}

// Random stars laid on a random list land within the radius as often as
// the coincidence probability says.
TEST(FalseAlarm, ChanceCoincidencesOfRandomFields) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> place(0, 1000);
  std::vector<std::pair<double, double>> list;
  for (int k = 0; k < 1000; ++k) list.emplace_back(place(random), place(random));
  // 1000 stars over 1000 by 1000 pixels is 1e-3 stars per square pixel.
  const double density = 1000 / 1e6, radius = 3;
  int near = 0;
  const int trials = 20000;
  for (int t = 0; t < trials; ++t) {
    // Trial points lie in 100-900, away from the list's edges, so no part of the 3-pixel circle
    // falls where no stars are.
    const double x = 100 + 0.8 * place(random), y = 100 + 0.8 * place(random);
    for (const auto& [lx, ly] : list) {
      if (std::hypot(lx - x, ly - y) <= radius) {
        ++near;
        // A trial counts once, however many list stars lie within the radius.
        break;
      }
    }
  }
  EXPECT_NEAR(static_cast<double>(near) / trials, CoincidenceProbability(density, radius), 0.004);
}

TEST(FalseAlarm, TheSearchSpaceGrowsWithEveryTolerance) {
  const double base = Log10DistinctSolutions(200, 0.035, 0.02, 2000, 2);
  EXPECT_GT(Log10DistinctSolutions(1000, 0.035, 0.02, 2000, 2), base);
  EXPECT_GT(Log10DistinctSolutions(200, M_PI, 0.02, 2000, 2), base);
  EXPECT_GT(Log10DistinctSolutions(200, 0.035, 0.1, 2000, 2), base);
  // Raising the last argument from 2 to 5 shrinks the count.
  EXPECT_LT(Log10DistinctSolutions(200, 0.035, 0.02, 2000, 5), base);
  EXPECT_GE(Log10DistinctSolutions(0, 0, 0, 0, 2), 0);
}

}  // namespace
}  // namespace velmora::stars
