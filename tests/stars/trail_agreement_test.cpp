#include "stars/trail_agreement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velmora::stars {
namespace {

constexpr double kDegree = M_PI / 180;

// Whole trails of 151 pixels at 30 degrees on a grid of the frame.
image::StarTrails Trails(int count = 20, double axisDegrees = 30) {
  image::StarTrails trails;
  trails.trailed = true;
  trails.axis = static_cast<float>(axisDegrees * kDegree);
  trails.length = 151;
  trails.width = 4.5f;
  for (int k = 0; k < count; ++k) {
    trails.x.push_back(200.0f + 400 * (k % 5) + 0.3f * k);
    trails.y.push_back(150.0f + 300 * (k / 5) - 0.2f * k);
  }
  return trails;
}

// The catalogue: a star at each trail's centre moved by `along` pixels
// along the trails, and stars away from every trail.
std::vector<PlanePoint> Catalogue(const image::StarTrails& trails, double along) {
  std::vector<PlanePoint> listed;
  for (size_t k = 0; k < trails.x.size(); ++k) {
    listed.push_back(
        {trails.x[k] + along * std::cos(trails.axis), trails.y[k] + along * std::sin(trails.axis)});
  }
  for (int k = 0; k < 30; ++k) listed.push_back({400.0 * (k % 5), 300.0 * (k / 5) + 60});
  return listed;
}

// The typical shape the star match file carries must be the trails'.
TEST(TrailShapeDisagreement, FoundStarsThatArePiecesOfTheTrailsAreTold) {
  const image::StarTrails trails = Trails();
  const auto pieces = TrailShapeDisagreement(trails, {3.3f, 3.3f, 0});
  ASSERT_TRUE(pieces);
  EXPECT_NE(pieces->find("the found stars (3.3 by 3.3 pixels) are pieces of the star trails of "
                         "about 151 pixels at +30.0 degrees, not the trails (20 found whole): "
                         "in Velmora, Star Finding with its manual values"),
            std::string::npos)
      << *pieces;
  EXPECT_NE(pieces->find("Min. Length 141, Length 151.0, Width 4.5, Tilt +30.0) keeps the whole "
                         "trails alone"),
            std::string::npos)
      << *pieces;
  // Too few whole trails to match: the catalogue is laid on by hand.
  const auto few = TrailShapeDisagreement(Trails(2), {3.3f, 3.3f, 0});
  ASSERT_TRUE(few);
  EXPECT_NE(few->find("(2 found whole): too few are whole to be matched"), std::string::npos)
      << *few;
  EXPECT_NE(few->find("by hand in Matching"), std::string::npos) << *few;
  EXPECT_TRUE(TrailShapeDisagreement(trails, {10.5f, 2.0f, 28}));    // pieces at the axis
  EXPECT_TRUE(TrailShapeDisagreement(trails, {151.4f, 4.5f, -30}));  // the other axis

  EXPECT_FALSE(TrailShapeDisagreement(trails, {151.4f, 4.5f, 30}));
  EXPECT_FALSE(TrailShapeDisagreement(trails, {143.0f, 4.5f, 33}));
  // Trails along the rows: a tilt of 0 and an axis of nearly 180 degrees.
  EXPECT_FALSE(TrailShapeDisagreement(Trails(20, 179.6), {151.4f, 4.5f, 0}));
  // Stars that are no trails agree with any shape.
  image::StarTrails round = Trails();
  round.trailed = false;
  EXPECT_FALSE(TrailShapeDisagreement(round, {3.3f, 3.3f, 0}));
}

// A match borne out by pieces of the trails can lay the catalogue stars
// along the trails, all at one offset: it is refused. Catalogue stars at
// the centres, or other stars that happen to lie on some trails, are no
// reason.
TEST(TrailPlaceDisagreement, CatalogueStarsShiftedAlongTheTrailsAreTold) {
  const image::StarTrails trails = Trails();
  const Similarity identity;
  const auto shifted = TrailPlaceDisagreement(trails, Catalogue(trails, 58), identity, 3);
  ASSERT_TRUE(shifted);
  EXPECT_NE(shifted->find("the match lays the catalogue stars about 58 pixels along the star "
                          "trails (about 151 pixels at +30.0 degrees) from the centres of 20 "
                          "of the 20 whole trails"),
            std::string::npos)
      << *shifted;
  EXPECT_TRUE(TrailPlaceDisagreement(trails, Catalogue(trails, -40), identity, 3));

  EXPECT_FALSE(TrailPlaceDisagreement(trails, Catalogue(trails, 0), identity, 3));
  EXPECT_FALSE(TrailPlaceDisagreement(trails, Catalogue(trails, 2.5), identity, 3));
  // Every trail at its star, and another star on a few of them at offsets
  // of their own.
  std::vector<PlanePoint> listed = Catalogue(trails, 0);
  for (int k = 0; k < 6; ++k) {
    const double along = 20.0 + 9 * k;
    listed.push_back(
        {trails.x[k] + along * std::cos(trails.axis), trails.y[k] + along * std::sin(trails.axis)});
  }
  EXPECT_FALSE(TrailPlaceDisagreement(trails, listed, identity, 3));
  // The list laid onto the frame by the solution's transform.
  const Similarity moved{1, 0, -35, 12};
  std::vector<PlanePoint> unmoved = Catalogue(trails, 58);
  for (PlanePoint& p : unmoved) p = {p.x + 35, p.y - 12};
  EXPECT_TRUE(TrailPlaceDisagreement(trails, unmoved, moved, 3));
}

}  // namespace
}  // namespace velmora::stars
