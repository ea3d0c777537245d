#include "stars/star_matcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace velmora::stars {
namespace {

constexpr double kRadToDeg = 57.2957795130823;

std::unique_ptr<StarMatcher> MatcherWith(MatchSettings settings) {
  return std::make_unique<StarMatcher>([settings] { return settings; });
}

void SetStars(StarMatcher& m, const std::vector<std::pair<float, float>>& stars,
              float magnitude = 15) {
  for (size_t k = 0; k < stars.size(); ++k) {
    m.workX[k] = m.sourceX[k] = stars[k].first;
    m.workY[k] = m.sourceY[k] = stars[k].second;
    m.magnitude[k] = magnitude;
  }
  m.catalogStarCount = static_cast<int>(stars.size());
}

// Votes the pair (a, b) of a star list as a reference pair.
int VotePair(StarMatcher& m, double x1, double y1, double x2, double y2) {
  const double dx = x1 - x2;
  double dy = y1 - y2;
  const double length = std::sqrt(dx * dx + dy * dy);
  if (dy == 0) dy = 0.0001;
  return m.VoteReferencePair(length, std::atan(dx / dy), x1, y1, x2, y2);
}

TEST(StarMatcher, ConstructionDefaults) {
  StarMatcher m;
  EXPECT_EQ(m.maxShift, 200);
  EXPECT_DOUBLE_EQ(m.scaleTolerance, 0.02);
  EXPECT_DOUBLE_EQ(m.maxTilt, 2.0);
  EXPECT_EQ(m.cameraX, 0);
  EXPECT_EQ(m.cameraY, 0);
  EXPECT_EQ(m.catalogStarCount, 0);
  EXPECT_EQ(m.pairArraysAllocated, 0);
  ASSERT_EQ(m.enabled.size(), size_t(kMaxCatalogStars));
  for (uint8_t flag : m.enabled) ASSERT_EQ(flag, 1);
  EXPECT_EQ(m.voteGrid.size(), size_t(kVoteGridSize) * kVoteGridSize);
}

TEST(StarMatcher, MaximumShiftIsClampedToTheGrid) {
  auto m = MatcherWith({5000, 0.02, 2.0, 3});
  EXPECT_EQ(m->maxShift, kMaxShiftLimit);
  // Listed pair around (100, 100); reference pairs shifted by 999.5 and 1500.
  SetStars(*m, {{40, 100}, {160, 100}});
  m->BuildPairs(2, kNoMagnitudeLimit);
  EXPECT_EQ(VotePair(*m, 1039.5, 100, 1159.5, 100), 1);
  EXPECT_EQ(m->VoteCell(1999, 1000), 1);
  EXPECT_EQ(VotePair(*m, 1540, 100, 1660, 100), 0);
  EXPECT_EQ(m->SolveFromVotes(), 0);
  EXPECT_EQ(m->shiftX, 998);  // the first window holding cell 1999
}

TEST(BuildPairs, PairsLongerThan50PixelsOnly) {
  struct Case {
    float distance;
    int pairs;
  };
  for (Case c : {Case{50.0f, 0}, Case{50.01f, 1}}) {
    StarMatcher m;
    SetStars(m, {{100, 100}, {100 + c.distance, 100}});
    m.BuildPairs(2, kNoMagnitudeLimit);
    EXPECT_EQ(m.ListedPairCount(), c.pairs) << c.distance;
    EXPECT_EQ(m.pairArraysAllocated, 1);
  }
}

TEST(BuildPairs, MagnitudeLimit) {
  StarMatcher m;
  SetStars(m, {{0, 0}, {100, 0}, {0, 100}});
  m.magnitude[2] = 18.6f;
  m.BuildPairs(3, 18.5f);
  EXPECT_EQ(m.ListedPairCount(), 1);
  m.magnitude[1] = 150;  // 99 means no limit at all
  m.BuildPairs(3, kNoMagnitudeLimit);
  EXPECT_EQ(m.ListedPairCount(), 3);
  m.BuildPairs(1, kNoMagnitudeLimit);
  EXPECT_EQ(m.ListedPairCount(), 0);
}

TEST(VoteReferencePair, HitsComeInListedPairOrder) {
  // Wide tolerances: one reference pair hits all three listed pairs, stored
  // in the order (0,1), (0,2), (1,2).
  auto m = MatcherWith({1000, 10.0, 400.0, 3});
  SetStars(*m, {{100, 100}, {300, 120}, {180, 400}});
  m->BuildPairs(3, kNoMagnitudeLimit);
  EXPECT_EQ(VotePair(*m, 500, 500, 600, 600), 3);
  const double mx = 550, my = 550;
  EXPECT_NEAR(m->hitShiftX[0], mx - 200, 1e-4);
  EXPECT_NEAR(m->hitShiftY[0], my - 110, 1e-4);
  EXPECT_NEAR(m->hitShiftX[1], mx - 140, 1e-4);
  EXPECT_NEAR(m->hitShiftY[1], my - 250, 1e-4);
  EXPECT_NEAR(m->hitShiftX[2], mx - 240, 1e-4);
  EXPECT_NEAR(m->hitShiftY[2], my - 260, 1e-4);
  EXPECT_EQ(m->pairCount, 3);
  EXPECT_NEAR(m->lastShiftX, mx - 240, 1e-4);  // the last listed pair compared
}

TEST(VoteReferencePair, ShiftedPairVotesIntoItsCell) {
  StarMatcher m;
  SetStars(m, {{200, 300}, {420, 510}});
  m.BuildPairs(2, kNoMagnitudeLimit);
  EXPECT_EQ(VotePair(m, 210.7, 296.8, 430.7, 506.8), 1);
  EXPECT_EQ(m.VoteCell(1010, 997), 1);
  EXPECT_NEAR(m.hitShiftX[0], 10.7, 1e-4);
  EXPECT_NEAR(m.hitShiftY[0], -3.2, 1e-4);
  EXPECT_NEAR(m.hitScaleRatio[0], 1, 1e-6);
}

TEST(VoteReferencePair, NothingOnceTheHitsAreFull) {
  StarMatcher m;
  SetStars(m, {{200, 300}, {420, 510}});
  m.BuildPairs(2, kNoMagnitudeLimit);
  m.hitCount = kMaxHits;
  EXPECT_EQ(VotePair(m, 200, 300, 420, 510), 0);
  EXPECT_EQ(m.hitCount, kMaxHits);
}

TEST(VoteReferencePair, StopsInsideAPairWhenTheHitsFillUp) {
  auto m = MatcherWith({1000, 10.0, 400.0, 3});
  SetStars(*m, {{100, 100}, {300, 120}, {180, 400}});
  m->BuildPairs(3, kNoMagnitudeLimit);
  m->hitCount = kMaxHits - 2;
  m->pairCount = 77;
  EXPECT_EQ(VotePair(*m, 500, 500, 600, 600), 2);  // the first two listed pairs
  EXPECT_EQ(m->hitCount, kMaxHits);
  EXPECT_EQ(m->pairCount, 77);
  EXPECT_NEAR(m->lastShiftX, 550 - 140, 1e-4);  // the pair that filled the table
  EXPECT_EQ(VotePair(*m, 500, 500, 600, 600), 0);
}

// The vote as a scan over the whole list, to compare the indexed one with.
struct ScanHit {
  double ratio, angle, sx, sy;
};
std::vector<ScanHit> ScanVote(const std::vector<float>& x, const std::vector<float>& y, int n,
                              double length, double angle, double x1, double y1, double x2,
                              double y2, const MatchSettings& s) {
  std::vector<ScanHit> hits;
  const double mx = x1 + (x2 - x1) / 2, my = y1 + (y2 - y1) / 2;
  for (int k = 0; k < n; ++k) {
    for (int l = k + 1; l < n; ++l) {
      float dx = x[k] - x[l], dy = y[k] - y[l];
      if (!(dx * dx + dy * dy > 2500)) continue;
      const float len = std::sqrt(dx * dx + dy * dy);
      if (dy == 0) dy = 0.0001f;
      const float ang = static_cast<float>(std::atan(dx / dy));
      const float midX = x[k] - dx / 2, midY = y[k] - dy / 2;
      const double sx = mx - midX, sy = my - midY;
      const double ratio = len / length;
      const double d = (ang - angle) * kRadToDeg;
      if (std::fabs(sx) < s.maxShift && std::fabs(sy) < s.maxShift &&
          std::fabs(1 - ratio) < s.scaleTolerance && std::fabs(d) < s.maxTilt) {
        hits.push_back({ratio, d, sx, sy});
      }
    }
  }
  return hits;
}

TEST(VoteReferencePair, SameHitsAsAScanOfTheWholeList) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> coordinate(-300, 2300);
  const MatchSettings settings{150, 0.03, 3.0, 3};
  auto m = MatcherWith(settings);
  const int n = 400;
  std::vector<float> x(n), y(n);
  for (int k = 0; k < n; ++k) {
    x[k] = m->workX[k] = coordinate(random);
    y[k] = m->workY[k] = coordinate(random);
  }
  m->BuildPairs(n, kNoMagnitudeLimit);
  for (int trial = 0; trial < 300; ++trial) {
    const double x1 = coordinate(random), y1 = coordinate(random);
    const double x2 = coordinate(random), y2 = coordinate(random);
    double dx = x1 - x2, dy = y1 - y2;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (dy == 0) dy = 0.0001;
    const double angle = std::atan(dx / dy);
    const int before = m->hitCount;
    const int added = m->VoteReferencePair(length, angle, x1, y1, x2, y2);
    const std::vector<ScanHit> expected =
        ScanVote(x, y, n, length, angle, x1, y1, x2, y2, settings);
    ASSERT_EQ(added, static_cast<int>(expected.size())) << "trial " << trial;
    for (int h = 0; h < added; ++h) {
      ASSERT_EQ(m->hitShiftX[before + h], expected[h].sx);
      ASSERT_EQ(m->hitShiftY[before + h], expected[h].sy);
      ASSERT_EQ(m->hitScaleRatio[before + h], expected[h].ratio);
      ASSERT_EQ(m->hitAngleDiff[before + h], expected[h].angle);
    }
  }
  EXPECT_GT(m->hitCount, 100);  // the trials did produce hits
}

// Stores hits directly, as votes would.
void AddHit(StarMatcher& m, double sx, double sy, double ratio = 1, double angle = 0) {
  const int h = m.hitCount++;
  m.hitShiftX[h] = sx;
  m.hitShiftY[h] = sy;
  m.hitScaleRatio[h] = ratio;
  m.hitAngleDiff[h] = angle;
  ++m.VoteCell(static_cast<int>(std::trunc(sx)) + 1000, static_cast<int>(std::trunc(sy)) + 1000);
}

TEST(SolveFromVotes, KeepRuleAroundTheWinningWindow) {
  StarMatcher m;
  // Votes in cells 999 to 1001 on both axes: the window centred on shift
  // (0, 0) is the only one holding them all.
  for (int k = 0; k < 4; ++k) AddHit(m, 0.2, -0.4);
  AddHit(m, -1.5, -1.5);
  AddHit(m, 1.5, 1.5);
  AddHit(m, 3.0, -3.0);  // kept: within 3 pixels on both axes
  AddHit(m, 3.5, 0.0);   // not kept
  EXPECT_EQ(m.SolveFromVotes(), 7);
  EXPECT_EQ(m.shiftX, 0);
  EXPECT_EQ(m.shiftY, 0);
}

TEST(SolveFromVotes, SixKeptHitsSolveFiveDoNot) {
  for (int hits : {5, 6}) {
    StarMatcher m;
    for (int k = 0; k < hits; ++k) AddHit(m, 41.5, -17.2, 1.01, 0.3);
    EXPECT_EQ(m.SolveFromVotes(), hits == 6 ? 6 : 0);
    // All votes in one cell: the first window holding it is centred one
    // cell before it on both axes.
    EXPECT_EQ(m.shiftX, 40);
    EXPECT_EQ(m.shiftY, -18);
    EXPECT_NEAR(m.scaleError, hits == 6 ? 0.01 : 0, 1e-12);
  }
}

TEST(SolveFromVotes, ScaleAndRotationFromTheValuesNearestTheMean) {
  StarMatcher m;
  const double ratios[] = {1.01, 1.01, 1.02, 1.02, 1.03, 1.03};
  const double angles[] = {0.5, 0.5, 0.6, 0.6, 0.7, 0.7};
  for (int k = 0; k < 6; ++k) AddHit(m, 5, 5, ratios[k], angles[k]);
  EXPECT_EQ(m.SolveFromVotes(), 6);
  EXPECT_NEAR(m.scaleError, 0.02, 1e-12);
  EXPECT_NEAR(m.rotation, -0.6, 1e-12);
}

TEST(SolveFromVotes, FirstOfEqualWindowsAndEmptyGrid) {
  StarMatcher empty;
  EXPECT_EQ(empty.SolveFromVotes(), 0);
  EXPECT_EQ(empty.shiftX, 0);
  StarMatcher m;
  for (int k = 0; k < 6; ++k) AddHit(m, -50, 20);
  for (int k = 0; k < 6; ++k) AddHit(m, 60, -20);
  EXPECT_EQ(m.SolveFromVotes(), 6);
  EXPECT_EQ(m.shiftX, -51);  // the first window holding the cell (-50, 20)
  EXPECT_EQ(m.shiftY, 19);
}

TEST(TransformWorkingPositions, QuarterTurnAboutTheCamera) {
  StarMatcher m;
  SetStars(m, {{110, 100}});
  m.cameraX = m.cameraY = 100;
  m.TransformWorkingPositions(0, 0, 0, 90);
  EXPECT_NEAR(m.workX[0], 100, 1e-4);
  EXPECT_NEAR(m.workY[0], 90, 1e-4);
  m.ResetWorkingPositions();
  EXPECT_EQ(m.workX[0], 110);
}

TEST(VoteStarPairs, SkipsShortPairsAndStopsOnCancel) {
  StarMatcher m;
  SetStars(m, {{0, 0}, {300, 0}, {0, 300}, {40, 40}});
  m.BuildPairs(4, kNoMagnitudeLimit);
  const float x[] = {0, 300, 0, 40};
  const float y[] = {0, 0, 300, 40};
  StarPairVoting voting;
  voting.minLength = 100;
  int steps = 0;
  voting.step = [&] { ++steps; };
  const int hits = VoteStarPairs(m, x, y, 4, voting);
  EXPECT_GE(hits, 3);  // every long pair finds itself
  EXPECT_EQ(steps, 3);

  int asked = 0;
  voting.cancel = [&] { return ++asked == 2; };
  EXPECT_EQ(VoteStarPairs(m, x, y, 4, voting), -1);
  EXPECT_EQ(asked, 2);
}

// A synthetic field: the image shows the catalogue shifted by (+37.6, -82.3)
// and turned by 0.02 degree about the camera, 30 % of the stars missing.
// The alignment-style round (found stars voted against the catalogue pairs)
// recovers the shift to the pixel and the rotation.
TEST(StarMatcher, MatchesASyntheticFieldWithAKnownSolution) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> coordinate(0, 2000);
  std::uniform_real_distribution<float> unit(0, 1);
  StarMatcher m;
  const int catalogue = 300;
  std::vector<float> foundX, foundY;
  const double turn = 0.02 / kRadToDeg, c = std::cos(turn), s = std::sin(turn);
  for (int k = 0; k < catalogue; ++k) {
    m.sourceX[k] = coordinate(random);
    m.sourceY[k] = coordinate(random);
    m.magnitude[k] = 12 + 8 * unit(random);
    if (unit(random) < 0.3 || foundX.size() >= 40) continue;
    const double u = m.sourceX[k] - 1000, v = m.sourceY[k] - 1000;
    foundX.push_back(static_cast<float>(c * u - s * v + 1000 + 37.6));
    foundY.push_back(static_cast<float>(s * u + c * v + 1000 - 82.3));
  }
  m.catalogStarCount = catalogue;
  m.cameraX = m.cameraY = 1000;
  m.ResetWorkingPositions();
  m.LoadTolerances();
  m.BuildPairs(catalogue, kNoMagnitudeLimit);
  StarPairVoting voting;
  voting.minLength = 100;
  ASSERT_GT(VoteStarPairs(m, foundX.data(), foundY.data(), static_cast<int>(foundX.size()), voting),
            0);
  ASSERT_GT(m.SolveFromVotes(), 15);
  EXPECT_NEAR(m.shiftX, 37.6, 1.7);
  EXPECT_NEAR(m.shiftY, -82.3, 1.7);
  EXPECT_NEAR(m.rotation, -0.02, 0.03);
  EXPECT_NEAR(m.scaleError, 0, 0.002);
}

}  // namespace
}  // namespace velmora::stars
