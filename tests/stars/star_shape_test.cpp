#include "stars/star_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/scripted_message_service.h"

namespace velmora::stars {
namespace {

constexpr float kRad = 1 / 57.2957795130823f;

TEST(TypicalValueMode, WorkedExamples) {
  const float three[] = {4.25f, 4.25f, 9.0f};
  EXPECT_FLOAT_EQ(TypicalValueMode(three, 3, 1), 5.2f);
  const float cluster[] = {4.37f, 4.37f, 4.37f, 12.0f};
  EXPECT_FLOAT_EQ(TypicalValueMode(cluster, 4, 1), 5.3f);
  EXPECT_FLOAT_EQ(TypicalValueMode(nullptr, 0, 3), 0.0f);
  const float huge[] = {1e9f, -5.0f};  // clamped into the edge bins
  EXPECT_GE(TypicalValueMode(huge, 2, 1), 0.0f);
}

TEST(TypicalAngleMode, FirstBinToReachTheTopCountWins) {
  const float angles[] = {10 * kRad, 30 * kRad, 30 * kRad, 10 * kRad};
  EXPECT_NEAR(TypicalAngleMode(angles, 4) / kRad, 30, 1e-3);
  EXPECT_FLOAT_EQ(TypicalAngleMode(angles, 0), 0.0f);
}

struct Star {
  float x, y, flux, length, width, angle;
};

void SetStars(FitsImage& image, const std::vector<Star>& stars) {
  image.starCount = static_cast<int>(stars.size());
  for (size_t k = 0; k < stars.size(); ++k) {
    image.starX[k] = stars[k].x;
    image.starY[k] = stars[k].y;
    image.starFlux[k] = stars[k].flux;
    image.starLength[k] = stars[k].length;
    image.starWidth[k] = stars[k].width;
    image.starAngle[k] = stars[k].angle;
  }
}

std::vector<Star> RoundStarsAndATrail() {
  std::vector<Star> stars;
  for (int k = 0; k < 12; ++k) stars.push_back({float(k), 0, 100, 4.5f, 4.5f, 20 * k * kRad});
  stars.insert(stars.begin() + 5, {99, 99, 500, 14.0f, 4.5f, 60 * kRad});  // a trail
  return stars;
}

TEST(FilterTypicalStarShape, RemovesATrailAmongRoundStars) {
  FitsImage image;
  SetStars(image, RoundStarsAndATrail());
  FilterTypicalStarShape(image, 0, 0);
  ASSERT_EQ(image.starCount, 12);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(image.starX[k], float(k));  // order kept
  // Round typical shape: tilt 0, length and width one below the modes.
  EXPECT_FLOAT_EQ(image.shapeAngle, 0.0f);
  EXPECT_NEAR(image.shapeLength, 4.5f, 1e-5);
  EXPECT_NEAR(image.shapeWidth, 4.5f, 1e-5);
}

TEST(FilterTypicalStarShape, SwitchedOffOnlyMeasures) {
  FitsImage image;
  image.shapeFilterEnabled = 0;
  SetStars(image, RoundStarsAndATrail());
  FilterTypicalStarShape(image, 0, 0);
  EXPECT_EQ(image.starCount, 13);
  EXPECT_NEAR(image.shapeLength, 4.5f, 1e-5);
}

TEST(FilterTypicalStarShape, ElongatedTypicalShapeKeepsItsTilt) {
  FitsImage image;
  std::vector<Star> stars;
  for (int k = 0; k < 8; ++k) stars.push_back({float(k), 0, 1, 9.0f, 3.0f, 120 * kRad});
  stars.push_back({50, 0, 1, 9.0f, 3.0f, 20 * kRad});  // same shape, other direction
  SetStars(image, stars);
  FilterTypicalStarShape(image, 0, 0);
  EXPECT_EQ(image.starCount, 8);
  EXPECT_NEAR(image.shapeAngle, -60.0f, 1e-3);  // 120 degrees taken as -60
  EXPECT_NEAR(image.shapeLength, 9.0f, 1e-5);
  EXPECT_NEAR(image.shapeWidth, 3.0f, 1e-5);
}

TEST(FilterTypicalStarShape, EmptyListGivesTheFloorShape) {
  FitsImage image;
  image.starCount = 0;
  FilterTypicalStarShape(image, 0, 0);
  EXPECT_EQ(image.shapeLength, 2.0f);
  EXPECT_EQ(image.shapeWidth, 2.0f);
  EXPECT_EQ(image.shapeAngle, 0.0f);
}

// A frame tracked on a fast mover: every star drawn out along one axis,
// the bright trails whole and the faint ones broken into many short pieces
// in the mask, which outnumber them. `axis` in degrees; with flip, every
// other star lies as far on the other side of 0 degrees, where the finder
// measures it at nearly 180 degrees (one axis all the same).
std::vector<Star> TrailsAndTheirPieces(int trails, int pieces, float length, float axis,
                                       bool flip = false) {
  std::vector<Star> stars;
  for (int k = 0; k < trails + pieces; ++k) {
    const bool whole = k % ((trails + pieces) / trails) == 0;
    const float angle = (flip && k % 2 ? 180.0f - axis : axis) * kRad;
    if (whole) {
      stars.push_back(
          {float(k), float(2 * k), 1e5f + 100 * k, length + (k % 5) - 2.0f, 4.5f + k % 3, angle});
    } else {
      stars.push_back({float(k), float(2 * k), 2e3f + k % 50, 3.0f + k % 6, 3.0f,
                       std::max(angle + ((k % 7) - 3) * 0.04f, 0.0f)});
    }
  }
  return stars;
}

int CountLongerThan(const FitsImage& image, float length) {
  int n = 0;
  for (int k = 0; k < image.starCount; ++k) n += image.starLength[k] > length;
  return n;
}

// The most frequent length is the pieces': the trails, which the brightest
// stars are, give the typical shape, and the pieces are taken off it.
TEST(FilterTypicalStarShape, StarTrailsGiveTheShapeTheirPiecesOutnumber) {
  struct Case {
    const char* name;
    float length, axis;
    bool flip;
  };
  const Case cases[] = {{"150 pixels at 30 degrees", 150, 30, false},
                        {"500 pixels at 75 degrees", 503, 75, false},
                        {"along the rows, at 0 and 180 degrees", 150, 0.3f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FitsImage image;
    SetStars(image, TrailsAndTheirPieces(30, 300, c.length, c.axis, c.flip));
    FilterTypicalStarShape(image, 0, 0);
    EXPECT_EQ(image.starCount, 30);
    EXPECT_EQ(CountLongerThan(image, c.length - 10), 30);
    EXPECT_NEAR(image.shapeLength, std::min(c.length, 500.0f), 3);
    EXPECT_NEAR(image.shapeAngle, c.axis, 1.0);
    const image::StarTrails& trails = image.starTrails;
    EXPECT_TRUE(trails.trailed);
    EXPECT_NEAR(trails.length, std::min(c.length, 500.0f), 3);
    EXPECT_EQ(trails.x.size(), 30u);
  }
}

// Trails of 100 pixels along the columns, whole, among their pieces, and
// a few of the brightest trails run into one another end to end on their
// column (or drawn out by their wings), 180 to 280 pixels long: these
// carry most of the brightest stars' light, yet most of the brightest
// stars are whole trails that nothing continues. The typical shape is the
// trails', and the longer ones are off it.
TEST(FilterTypicalStarShape, TrailsRunIntoOneAnotherDoNotHideTheWholeTrails) {
  std::vector<Star> stars = TrailsAndTheirPieces(30, 300, 100, 90);
  for (int k = 0; k < 6; ++k) {
    stars.push_back({500.0f + 40 * k, 300.0f, 2e6f, 180.0f + 20 * k, 8.5f, 90 * kRad});
  }
  FitsImage image;
  SetStars(image, stars);
  FilterTypicalStarShape(image, 0, 0);
  EXPECT_EQ(image.starCount, 30);
  EXPECT_EQ(CountLongerThan(image, 90), 30);
  EXPECT_EQ(CountLongerThan(image, 150), 0);
  EXPECT_NEAR(image.shapeLength, 100, 3);
  EXPECT_NEAR(image.shapeAngle, 90, 1.0);
  EXPECT_TRUE(image.starTrails.trailed);
  EXPECT_NEAR(image.starTrails.length, 100, 3);
}

// A star trail of `length` pixels at 30 degrees through (cx, cy), as the
// finder gives it when the mask broke it: pieces of the given lengths, end
// to end along the trail with gaps of `gap` pixels, the light shared by
// length.
void AddTrailPieces(std::vector<Star>& stars, float cx, float cy, float length,
                    const std::vector<float>& pieces, float gap, float flux) {
  const float c = std::cos(30 * kRad), s = std::sin(30 * kRad);
  float start = -length / 2;
  for (float piece : pieces) {
    const float middle = start + piece / 2;
    stars.push_back(
        {cx + middle * c, cy + middle * s, flux * piece / length, piece, 3.5f, 30 * kRad});
    start += piece + gap;
  }
}

// Trails of 450 pixels broken in the mask where the noise dips: the
// brightest pieces happen to be alike in length (215 to 222 pixels) and
// carry more light than any whole trail. Pieces that other pieces continue
// end to end on their line are no whole trails: the trails are named by
// the longest run of pieces, and the whole ones, when there are any, are
// the trails found whole; the typical shape stays the pieces'.
TEST(FilterTypicalStarShape, PiecesAlikeByChanceAreNoWholeTrails) {
  struct Case {
    const char* name;
    int wholeTrails;
  };
  const Case cases[] = {{"no trail found whole", 0}, {"three trails found whole", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Star> stars;
    AddTrailPieces(stars, 300, 300, 453, {215, 3, 220}, 4, 4e5f);
    AddTrailPieces(stars, 600, 420, 453, {50, 222, 8, 150}, 5, 4e5f);
    AddTrailPieces(stars, 500, 700, 453, {100, 180, 150}, 9, 2e5f);
    for (int k = 0; k < c.wholeTrails; ++k) {
      stars.push_back({700.0f + 15 * k, 200.0f - 40 * k, 1e5f, 453.0f + k, 4.5f, 30 * kRad});
    }
    // Faint pieces of the other trails, off every bright trail's line.
    for (int k = 0; k < 60; ++k) {
      stars.push_back({100.0f + 13 * k, 900.0f - 11 * k, 2e3f + k, 6.0f + k % 20, 3.0f,
                       (30 + (k % 5) - 2) * kRad});
    }
    FitsImage image;
    SetStars(image, stars);
    FilterTypicalStarShape(image, 0, 0);
    const image::StarTrails& trails = image.starTrails;
    EXPECT_TRUE(trails.trailed);
    EXPECT_NEAR(trails.axis / kRad, 30, 1.0);
    if (c.wholeTrails == 0) {
      // The longest run: 100, 180 and 150 pixels with their gaps.
      EXPECT_NEAR(trails.length, 448, 1);
    } else {
      EXPECT_NEAR(trails.length, 454, 2);
    }
    EXPECT_EQ(trails.x.size(), static_cast<size_t>(c.wholeTrails));
    EXPECT_LT(image.shapeLength, 30);  // too few whole trails to be the shape
  }
}

// Pieces of long faint trails, alike in length (about 20 pixels), are most
// of the brightest found stars; most of them continue one another end to
// end, a few stand apart, and longer trails of other lengths carry most of
// the light. The pieces are no whole trails however many they are: the
// typical shape stays the frame's most frequent one.
TEST(FilterTypicalStarShape, PiecesAlikeThatAreMostOfTheBrightestAreNoTrailsShape) {
  std::vector<Star> stars;
  for (int k = 0; k < 4; ++k) {
    AddTrailPieces(stars, 200.0f + 150 * k, 250.0f + 170 * k, 80, {20, 21, 19}, 10, 2.7e5f);
  }
  for (int k = 0; k < 3; ++k) {
    stars.push_back({900.0f - 60 * k, 150.0f + 260 * k, 6.7e4f, 20.0f + k, 3.5f, 30 * kRad});
  }
  for (int k = 0; k < 10; ++k) {
    stars.push_back({120.0f + 83 * k, 900.0f - 61 * k, 1.2e5f, 100.0f + 15 * k, 4.5f, 30 * kRad});
  }
  for (int k = 0; k < 200; ++k) {
    stars.push_back({float(5 * k % 1000), float(7 * k % 1000), 1e3f, 3.0f, 3.0f, 0});
  }
  FitsImage image;
  SetStars(image, stars);
  FilterTypicalStarShape(image, 0, 0);
  EXPECT_TRUE(image.starTrails.trailed);
  EXPECT_NEAR(image.starTrails.length, 20, 2);  // the pieces' group, named as it is
  EXPECT_LT(image.shapeLength, 10);
}

// Stars that are no trails leave the filter as before: a few bright trails
// among round stars (satellites, a fast object) are off-shape, and the
// frame's stars are no trails.
TEST(FilterTypicalStarShape, AFewBrightTrailsAmongRoundStarsAreNoStarTrails) {
  std::vector<Star> stars;
  for (int k = 0; k < 40; ++k) stars.push_back({float(k), 0, 1e4f + k, 4.5f, 4.5f, 10 * k * kRad});
  for (int k = 0; k < 4; ++k) stars.push_back({99, float(k), 1e6f, 150.0f, 4.5f, 30 * kRad});
  FitsImage image;
  SetStars(image, stars);
  FilterTypicalStarShape(image, 0, 0);
  EXPECT_EQ(image.starCount, 40);
  EXPECT_FLOAT_EQ(image.shapeAngle, 0.0f);
  EXPECT_FALSE(image.starTrails.trailed);
}

TEST(SortStarsByFlux, BrightestFirstAndStable) {
  FitsImage image;
  image.width = image.height = 4;
  image.AllocateBuffers();
  SetStars(image,
           {{1, 0, 10, 1, 1, 0}, {2, 0, 20, 2, 2, 0}, {3, 0, 10, 3, 3, 0}, {4, 0, 30, 4, 4, 0}});
  SortStarsByFlux(image);
  const float expectedX[] = {4, 2, 1, 3};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(image.starX[k], expectedX[k]);
    EXPECT_EQ(image.starLength[k], expectedX[k]);  // the other values move along
  }
}

TEST(SortStarsByFlux, WithoutBuffersSaysNoImage) {
  platform::ScopedScriptedMessages messages;
  FitsImage image;
  SortStarsByFlux(image);
  EXPECT_EQ(messages->texts(), std::vector<std::string>{"No image !"});
}

}  // namespace
}  // namespace velmora::stars
