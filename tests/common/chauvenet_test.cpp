#include "common/chauvenet.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using velmora::common::ChauvenetLimit;

// Published values of the limit for n values (a = 2n), six decimals.
TEST(ChauvenetLimit, MatchesTheReferenceTable) {
  struct Case {
    int n;
    double limit;
  };
  const Case cases[] = {{1, 0.672640},   {2, 1.150290},   {3, 1.382985},  {4, 1.534119},
                        {5, 1.644853},   {10, 1.959964},  {20, 2.241403}, {50, 2.575829},
                        {100, 2.807034}, {1000, 3.480756}};
  for (const Case& c : cases) {
    auto limit = ChauvenetLimit(2.0L * c.n);
    ASSERT_TRUE(limit) << c.n;
    EXPECT_NEAR(static_cast<double>(*limit), c.limit, 5e-7) << "n = " << c.n;
  }
}

// The approximation stands for the normal tail: 2 * Q(z) = 1 / a.
TEST(ChauvenetLimit, FollowsTheNormalTailForEveryCountUpTo1000) {
  double previous = 0.0;
  for (int n = 1; n <= 1000; ++n) {
    auto limit = ChauvenetLimit(2.0L * n);
    ASSERT_TRUE(limit);
    const double z = static_cast<double>(*limit);
    EXPECT_GT(z, previous) << "limit must grow with n, n = " << n;
    previous = z;
    const double tail = std::erfc(z / std::sqrt(2.0));  // two-sided tail of z
    EXPECT_NEAR(tail * 2.0 * n, 1.0, 3e-3) << "n = " << n;
  }
}

TEST(ChauvenetLimit, RefusesCountsWithoutALimit) {
  for (long double a : {1.0L, 0.0L, -4.0L, 0.5L}) EXPECT_FALSE(ChauvenetLimit(a)) << (double)a;
  EXPECT_TRUE(ChauvenetLimit(1.0001L));
}

}  // namespace
