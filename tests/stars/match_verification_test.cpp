#include "stars/match_verification.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "synthetic_star_field.h"

namespace velmora::stars {
namespace {

using testing::kFieldCentre;
using testing::kFieldSize;
using testing::View;

// The similarity a view without mirror or distortion is.
Similarity AsSimilarity(const View& v) {
  const double t = v.turn * M_PI / 180;
  Similarity s;
  s.a = v.scale * std::cos(t);
  s.b = v.scale * std::sin(t);
  s.tx = kFieldCentre.x + v.shiftX - (s.a * kFieldCentre.x - s.b * kFieldCentre.y);
  s.ty = kFieldCentre.y + v.shiftY - (s.b * kFieldCentre.x + s.a * kFieldCentre.y);
  return s;
}

VerificationFrame Frame(const testing::SyntheticField& field) {
  VerificationFrame frame;
  frame.listed = field.listed;
  frame.found = field.found;
  frame.width = frame.height = kFieldSize;
  return frame;
}

// A solution is borne out only when it is right over the whole frame: a
// candidate that is right near its turning point only (a frame turned or
// scaled a little more, the wrong solutions the matcher once accepted) is
// either refitted to the frame's true transform or refused; an unrelated or
// mirrored list, or too few matches among chance stars, are refused.
TEST(VerifyMatch, BorneOutOnlyWhenRightOverTheWholeFrame) {
  struct Case {
    const char* name;
    View truth;      // how the frame shows the list
    View candidate;  // the solution proposed
    int listed;
    bool unrelated;
    bool borneOut;
  };
  const View right{30, -20, 0.8, 1.004};
  const Case cases[] = {
      {"right, dense list", right, right, 6000, false, true},
      {"right, sparse list", right, right, 300, false, true},
      {"right with 4 pixels of distortion in the corners",
       {30, -20, 0.8, 1.004, false, 4},
       right,
       3000,
       false,
       true},
      {"nearly right: refitted to the truth", right, {31, -21, 0.7, 1.002}, 3000, false, true},
      {"turned 3.5 degrees, proposed at 2: refitted to the truth",
       {10, 5, 3.5, 1.001},
       {10, 5, 2.0, 1.001},
       3000,
       false,
       true},
      {"scaled 3.5 %, proposed at 2 %", {10, 5, 0.2, 1.035}, {10, 5, 0.2, 1.02}, 3000, false, true},
      {"the signature of a wrong solution (5 of 351 stars on catalogue stars): refitted",
       {30, 20, -0.3, 1 / (1 - 0.0309)},
       {44.3, 34.4, -1.162, 1 / (1 - 0.0077)},
       1500,
       false,
       true},
      {"shifted 40 pixels off", right, {70, -20, 0.8, 1.004}, 3000, false, false},
      {"unrelated list", {}, {}, 3000, true, false},
      {"unrelated dense list", {}, {}, 15000, true, false},
      {"mirrored", {10, 5, 0.4, 1.0, true}, {10, 5, 0.4, 1.0}, 3000, false, false},
  };
  unsigned seed = 900;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::SyntheticField field =
        testing::MakeField(c.truth, seed++, c.listed, 0, c.unrelated);
    const MatchVerdict verdict = VerifyMatch(Frame(field), AsSimilarity(c.candidate), 10);
    EXPECT_EQ(verdict.borneOut, c.borneOut) << VerdictCountText(verdict);
    if (verdict.borneOut) {
      // What is borne out is the frame's true transform.
      EXPECT_LT(testing::WorstError(verdict.transform, c.truth), 0.6 + c.truth.distortion);
      EXPECT_GT(verdict.matched, verdict.eligible / 2);
    } else {
      EXPECT_LT(verdict.matched, 3 * verdict.expected + 10) << VerdictCountText(verdict);
    }
    EXPECT_GE(verdict.radius, 1.0);
    EXPECT_LE(verdict.radius, 3.0);
  }
}

// A sparse frame of a dozen stars is borne out when they all lie on their
// catalogue stars, and refused when only four of them do.
TEST(VerifyMatch, FewStars) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> place(0, kFieldSize);
  VerificationFrame frame;
  frame.width = frame.height = kFieldSize;
  for (int k = 0; k < 300; ++k) frame.listed.push_back({place(random), place(random)});
  const View view{12, -7, 0.5, 1.002};
  for (int k = 0; k < 12; ++k) frame.found.push_back(view.Apply(frame.listed[k * 20]));
  const MatchVerdict all = VerifyMatch(frame, AsSimilarity(view), 10);
  EXPECT_TRUE(all.borneOut) << VerdictCountText(all);
  EXPECT_GE(all.eligible, 10);
  EXPECT_EQ(all.matched, all.eligible);

  for (int k = 4; k < 12; ++k) frame.found[k] = {place(random), place(random)};
  const MatchVerdict four = VerifyMatch(frame, AsSimilarity(view), 10);
  EXPECT_FALSE(four.borneOut) << VerdictCountText(four);
}

// The count a refusal quotes reads as numbers, never "inf", whatever the
// frame.
TEST(VerifyMatch, CountTextReadsAsNumbers) {
  for (int listed : {0, 3, 15000}) {
    const testing::SyntheticField field = testing::MakeField({}, 77, listed, 0, true);
    const std::string text = VerdictCountText(VerifyMatch(Frame(field), Similarity{}, 10));
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace velmora::stars
