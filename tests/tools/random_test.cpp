#include "tools/skygen/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velmora::skygen {
namespace {

TEST(SkyRandom, SameSeedAndStreamGiveTheSameNumbersOthersDiffer) {
  SkyRandom a(42, 7), b(42, 7), otherStream(42, 8), otherSeed(43, 7);
  int differentStream = 0, differentSeed = 0;
  for (int i = 0; i < 100; ++i) {
    double x = a.Uniform();
    EXPECT_EQ(x, b.Uniform());
    differentStream += x != otherStream.Uniform();
    differentSeed += x != otherSeed.Uniform();
    EXPECT_EQ(a.Poisson(1234.5), b.Poisson(1234.5));
    EXPECT_EQ(a.Normal(), b.Normal());
  }
  EXPECT_EQ(differentStream, 100);
  EXPECT_EQ(differentSeed, 100);
}

// The images must be the same on every machine: these values pin the
// engine and our own distributions. A change here changes every synthetic
// image and must be deliberate.
TEST(SkyRandom, SequenceIsPinned) {
  SkyRandom random(20260314, 1);
  EXPECT_EQ(random.Bits64(), 16771286440800638493ULL);
  EXPECT_EQ(random.Uniform(), 0x1.620ad1dc04c65p-1);
  // Within a few units of the last place: the logarithm comes from the C library.
  EXPECT_DOUBLE_EQ(random.Normal(), -0x1.7fbd9ab0dfbdep+0);
  EXPECT_EQ(random.Poisson(5000.0), 5108);
  EXPECT_EQ(random.Poisson(3.0), 7);
}

TEST(SkyRandom, UniformAndNormalHaveTheirMoments) {
  SkyRandom random(5, 0);
  const int n = 200000;
  double sum = 0, sum2 = 0, low = 1, high = 0;
  for (int i = 0; i < n; ++i) {
    double u = random.Uniform();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    sum += u, sum2 += u * u, low = std::min(low, u), high = std::max(high, u);
  }
  EXPECT_NEAR(sum / n, 0.5, 0.003);
  EXPECT_NEAR(sum2 / n - 0.25, 1.0 / 12, 0.002);
  EXPECT_LT(low, 1e-4);
  EXPECT_GT(high, 1 - 1e-4);
  sum = sum2 = 0;
  double sum4 = 0;
  for (int i = 0; i < n; ++i) {
    double z = random.Normal();
    sum += z, sum2 += z * z, sum4 += z * z * z * z;
  }
  EXPECT_NEAR(sum / n, 0.0, 0.01);
  EXPECT_NEAR(sum2 / n, 1.0, 0.01);
  EXPECT_NEAR(sum4 / n, 3.0, 0.06);
}

// Poisson variates against the exact probabilities, on both sides of the
// switch between the two methods and far beyond it.
TEST(SkyRandom, PoissonFollowsItsDistribution) {
  const double means[] = {0.3, 3.0, 9.99, 10.0, 25.0, 1234.5, 1.0e5};
  for (double mean : means) {
    SkyRandom random(11, static_cast<std::uint64_t>(mean * 100));
    const int n = 200000;
    double sum = 0, sum2 = 0;
    std::vector<int> counts(64, 0);
    for (int i = 0; i < n; ++i) {
      std::int64_t k = random.Poisson(mean);
      ASSERT_GE(k, 0);
      sum += k, sum2 += static_cast<double>(k) * k;
      if (k < 64) ++counts[k];
    }
    double average = sum / n, variance = sum2 / n - average * average;
    EXPECT_NEAR(average, mean, 5 * std::sqrt(mean / n)) << mean;
    EXPECT_NEAR(variance / mean, 1.0, 0.02) << mean;
    if (mean < 40) {
      for (int k = 0; k < 64; ++k) {
        double p = std::exp(k * std::log(mean) - mean - LogFactorial(k));
        double expected = p * n;
        if (expected < 50) continue;
        EXPECT_NEAR(counts[k], expected, 5 * std::sqrt(expected)) << "mean " << mean << " k " << k;
      }
    }
  }
  SkyRandom random(1, 1);
  EXPECT_EQ(random.Poisson(0.0), 0);
  EXPECT_EQ(random.Poisson(-3.0), 0);
}

TEST(SkyRandom, LogFactorialMatchesTheProduct) {
  double product = 0.0;
  for (int k = 1; k <= 200; ++k) {
    product += std::log(static_cast<double>(k));
    EXPECT_NEAR(LogFactorial(k), product, 1e-10 * product + 1e-12) << k;
  }
  EXPECT_EQ(LogFactorial(0), 0.0);
}

TEST(SkyRandom, BelowIsUniformOverItsRange) {
  SkyRandom random(3, 3);
  std::vector<int> counts(7, 0);
  for (int i = 0; i < 70000; ++i) ++counts[random.Below(7)];
  for (int c : counts) EXPECT_NEAR(c, 10000, 500);
}

}  // namespace
}  // namespace velmora::skygen
