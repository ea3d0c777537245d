// A similarity transform of the plane (turn, uniform scale and shift, no
// mirror): (x, y) -> (a x - b y + tx, b x + a y + ty). It lays one star
// list onto another; scale hypot(a, b), turn atan2(b, a).
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace velmora::stars {

struct PlanePoint {
  double x = 0, y = 0;
};

struct Similarity {
  double a = 1, b = 0, tx = 0, ty = 0;

  PlanePoint Apply(PlanePoint p) const { return {a * p.x - b * p.y + tx, b * p.x + a * p.y + ty}; }
  double Scale() const;
  double TurnRadians() const;
  // Nothing for a transform of scale 0.
  std::optional<Similarity> Inverse() const;

  // The transform that takes from1 to to1 and from2 to to2; nothing when the
  // two from points coincide.
  static std::optional<Similarity> FromTwoPoints(PlanePoint from1, PlanePoint from2, PlanePoint to1,
                                                 PlanePoint to2);
};

// The least-squares similarity taking every from[i] to to[i]; nothing with
// fewer than two points or when they all coincide.
std::optional<Similarity> FitSimilarity(const std::vector<PlanePoint>& from,
                                        const std::vector<PlanePoint>& to);
std::optional<Similarity> FitSimilarity(const PlanePoint* from, const PlanePoint* to, size_t n);

}  // namespace velmora::stars
