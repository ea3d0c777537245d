#include "stars/star_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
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

// Every BuildPairs starts from an empty grid: the votes of the pass before
// are gone, also from a grid swapped in from outside or voted into past the
// cells it notes.
TEST(StarMatcher, BuildPairsEmptiesTheGridOfEveryEarlierVote) {
  auto empty = [](StarMatcher& m) {
    return std::all_of(m.voteGrid.begin(), m.voteGrid.end(), [](VoteCount v) { return v == 0; });
  };
  StarMatcher m;
  SetStars(m, {{40, 100}, {160, 100}});
  m.BuildPairs(2, kNoMagnitudeLimit);
  ASSERT_TRUE(empty(m));
  EXPECT_EQ(VotePair(m, 45, 105, 165, 105), 1);
  ++m.VoteCell(3, 7);
  m.BuildPairs(2, kNoMagnitudeLimit);
  EXPECT_TRUE(empty(m));

  velmora::common::LargeBuffer<VoteCount> other(m.voteGrid.size(), 5);
  m.voteGrid.swap(other);
  m.BuildPairs(2, kNoMagnitudeLimit);
  EXPECT_TRUE(empty(m));

  for (int k = 0; k < 5 * kMaxHits; ++k) ++m.VoteCell(k % kVoteGridSize, k / kVoteGridSize);
  m.BuildPairs(2, kNoMagnitudeLimit);
  EXPECT_TRUE(empty(m));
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
  // Two stars are no pattern: no solution, and the solution members are 0.
  EXPECT_EQ(m->SolveFromVotes(), 0);
  EXPECT_EQ(m->shiftX, 0);
  EXPECT_FALSE(m->LastSolution().has_value());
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

// Every BuildPairs starts from an empty grid: the cells its own votes
// touched, the cells written from outside and a grid swapped in with old
// votes (as a run hands its buffers from frame to frame) are all cleared.
TEST(VoteReferencePair, EveryBuildOfThePairsStartsFromAnEmptyGrid) {
  StarMatcher m;
  SetStars(m, {{200, 300}, {420, 510}});
  m.BuildPairs(2, kNoMagnitudeLimit);
  EXPECT_EQ(VotePair(m, 210.7, 296.8, 430.7, 506.8), 1);
  m.BuildPairs(2, kNoMagnitudeLimit);
  EXPECT_EQ(m.VoteCell(1010, 997), 0);
  ++m.VoteCell(5, 6);
  m.BuildPairs(2, kNoMagnitudeLimit);
  EXPECT_EQ(m.VoteCell(5, 6), 0);

  velmora::common::LargeBuffer<VoteCount> used(m.voteGrid.size(), 7);
  m.voteGrid.swap(used);
  m.BuildPairs(2, kNoMagnitudeLimit);
  EXPECT_EQ(std::count(m.voteGrid.begin(), m.voteGrid.end(), 0),
            static_cast<long>(m.voteGrid.size()));
  EXPECT_EQ(VotePair(m, 210.7, 296.8, 430.7, 506.8), 1);
  EXPECT_EQ(m.VoteCell(1010, 997), 1);
}

// A cell counts up to its type's top and stays there: more votes than the
// hits a grid can take between two clears never wrap it round to few.
TEST(VoteReferencePair, AFullCellStaysFull) {
  StarMatcher m;
  SetStars(m, {{200, 300}, {420, 510}});
  m.BuildPairs(2, kNoMagnitudeLimit);
  const VoteCount top = std::numeric_limits<VoteCount>::max();
  m.VoteCell(1010, 997) = top - 1;
  EXPECT_EQ(VotePair(m, 210.7, 296.8, 430.7, 506.8), 1);
  EXPECT_EQ(m.VoteCell(1010, 997), top);
  m.hitCount = 0;
  EXPECT_EQ(VotePair(m, 210.7, 296.8, 430.7, 506.8), 1);
  EXPECT_EQ(m.VoteCell(1010, 997), top);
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
  // Narrow and wide tilts (the partner of a star is looked for along an arc,
  // or all round it), small and large shifts.
  for (const MatchSettings settings :
       {MatchSettings{150, 0.03, 3.0, 3}, MatchSettings{400, 0.05, 359.0, 3},
        MatchSettings{1000, 0.02, 60.0, 3}, MatchSettings{30, 0.01, 0.5, 3}}) {
    SCOPED_TRACE(settings.maxTilt);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-300, 2300);
    auto m = MatcherWith(settings);
    const int n = 400;
    std::vector<float> x(n), y(n);
    for (int k = 0; k < n; ++k) {
      x[k] = m->workX[k] = coordinate(random);
      y[k] = m->workY[k] = coordinate(random);
    }
    m->BuildPairs(n, kNoMagnitudeLimit);
    for (int trial = 0; trial < 300 && m->hitCount < kMaxHits - 2000; ++trial) {
      // Half the reference pairs are listed pairs moved a little, so that
      // narrow tolerances see hits too.
      double x1 = coordinate(random), y1 = coordinate(random);
      double x2 = coordinate(random), y2 = coordinate(random);
      if (trial % 2) {
        const int k = trial % n, l = (trial * 7 + 3) % n;
        x1 = x[k] + 5, y1 = y[k] - 3, x2 = x[l] + 5.2, y2 = y[l] - 2.9;
      }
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
    int listed = 0;
    for (int k = 0; k < n; ++k) {
      for (int l = k + 1; l < n; ++l) {
        const float dx = x[k] - x[l], dy = y[k] - y[l];
        listed += dx * dx + dy * dy > 2500;
      }
    }
    EXPECT_EQ(m->ListedPairCount(), listed);
  }
}

// A catalogue of `count` stars over a 2000-pixel frame and the image's 40
// brightest found stars: the catalogue turned by `turn` degrees about the
// camera (1000, 1000), scaled, shifted, 30 % of the stars missing.
struct Field {
  std::vector<float> foundX, foundY;
};
Field LoadField(StarMatcher& m, unsigned seed, double shiftX, double shiftY, double turn = 0,
                double scale = 1, int count = 300) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> coordinate(0, 2000);
  std::uniform_real_distribution<float> unit(0, 1);
  Field field;
  const double t = turn / kRadToDeg, c = std::cos(t), s = std::sin(t);
  for (int k = 0; k < count; ++k) {
    m.sourceX[k] = coordinate(random);
    m.sourceY[k] = coordinate(random);
    m.magnitude[k] = 12 + 8 * unit(random) * static_cast<float>(k) / count;
    if (unit(random) < 0.3 || field.foundX.size() >= 40) continue;
    const double u = (m.sourceX[k] - 1000) * scale, v = (m.sourceY[k] - 1000) * scale;
    field.foundX.push_back(static_cast<float>(c * u - s * v + 1000 + shiftX));
    field.foundY.push_back(static_cast<float>(s * u + c * v + 1000 + shiftY));
  }
  m.catalogStarCount = count;
  m.cameraX = m.cameraY = 1000;
  m.ResetWorkingPositions();
  m.LoadTolerances();
  m.BuildPairs(count, kNoMagnitudeLimit);
  return field;
}

int VoteField(StarMatcher& m, const Field& field) {
  StarPairVoting voting;
  voting.minLength = 100;
  return VoteStarPairs(m, field.foundX.data(), field.foundY.data(),
                       static_cast<int>(field.foundX.size()), voting);
}

// The solution is the least-squares fit over the matched stars: an
// identical list gives no shift at all, a moved one its shift, to a small
// fraction of a pixel (no whole-pixel steps).
TEST(SolveFromVotes, SubPixelShiftWithoutWholePixelSteps) {
  struct Case {
    double shiftX, shiftY;
  };
  for (const Case& c : {Case{0, 0}, Case{7, -3}, Case{0.5, -0.5}, Case{-123.37, 88.61}}) {
    StarMatcher m;
    const Field field = LoadField(m, 21, c.shiftX, c.shiftY);
    ASSERT_GT(VoteField(m, field), 0);
    ASSERT_GT(m.SolveFromVotes(), 15) << c.shiftX;
    EXPECT_NEAR(m.shiftX, c.shiftX, 1e-3);
    EXPECT_NEAR(m.shiftY, c.shiftY, 1e-3);
    EXPECT_NEAR(m.rotation, 0, 1e-5);
    EXPECT_NEAR(m.scaleError, 0, 1e-6);
  }
}

// The count SolveFromVotes answers is the number of voted pairs the
// solution bears out; it is the same when asked again, and a record of hits
// alone (no stars behind them) is no solution.
TEST(SolveFromVotes, KeptPairsAreTheVotedPairsTheSolutionBearsOut) {
  StarMatcher m;
  std::vector<std::pair<float, float>> stars;
  for (int k = 0; k < 12; ++k)
    stars.emplace_back(100 + 150 * (k % 4) + 13 * k, 100 + 170 * (k / 4));
  SetStars(m, stars);
  m.cameraX = m.cameraY = 400;
  m.LoadTolerances();
  m.BuildPairs(12, kNoMagnitudeLimit);
  std::vector<float> x, y;
  for (const auto& [sx, sy] : stars) x.push_back(sx + 2.25f), y.push_back(sy - 1.5f);
  StarPairVoting voting;
  voting.minLength = 100;
  VoteStarPairs(m, x.data(), y.data(), 12, voting);
  int voted = 0;
  for (int a = 0; a < 12; ++a) {
    for (int c = a + 1; c < 12; ++c) voted += std::hypot(x[a] - x[c], y[a] - y[c]) > 100;
  }
  EXPECT_EQ(m.SolveFromVotes(), voted);
  EXPECT_EQ(m.SolveFromVotes(), voted);
  EXPECT_NEAR(m.shiftX, 2.25, 1e-4);
  EXPECT_NEAR(m.shiftY, -1.5, 1e-4);
  ASSERT_TRUE(m.LastSolution().has_value());
  EXPECT_EQ(m.LastSolution()->matches.size(), 12u);

  StarMatcher hitsOnly;
  for (int k = 0; k < 10; ++k) {
    const int h = hitsOnly.hitCount++;
    hitsOnly.hitShiftX[h] = 5, hitsOnly.hitShiftY[h] = 5, hitsOnly.hitScaleRatio[h] = 1;
    ++hitsOnly.VoteCell(1005, 1005);
  }
  EXPECT_EQ(hitsOnly.SolveFromVotes(), 0);
  EXPECT_EQ(hitsOnly.shiftX, 0);
}

// Found stars of another sky are refused, and so is the right field seen
// mirrored or turned beyond the tilt the settings allow; the same fields
// within the settings are solved.
TEST(SolveFromVotes, RefusesWhatIsNotThereOrBeyondTheTolerances) {
  {
    StarMatcher m;
    Field field = LoadField(m, 5, 10, 10);
    std::mt19937 random(77);
    std::uniform_real_distribution<float> coordinate(0, 2000);
    for (size_t k = 0; k < field.foundX.size(); ++k) {
      field.foundX[k] = coordinate(random);
      field.foundY[k] = coordinate(random);
    }
    VoteField(m, field);
    EXPECT_EQ(m.SolveFromVotes(), 0);
    EXPECT_EQ(m.shiftX, 0);
    EXPECT_EQ(m.rotation, 0);
  }
  {
    StarMatcher m;
    Field field = LoadField(m, 6, 0, 0);
    for (float& x : field.foundX) x = 2000 - x;
    VoteField(m, field);
    EXPECT_EQ(m.SolveFromVotes(), 0);
  }
  for (double tilt : {2.0, 10.0}) {
    auto m = MatcherWith({200, 0.02, tilt, 3});
    const Field field = LoadField(*m, 8, 20, -30, 5.0, 1.01);
    VoteField(*m, field);
    if (tilt < 5) {
      EXPECT_EQ(m->SolveFromVotes(), 0);
    } else {
      EXPECT_GT(m->SolveFromVotes(), 15);
      EXPECT_NEAR(m->rotation, -5.0, 1e-3);
      EXPECT_NEAR(m->scaleError, 1 - 1.01, 1e-5);
      EXPECT_NEAR(m->shiftX, 20, 0.01);
    }
  }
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
// recovers the shift and the rotation to what the positions hold.
TEST(StarMatcher, MatchesASyntheticFieldWithAKnownSolution) {
  StarMatcher m;
  const Field field = LoadField(m, 5, 37.6, -82.3, 0.02);
  ASSERT_GT(VoteField(m, field), 0);
  ASSERT_GT(m.SolveFromVotes(), 15);
  EXPECT_NEAR(m.shiftX, 37.6, 0.01);
  EXPECT_NEAR(m.shiftY, -82.3, 0.01);
  EXPECT_NEAR(m.rotation, -0.02, 1e-4);
  EXPECT_NEAR(m.scaleError, 0, 1e-5);
}

}  // namespace
}  // namespace velmora::stars
