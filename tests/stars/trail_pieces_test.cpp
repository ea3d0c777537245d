#include "stars/trail_pieces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velmora::stars {
namespace {

constexpr float kRad = 1 / 57.2957795130823f;

// A found star along 30 degrees: `middle` pixels along the axis from the
// origin and `across` pixels off it, `length` long.
struct Piece {
  float middle, across, length;
};

void SetPieces(image::FitsImage& image, const std::vector<Piece>& pieces) {
  const float c = std::cos(30 * kRad), s = std::sin(30 * kRad);
  image.starCount = static_cast<int>(pieces.size());
  for (size_t k = 0; k < pieces.size(); ++k) {
    image.starX[k] = pieces[k].middle * c - pieces[k].across * s;
    image.starY[k] = pieces[k].middle * s + pieces[k].across * c;
    image.starLength[k] = pieces[k].length;
    image.starWidth[k] = 3;
    image.starAngle[k] = 30 * kRad;
  }
}

// The run of the first star: the pieces that continue it end to end on its
// line, one after the other, less than 20 pixels apart and within 2
// pixels across.
TEST(TrailPieces, ARunHoldsThePiecesThatContinueOneAnotherOnTheLine) {
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    float run;
    bool piece;
  };
  const Case cases[] = {
      {"alone", {{100, 0, 200}}, 200, false},
      {"continued at both ends", {{100, 0, 200}, {-50, 1, 80}, {250, -1.5f, 60}}, 370, true},
      {"continued in turn, 19 pixels apart", {{0, 0, 100}, {79, 0, 20}, {128, 0, 40}}, 198, true},
      {"21 pixels apart", {{0, 0, 100}, {81, 0, 20}}, 100, false},
      {"2.5 pixels across", {{0, 0, 100}, {60, 2.5f, 20}}, 100, false},
      {"within it", {{0, 0, 100}, {10, 0, 30}}, 100, false},
      {"continued by less than the deviation", {{0, 0, 100}, {52, 0, 14}}, 109, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    image::FitsImage image;
    SetPieces(image, c.pieces);
    const TrailPieces pieces(image, 30 * kRad, std::vector<bool>(c.pieces.size(), true));
    EXPECT_NEAR(pieces.RunLength(0), c.run, 0.01);
    EXPECT_EQ(pieces.IsPiece(0, 10), c.piece);
  }
}

// Stars off the axis are no pieces of a trail, wherever they lie.
TEST(TrailPieces, StarsOffTheAxisContinueNothing) {
  image::FitsImage image;
  SetPieces(image, {{0, 0, 100}, {80, 0, 50}});
  const TrailPieces pieces(image, 30 * kRad, {true, false});
  EXPECT_FLOAT_EQ(pieces.RunLength(0), 100);
  EXPECT_FLOAT_EQ(pieces.RunLength(1), 50);
  EXPECT_FALSE(pieces.IsPiece(0, 10));
}

}  // namespace
}  // namespace velmora::stars
