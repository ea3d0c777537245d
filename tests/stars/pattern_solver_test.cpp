#include "stars/pattern_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "synthetic_star_field.h"

namespace velmora::stars {
namespace {

using testing::kFieldCentre;
using testing::kFieldSize;
using testing::View;

// The field as the solver takes it: the listed stars and the `found`
// brightest found stars.
PatternProblem Field(const View& view, unsigned seed, int listed = 2500, int found = 40,
                     bool unrelated = false) {
  const testing::SyntheticField field = testing::MakeField(view, seed, listed, found, unrelated);
  PatternProblem p;
  p.centre = kFieldCentre;
  p.listed = field.listed;
  p.listedRank = field.listedRank;
  p.reference = field.found;
  return p;
}

// The list without its stars brighter than `cut`, as a list cut at a bright
// magnitude limit is; the image still shows them.
void CutBrightStars(PatternProblem& p, float cut) {
  size_t kept = 0;
  for (size_t k = 0; k < p.listed.size(); ++k) {
    if (p.listedRank[k] < cut) continue;
    p.listed[kept] = p.listed[k];
    p.listedRank[kept] = p.listedRank[k];
    ++kept;
  }
  p.listed.resize(kept);
  p.listedRank.resize(kept);
}

double WorstError(const PatternSolution& s, const View& view) {
  return testing::WorstError(s.transform, view);
}

// Every view inside the tolerances is solved to a small fraction of a pixel
// across the whole frame; every view outside them is refused; nothing is
// ever accepted wrongly. The solution's terms are the matcher's: shift at
// the centre, scale error 1 - scale, rotation minus the turn.
TEST(PatternSolver, RightInsideTheTolerancesRefusedOutsideThem) {
  struct Case {
    View view;
    PatternTolerances tolerances;
    bool inside;
  };
  const PatternTolerances standard{200, 0.02, 2.0};
  const PatternTolerances anyTurn{200, 0.06, 359.0};
  const Case cases[] = {
      {{0, 0, 0, 1}, standard, true},
      {{40, 30, 0, 1}, standard, true},
      {{-150.6, 120.2, 0.3, 1.003}, standard, true},
      {{12.5, -7.25, -1.9, 0.99}, standard, true},
      {{0, 0, 3, 1}, standard, false},
      {{0, 0, 0, 1.05}, standard, false},
      {{250, 0, 0, 1}, standard, false},
      {{0, 0, 90, 1}, standard, false},
      {{0, 0, 0, 1, true}, standard, false},
      {{5, -5, 10, 1}, anyTurn, true},
      {{40, 30, 90, 1.01}, anyTurn, true},
      {{-60, 10, 180, 0.96}, anyTurn, true},
      {{0, 0, -135, 1}, anyTurn, true},
      {{0, 0, 30, 1, true}, anyTurn, false},
      {{0, 0, 1, 1.08}, anyTurn, false},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    for (int repeat = 0; repeat < 2; ++repeat) {
      SCOPED_TRACE(::testing::Message()
                   << "shift " << c.view.shiftX << "," << c.view.shiftY << " turn " << c.view.turn
                   << " scale " << c.view.scale << " mirrored " << c.view.mirrored << " tilt "
                   << c.tolerances.maxTiltDegrees << " seed " << seed);
      PatternProblem p = Field(c.view, seed++);
      p.tolerances = c.tolerances;
      const std::optional<PatternSolution> s = SolveStarPattern(p);
      if (!c.inside) {
        EXPECT_FALSE(s.has_value());
        continue;
      }
      ASSERT_TRUE(s.has_value());
      EXPECT_LT(WorstError(*s, c.view), 0.25);
      EXPECT_NEAR(s->shiftX, c.view.shiftX, 0.1);
      EXPECT_NEAR(s->shiftY, c.view.shiftY, 0.1);
      EXPECT_NEAR(std::remainder(s->rotationDegrees + c.view.turn, 360), 0, 0.01);
      EXPECT_NEAR(s->scaleError, 1 - c.view.scale, 1e-4);
      EXPECT_GE(static_cast<int>(s->matches.size()), 20);
      EXPECT_LE(s->log10FalseAlarm, kLog10AcceptedFalseAlarm);
    }
  }
}

// Near misses: a view just beyond one tolerance lays the stars near the
// turning point onto the list with a transform just inside it too; the
// solution beyond explains more of them, so the frame is refused, with the
// tolerance named. Just inside, the frame is solved.
TEST(PatternSolver, NearMissesAreRefusedAndSayWhichToleranceTheyPass) {
  struct Case {
    View view;
    const char* named;  // nullptr: inside, solved
  };
  const Case cases[] = {
      {{10, -5, 2.05, 1.001}, "turned by 2.05 degrees"},
      {{10, -5, -2.3, 1.001}, "turned by 2.30 degrees"},
      {{10, -5, 2.8, 0.999}, "turned by 2.80 degrees"},
      {{201, 20, 0.4, 1.001}, "shifted by 201 pixels"},
      {{-30, -215, -0.4, 1.001}, "shifted by 215 pixels"},
      {{10, 5, 0.4, 1.0215}, "scaled by 2.1"},
      {{10, 5, -0.4, 0.975}, "scaled by 2.5"},
      {{10, -5, 1.95, 1.001}, nullptr},
      {{-197, 20, 0.4, 1.001}, nullptr},
      {{10, 5, 0.4, 1.0185}, nullptr},
  };
  const PatternTolerances standard{200, 0.02, 2.0};
  unsigned seed = 300;
  for (const Case& c : cases) {
    for (int listed : {800, 4000}) {
      SCOPED_TRACE(::testing::Message()
                   << "shift " << c.view.shiftX << "," << c.view.shiftY << " turn " << c.view.turn
                   << " scale " << c.view.scale << " listed " << listed << " seed " << seed);
      PatternProblem p = Field(c.view, seed++, listed, 60);
      p.tolerances = standard;
      PatternRefusal refusal;
      const std::optional<PatternSolution> s = SolveStarPattern(p, &refusal);
      if (c.named) {
        EXPECT_FALSE(s.has_value());
        EXPECT_NE(refusal.text.find(c.named), std::string::npos) << refusal.text;
        continue;
      }
      ASSERT_TRUE(s.has_value()) << refusal.text;
      EXPECT_LT(WorstError(*s, c.view), 0.25);
      EXPECT_EQ(refusal.text, "");
    }
  }
}

// A list without the frame's brightest stars (cut at magnitude 13, so the
// image's 60 or so brightest stars are not in it) is solved from fainter
// windows of the found stars.
TEST(PatternSolver, ListWithoutTheBrightestStarsIsSolved) {
  const View view{35, -20, 0.7, 1.004};
  for (unsigned seed : {41u, 42u, 43u}) {
    SCOPED_TRACE(seed);
    PatternProblem p = Field(view, seed, 6000, 400);
    CutBrightStars(p, 13.0f);
    p.tolerances = {200, 0.02, 2.0};
    PatternRefusal refusal;
    const std::optional<PatternSolution> s = SolveStarPattern(p, &refusal);
    ASSERT_TRUE(s.has_value()) << refusal.text;
    EXPECT_LT(WorstError(*s, view), 0.25);
  }
}

// Star lists that have nothing to do with each other are refused, however
// wide the tolerances and however dense the list: the coincidences the best
// solution gathers are no more than chance gives.
TEST(PatternSolver, UnrelatedListsAreRefused) {
  for (const PatternTolerances& tolerances :
       {PatternTolerances{200, 0.02, 2.0}, PatternTolerances{1000, 0.1, 359.0}}) {
    for (unsigned seed = 100; seed < 106; ++seed) {
      for (int listed : {300, 6000}) {
        PatternProblem p = Field({}, seed, listed, 40, true);
        p.tolerances = tolerances;
        EXPECT_FALSE(SolveStarPattern(p).has_value())
            << "seed " << seed << " listed " << listed << " tilt " << tolerances.maxTiltDegrees;
      }
    }
  }
}

// A sparse field still solves when enough of its few stars match, and is
// refused when too few do.
TEST(PatternSolver, FewStars) {
  std::vector<PlanePoint> stars = {{200, 300},   {900, 150},   {1500, 700}, {400, 1400},
                                   {1700, 1600}, {1100, 1000}, {600, 800},  {1300, 1900}};
  const View view{8.4, -3.3, 0.4, 1.002};
  PatternProblem p;
  p.centre = kFieldCentre;
  p.listed = stars;
  for (const PlanePoint& s : stars) p.reference.push_back(view.Apply(s));
  std::optional<PatternSolution> s = SolveStarPattern(p);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->matches.size(), stars.size());
  EXPECT_LT(WorstError(*s, view), 0.01);
  // Four that match among others that do not: not enough to be sure.
  p.reference.resize(4);
  for (const PlanePoint& extra : {PlanePoint{50, 1900}, PlanePoint{1900, 60}, PlanePoint{777, 333}})
    p.reference.push_back(extra);
  EXPECT_FALSE(SolveStarPattern(p).has_value());
}

// A field whose stars repeat a pattern has several solutions that lay many
// stars on stars; the one that lays the most is taken.
TEST(PatternSolver, OfTwoStandingSolutionsTheBetterIsTaken) {
  PatternProblem p;
  p.centre = {150, 150};
  p.tolerances = {200, 0.02, 2.0};
  for (int s = 0; s < 24; ++s) {
    const PlanePoint star{40.0 + (s * 53) % 220, 40.0 + (s * 37) % 220};
    p.listed.push_back(star);
    p.reference.push_back({star.x - 7, star.y + 3});
  }
  const std::optional<PatternSolution> s = SolveStarPattern(p);
  ASSERT_TRUE(s.has_value());
  EXPECT_NEAR(s->shiftX, -7, 1e-6);
  EXPECT_NEAR(s->shiftY, 3, 1e-6);
  EXPECT_EQ(s->matches.size(), 24u);
}

}  // namespace
}  // namespace velmora::stars
