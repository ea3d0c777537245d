#include "centroid/robust_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <vector>

namespace velmora::spotwell {
namespace {

// Captures the library's messages for one test.
struct Messages {
  std::ostringstream text;
  std::ostream* saved = liberr::messages;
  Messages() { liberr::messages = &text; }
  ~Messages() { liberr::messages = saved; }
};

TEST(ChauvenetRejectionLimit, ReferenceValuesAndRefusals) {
  const std::pair<int, double> table[] = {
      {1, 0.672640},  {2, 1.150290},  {3, 1.382985},  {4, 1.534119},   {5, 1.644853},
      {10, 1.959964}, {20, 2.241403}, {50, 2.575829}, {100, 2.807034}, {1000, 3.480756}};
  for (auto [n, limit] : table) {
    liberr::errorcode = 7;
    EXPECT_NEAR(static_cast<double>(ChauvenetRejectionLimit(n)), limit, 5e-7) << n;
    EXPECT_EQ(liberr::errorcode, 0);
  }
  for (auto [n, factor] : {std::pair{0, 2.0f}, std::pair{1, 1.0f}, std::pair{-3, 2.0f}}) {
    Messages m;
    EXPECT_EQ(ChauvenetRejectionLimit(n, factor), 0.0L);
    EXPECT_EQ(liberr::errorcode, 1);
    EXPECT_EQ(m.text.str(), "***CHAUVENET: Invalid argument(s)\n");
  }
}

TEST(WeightedMeanWithRejection, RejectsTheOutlierAndReportsTheSampleStatistics) {
  const std::vector<float> values = {1, 2, 3, 2.5f, 1.5f, 10};
  const std::vector<float> ones(values.size(), 1.0f);
  std::vector<float> residuals(values.size()), normres(values.size());
  WeightedMeanResult r = WeightedMeanWithRejection(values, ones, true, 6, residuals, normres);
  EXPECT_EQ(liberr::errorcode, 0);
  EXPECT_NEAR(r.mean, 2.0, 1e-6);
  EXPECT_NEAR(r.sd, 0.790569, 1e-6);
  EXPECT_NEAR(r.sdm, 0.353553, 1e-6);
  EXPECT_NEAR(r.scatter, 0.790569, 1e-6);
  EXPECT_EQ(r.kept, 5);
  EXPECT_NEAR(residuals[5], 8.0, 1e-5);
  EXPECT_NEAR(normres[5], 10.119288, 1e-5);
}

TEST(WeightedMeanWithRejection, EqualValuesSingleValueAndNoValue) {
  const std::vector<float> values = {4.5f, 4.5f, 4.5f};
  const std::vector<float> sigmas = {0.5f, 0.5f, 0.5f};
  std::vector<float> res(3), norm(3);
  WeightedMeanResult on = WeightedMeanWithRejection(values, sigmas, true, 3, res, norm);
  EXPECT_EQ(on.mean, 4.5f);
  EXPECT_EQ(on.scatter, 0.0f);
  EXPECT_EQ(on.sd, 0.0f);
  EXPECT_EQ(on.sdm, 0.0f);
  WeightedMeanResult off = WeightedMeanWithRejection(values, sigmas, false, 3, res, norm);
  const float s = 3 * 4.0f;  // sum of the weights 1 / 0.5^2
  EXPECT_NEAR(off.sd, std::sqrt(3 / s), 1e-7);
  EXPECT_NEAR(off.sdm, std::sqrt(1 / s), 1e-7);

  const std::vector<float> zero = {0.0f};
  WeightedMeanResult one =
      WeightedMeanWithRejection(std::vector<float>{7.25f}, zero, true, 1, res, norm);
  EXPECT_EQ(one.mean, 7.25f);
  EXPECT_EQ(one.kept, 1);

  Messages m;
  WeightedMeanResult none = WeightedMeanWithRejection(values, sigmas, true, 0, res, norm);
  EXPECT_EQ(liberr::errorcode, 1);
  EXPECT_EQ(none.mean, 0.0f);
  EXPECT_EQ(m.text.str(), "***AUTOMEAN: Too few elements\n");
}

TEST(WeightedMeanWithRejection, ExcessiveRejectionIsReported) {
  // One very precise value pulls the weighted mean to itself; without
  // scaling the three others lie ten of their own deviations away, and
  // dropping them would leave one of four values.
  const std::vector<float> values = {0, 0, 0, 10}, sigmas = {1, 1, 1, 0.001f};
  std::vector<float> res(4), norm(4);
  Messages m;
  WeightedMeanResult r = WeightedMeanWithRejection(values, sigmas, false, 4, res, norm);
  EXPECT_EQ(liberr::errorcode, 2);
  EXPECT_EQ(r.kept, 1);
  EXPECT_EQ(m.text.str(), "***AUTOMEAN: Excessive rejection\n");
}

TEST(MeanAndDeviation, MeanAndSampleDeviation) {
  float mean = -1, sd = -1;
  MeanAndDeviation(std::vector<float>{2, 4, 4, 4, 5, 5, 7, 9}, 8, mean, sd);
  EXPECT_FLOAT_EQ(mean, 5.0f);
  EXPECT_NEAR(sd, std::sqrt(32.0 / 7.0), 1e-6);
  MeanAndDeviation(std::vector<float>{3}, 1, mean, sd);
  EXPECT_EQ(mean, 3.0f);
  EXPECT_EQ(sd, 0.0f);
  MeanAndDeviation(std::vector<float>{}, 0, mean, sd);
  EXPECT_EQ(mean, 0.0f);
}

TEST(SelectKthSmallest, EdgesLeaveTheArrayAlone) {
  std::vector<float> empty;
  EXPECT_EQ(SelectKthSmallest(empty, 0), 3.4028235e38f);
  EXPECT_EQ(SelectKthSmallest(empty, 1), 3.4028235e38f);
  EXPECT_EQ(SelectKthSmallest(empty, 2), -3.4028235e38f);
  std::vector<float> v = {5, 1, 4, 2, 3};
  const std::vector<float> original = v;
  EXPECT_EQ(SelectKthSmallest(v, 1), 1.0f);
  EXPECT_EQ(SelectKthSmallest(v, 5), 5.0f);
  EXPECT_EQ(SelectKthSmallest(v, 9), 5.0f);
  EXPECT_EQ(v, original);
}

TEST(SelectKthSmallest, FindsEveryOrderStatisticOfPseudoRandomArrays) {
  unsigned seed = 12345;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8 & 0xff; };
  for (int length : {2, 3, 4, 7, 10, 31, 64}) {
    std::vector<float> v(length);
    for (float& x : v) x = static_cast<float>(next() % 17);  // many ties
    std::vector<float> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    for (int k = 1; k <= length; ++k) {
      std::vector<float> work = v;
      const float got = SelectKthSmallest(work, k);
      EXPECT_EQ(got, sorted[k - 1]) << length << " " << k;
      if (k > 1 && k < length) {
        EXPECT_EQ(work[k - 1], got);
        for (int i = 0; i < k - 1; ++i) EXPECT_LE(work[i], got);
        for (int i = k; i < length; ++i) EXPECT_GE(work[i], got);
      }
    }
  }
  std::vector<float> even = {4, 1, 3, 2};
  EXPECT_EQ(SelectKthSmallest(even, 2), 2.0f);  // the lower middle value
}

// Every order statistic of keys that share high bytes, cross them and sit
// at both ends of the range, in runs not a multiple of four long.
TEST(SelectKthSmallestKey, FindsEveryOrderStatistic) {
  unsigned seed = 777;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  const std::vector<std::vector<std::uint16_t>> fixed = {
      {7}, {0, 65535}, {65535, 0, 65535}, {256, 255, 257, 255, 256}, {9, 9, 9, 9, 9, 9, 9}};
  std::vector<std::vector<std::uint16_t>> cases = fixed;
  for (size_t length : {5u, 64u, 1001u}) {
    std::vector<std::uint16_t> clustered(length), spread(length);
    for (auto& key : clustered) key = static_cast<std::uint16_t>(1000 + next() % 600);
    for (auto& key : spread) key = static_cast<std::uint16_t>(next());
    cases.push_back(clustered);
    cases.push_back(spread);
  }
  for (const auto& keys : cases) {
    std::vector<std::uint16_t> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    int wrong = 0;
    for (size_t k = 0; k < keys.size(); ++k)
      if (SelectKthSmallestKey(keys, k) != sorted[k]) ++wrong;
    EXPECT_EQ(wrong, 0) << keys.size();
  }
}

TEST(Angles, SexagesimalRadiansAndGreatCircle) {
  EXPECT_NEAR(static_cast<double>(SexagesimalToDecimal('-', 0, 0, 30.0L)), -0.0083333, 1e-7);
  EXPECT_NEAR(static_cast<double>(SexagesimalToDecimal(' ', -5, -15, -9.0L)), 5.2525, 1e-12);
  EXPECT_NEAR(static_cast<double>(DegreesToRadians(180.0L)), std::numbers::pi, 1e-15);
  EXPECT_EQ(GreatCircleDistance(1, 0.5, 1, 0.5), 0.0L);
  EXPECT_NEAR(
      static_cast<double>(GreatCircleDistance(0, 0, std::numbers::pi_v<long double> / 2, 0)),
      std::numbers::pi / 2, 1e-15);
}

}  // namespace
}  // namespace velmora::spotwell
