#include "stars/catalog_matching.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "synthetic_star_field.h"

namespace velmora::stars {
namespace {

using testing::kFieldCentre;
using testing::kFieldSize;
using testing::View;

constexpr double kDegrees = 180 / M_PI;

struct Loaded {
  std::vector<float> x, y;  // the found stars
  FrameStarList frame;
};

// The field's list loaded into the matcher as a catalogue list is (its
// predicted places as read, the camera at the frame's centre) and its found
// stars as the frame's.
Loaded Load(StarMatcher& matcher, const testing::SyntheticField& field) {
  const int n = std::min<int>(field.listed.size(), kMaxCatalogStars);
  for (int k = 0; k < n; ++k) {
    matcher.sourceX[k] = static_cast<float>(field.listed[k].x);
    matcher.sourceY[k] = static_cast<float>(field.listed[k].y);
    matcher.magnitude[k] = field.listedRank[k];
  }
  matcher.catalogStarCount = n;
  matcher.cameraX = kFieldCentre.x;
  matcher.cameraY = kFieldCentre.y;
  matcher.ResetWorkingPositions();
  Loaded loaded;
  for (const PlanePoint& p : field.found) {
    loaded.x.push_back(static_cast<float>(p.x));
    loaded.y.push_back(static_cast<float>(p.y));
  }
  loaded.frame.x = loaded.x.data();
  loaded.frame.y = loaded.y.data();
  loaded.frame.count = static_cast<int>(loaded.x.size());
  loaded.frame.width = loaded.frame.height = static_cast<int>(kFieldSize);
  return loaded;
}

// How far, at most, the accepted solution puts a listed star inside the
// frame from where the view shows it.
double WorstError(StarMatcher& matcher, const testing::SyntheticField& field, const View& view,
                  double positionAngle) {
  matcher.ResetWorkingPositions();
  matcher.TransformWorkingPositions(0, 0, 0, positionAngle);
  matcher.TransformWorkingPositions(matcher.shiftX, matcher.shiftY, matcher.scaleError,
                                    matcher.rotation);
  double worst = 0;
  for (int k = 0; k < matcher.catalogStarCount; ++k) {
    const PlanePoint at = view.Apply(field.listed[k]);
    if (at.x < 0 || at.y < 0 || at.x >= kFieldSize || at.y >= kFieldSize) continue;
    worst = std::max(worst, std::hypot(matcher.workX[k] - at.x, matcher.workY[k] - at.y));
  }
  return worst;
}

// Every frame inside the tolerances is matched right; every frame beyond
// them is refused, and a frame that fits the list beyond a tolerance (even
// far beyond it: a quarter turn, 300 pixels off) is refused with every
// tolerance it passes and by how much, at the default and at wide
// tolerances. A list that fits only mirrored or flipped is refused as such,
// without a tolerance to widen; an unrelated list without any claim.
TEST(MatchCatalogue, RightInsideTheTolerancesRefusedBeyondThemWithTheReason) {
  struct Case {
    const char* name;
    MatchSettings tolerances;
    View view;
    bool unrelated;
    // The tolerances the refusal names (none when accepted, or when nothing
    // fits the list).
    std::vector<BeyondTolerance> beyond;
    bool accepted;
    double value;  // of the first tolerance passed
    Reflection reflection = Reflection::None;
  };
  const MatchSettings standard{200, 0.02, 2.0, 3}, wide{400, 0.05, 10.0, 3};
  const std::vector<BeyondTolerance> kNone;
  using B = BeyondTolerance;
  const Case cases[] = {
      {"inside", standard, {40, -30, 1.5, 1.015}, false, kNone, true, 0},
      {"near the shift's edge", standard, {190, 10, 0.3, 1.0}, false, kNone, true, 0},
      {"turned by half a turn", standard, {20, 10, 180.5, 1.0}, false, kNone, true, 0},
      {"turned 3.5 degrees", standard, {20, 10, 3.5, 1.0}, false, {B::Turn}, false, 3.5},
      {"scaled 4 %", standard, {20, 10, 0.2, 1 / 1.04}, false, {B::Scale}, false, 0.04},
      {"pointed 300 pixels off", standard, {300, 10, 0.2, 1.0}, false, {B::Shift}, false, 300},
      {"turned a quarter", standard, {20, 10, 90, 1.0}, false, {B::Turn}, false, 90},
      {"mirrored", standard, {20, 10, 0.5, 1.0, true}, false, kNone, false, 0, Reflection::Columns},
      {"flipped", standard, {20, 10, 180.5, 1.0, true}, false, kNone, false, 0, Reflection::Rows},
      {"wide: mirrored and turned 8 degrees",
       wide,
       {20, 10, 8, 1.0, true},
       false,
       kNone,
       false,
       0,
       Reflection::Columns},
      {"unrelated", standard, {}, true, kNone, false, 0},
      {"wide: turned 9 degrees, scaled 4 %, 350 pixels off",
       wide,
       {350, 20, 9, 1 / 1.04},
       false,
       kNone,
       true,
       0},
      {"wide: turned 12 degrees", wide, {20, 10, 12, 1.0}, false, {B::Turn}, false, 12},
      {"wide: pointed 600 pixels off", wide, {600, 10, 0.2, 1.0}, false, {B::Shift}, false, 600},
      {"turned 3.5 degrees, scaled 4 % and pointed 300 pixels off",
       standard,
       {300, 10, 3.5, 1 / 1.04},
       false,
       {B::Turn, B::Scale, B::Shift},
       false,
       3.5},
      {"wide: turned 12 degrees and scaled 7 %",
       wide,
       {20, 10, 12, 1 / 1.07},
       false,
       {B::Turn, B::Scale},
       false,
       12},
  };
  unsigned seed = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::SyntheticField field = testing::MakeField(c.view, seed++, 2500, 0, c.unrelated);
    StarMatcher matcher([&c] { return c.tolerances; });
    const Loaded loaded = Load(matcher, field);
    double positionAngle = 0;
    uint8_t turned = 0;
    const CatalogMatch match = MatchCatalogue(matcher, loaded.frame, positionAngle, turned, {});
    EXPECT_EQ(match.accepted, c.accepted) << match.refusal.text;
    EXPECT_FALSE(match.stopped);
    if (match.accepted) {
      EXPECT_GT(match.kept, AcceptanceThreshold(loaded.frame.count));
      EXPECT_TRUE(match.refusal.text.empty());
      EXPECT_LT(WorstError(matcher, field, c.view, positionAngle), 0.5);
      continue;
    }
    EXPECT_EQ(match.refusal.text.find("inf"), std::string::npos) << match.refusal.text;
    EXPECT_EQ(match.refusal.reflection, c.reflection) << match.refusal.text;
    std::vector<BeyondTolerance> passed;
    for (const PassedTolerance& p : match.refusal.passed) passed.push_back(p.tolerance);
    EXPECT_EQ(passed, c.beyond) << match.refusal.text;
    if (passed.empty()) continue;
    // The shift is given on the axis that passes it; the turn and scale as
    // the view has them.
    EXPECT_NEAR(match.refusal.passed.front().value, c.value,
                c.beyond.front() == B::Shift ? 2 : 0.02 * c.value)
        << match.refusal.text;
  }
}

// A stop asked for ends the matching at once, in the voting and in the
// solutions, and leaves the list as it was.
TEST(MatchCatalogue, StopsWhenAsked) {
  const testing::SyntheticField field = testing::MakeField({}, 3, 3000, 0, true);
  for (int allowed : {0, 50, 400}) {
    SCOPED_TRACE(allowed);
    StarMatcher matcher;
    const Loaded loaded = Load(matcher, field);
    int asked = 0, askedAfterStop = 0;
    CatalogMatchOptions options;
    options.stop = [&] {
      if (asked > allowed) ++askedAfterStop;
      return ++asked > allowed;
    };
    double positionAngle = 0;
    uint8_t turned = 0;
    const CatalogMatch match =
        MatchCatalogue(matcher, loaded.frame, positionAngle, turned, options);
    EXPECT_TRUE(match.stopped);
    EXPECT_EQ(match.hits, -1);
    EXPECT_EQ(askedAfterStop, 0);
    EXPECT_EQ(turned, 0);
    EXPECT_EQ(positionAngle, 0);
  }
  // In the solution itself.
  StarMatcher matcher;
  const Loaded loaded = Load(matcher, field);
  matcher.BuildPairs(matcher.catalogStarCount, kNoMagnitudeLimit);
  matcher.SetFrame(loaded.frame.x, loaded.frame.y, loaded.frame.count, kFieldSize, kFieldSize);
  matcher.AddReferenceStars(loaded.frame.x, loaded.frame.y, 200, 100);
  bool asked = false;
  matcher.SetStopCheck([&asked] { return asked = true; });
  EXPECT_EQ(matcher.SolveFromVotes(), 0);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(matcher.Stopped());
}

TEST(MatchCatalogue, AcceptanceThreshold) {
  EXPECT_EQ(AcceptanceThreshold(19), 3);
  EXPECT_EQ(AcceptanceThreshold(20), 5);
  EXPECT_EQ(AcceptanceThreshold(50), 5);
  EXPECT_EQ(AcceptanceThreshold(51), 15);
}

}  // namespace
}  // namespace velmora::stars
