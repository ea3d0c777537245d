#include "reduction/robust_plate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "reduction/bench/synthetic_plate.h"
#include "reduction/gridfix.h"

using namespace velmora::reduction;
namespace syn = velmora::reduction::synthetic;

namespace {

constexpr double kArcsec = 180.0 * 3600 / std::numbers::pi;

// The standards of a synthetic field, projected about its AXIS line (the
// true axis). The first `outliers` are off by 5 to 30".
std::vector<Standard> Projected(int standards, int outliers, double noise, std::uint32_t seed) {
  syn::FieldSpec spec;
  spec.standards = standards;
  spec.outliers = outliers;
  spec.outlierArcsec = 5;
  spec.outlierMaxArcsec = 30;
  spec.noise = noise;
  spec.seed = seed;
  std::ostringstream out;
  InputTables t = ReadInput(syn::MakeField(spec).text, SettingsForOrder(2), out);
  RoutineStatus err{0, &out};
  for (Standard& s : t.standards) {
    SkyToStandardCoordinates(s.ra, s.dec, t.ra0, t.dec0, s.xi, s.eta, err);
  }
  return t.standards;
}

// Up to 30 % wrong standards neither move the plate nor hide: the robust
// plate takes back none of them and all but the few right ones that its
// cut (99 %) leaves out, its scatter is the noise's (a little larger when
// the trimming had wrong ones to trim), and every wrong standard lies many
// scatters off it. The same for the terms of every build.
TEST(RobustPlate, TakesBackTheRightStandardsWithUpToThirtyPercentWrong) {
  const double noise = 0.1;  // pixels of 1": 0.1" on each axis
  for (int order : {1, 2, 3}) {
    const int terms = SettingsForOrder(order).terms;
    for (int outliers : {0, 6, 18, 30}) {
      SCOPED_TRACE("order " + std::to_string(order) + ", " + std::to_string(outliers) +
                   " of 100 wrong");
      const std::vector<Standard> stds = Projected(100, outliers, noise, 31 + outliers);
      const RobustPlate plate = FitRobustPlate(stds, terms);
      ASSERT_TRUE(plate.solved && plate.trimmed && plate.dependable);
      EXPECT_EQ(plate.coverage, 70);
      EXPECT_LE(plate.taken, 100 - outliers);
      EXPECT_GE(plate.taken, 97 - outliers);
      for (std::size_t k = 0; k < stds.size(); ++k) {
        const bool wrong = static_cast<int>(k) < outliers;
        if (wrong) {
          EXPECT_FALSE(plate.takenBack[k]) << k;
          EXPECT_GT(plate.deviation[k], 10.0) << k;
          EXPECT_GT(kArcsec * plate.offset[k], 4.0) << k;
        } else {
          EXPECT_LT(kArcsec * plate.offset[k], 0.6) << k;
        }
      }
      EXPECT_GT(kArcsec * plate.scatter, 0.07);
      EXPECT_LT(kArcsec * plate.scatter, outliers == 0 ? 0.13 : 0.16);
    }
  }
}

// Too few standards to set 30 % aside and still solve: the plain fit of
// all of them, never trimmed; fewer than the unknowns: nothing. With the
// trimming but as many unknowns as standards to spare, the plate is no
// judge of the others.
TEST(RobustPlate, FewStandardsGiveThePlainFitOrNone) {
  const std::vector<Standard> eight = Projected(8, 0, 0.1, 5);
  const RobustPlate quadratic = FitRobustPlate(eight, 5);  // 6 unknowns, 5 kept of 8
  EXPECT_TRUE(quadratic.solved);
  EXPECT_FALSE(quadratic.trimmed);
  EXPECT_FALSE(quadratic.dependable);
  EXPECT_EQ(quadratic.coverage, 8);
  EXPECT_EQ(quadratic.taken, 8);
  const RobustPlate linear = FitRobustPlate(eight, 2);  // 3 unknowns, 5 kept of 8
  EXPECT_TRUE(linear.trimmed);
  EXPECT_EQ(linear.coverage, 5);
  const std::vector<Standard> twelve = Projected(12, 0, 0.1, 5);
  const RobustPlate cubicish = FitRobustPlate(twelve, 5);  // 6 unknowns, 8 kept of 12
  EXPECT_TRUE(cubicish.trimmed);
  EXPECT_FALSE(cubicish.dependable);
  const std::vector<Standard> three(eight.begin(), eight.begin() + 3);
  EXPECT_FALSE(FitRobustPlate(three, 5).solved);
  const RobustPlate exact = FitRobustPlate(three, 2);  // exactly determined
  EXPECT_TRUE(exact.solved);
  EXPECT_LT(exact.trimmedSum, 1e-30);
}

}  // namespace
