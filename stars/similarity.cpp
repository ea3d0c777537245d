/*
 * Treats the similarity as the complex map z to (a + ib) z + (tx + i ty): the scale is the modulus
 * and the turn the argument, the inverse divides by a + ib, two points fix it from a ratio of
 * differences, and the least-squares fit solves a and b about the centroids and then recovers the
 * shift.
 */
#include "stars/similarity.h"

#include <cmath>

namespace velmora::stars {

double Similarity::Scale() const { return std::sqrt(a * a + b * b); }

double Similarity::TurnRadians() const { return std::atan2(b, a); }

std::optional<Similarity> Similarity::Inverse() const {
  const double norm = a * a + b * b;
  // Rejects a zero or NaN norm; the inverse factor is the conjugate over the norm, and the shift
  // is minus the old shift under it; e.g. a = 2, tx = 4 gives a = 0.5, tx = -2.
  if (!(norm > 0)) return std::nullopt;
  Similarity inverse;
  inverse.a = a / norm;
  inverse.b = -b / norm;
  inverse.tx = -(inverse.a * tx - inverse.b * ty);
  inverse.ty = -(inverse.b * tx + inverse.a * ty);
  return inverse;
}

std::optional<Similarity> Similarity::FromTwoPoints(PlanePoint from1, PlanePoint from2,
                                                    PlanePoint to1, PlanePoint to2) {
  // As complex numbers: z = (to2 - to1) / (from2 - from1).
  const double fx = from2.x - from1.x, fy = from2.y - from1.y;
  const double tx = to2.x - to1.x, ty = to2.y - to1.y;
  const double norm = fx * fx + fy * fy;
  if (!(norm > 0)) return std::nullopt;
  Similarity s;
  // Example: from (0,0) and (1,0) to (0,0) and (0,2) gives a = 0, b = 2, a quarter turn with scale
  // 2.
  s.a = (tx * fx + ty * fy) / norm;
  s.b = (ty * fx - tx * fy) / norm;
  s.tx = to1.x - (s.a * from1.x - s.b * from1.y);
  s.ty = to1.y - (s.b * from1.x + s.a * from1.y);
  return s;
}

std::optional<Similarity> FitSimilarity(const std::vector<PlanePoint>& from,
                                        const std::vector<PlanePoint>& to) {
  if (to.size() != from.size()) return std::nullopt;
  return FitSimilarity(from.data(), to.data(), from.size());
}

std::optional<Similarity> FitSimilarity(const PlanePoint* from, const PlanePoint* to, size_t n) {
  if (n < 2) return std::nullopt;
  double fx = 0, fy = 0, tx = 0, ty = 0;
  for (size_t i = 0; i < n; ++i) {
    fx += from[i].x, fy += from[i].y, tx += to[i].x, ty += to[i].y;
  }
  fx /= n, fy /= n, tx /= n, ty /= n;
  // About the means the shift drops out: a and b from the cross sums.
  double spread = 0, along = 0, across = 0;
  for (size_t i = 0; i < n; ++i) {
    const double px = from[i].x - fx, py = from[i].y - fy;
    const double qx = to[i].x - tx, qy = to[i].y - ty;
    spread += px * px + py * py;
    along += px * qx + py * qy;
    across += px * qy - py * qx;
  }
  // The spread is zero only when every from point equals the mean.
  if (!(spread > 0)) return std::nullopt;
  Similarity s;
  s.a = along / spread;
  s.b = across / spread;
  // The shift is set so that the from mean lands exactly on the to mean.
  s.tx = tx - (s.a * fx - s.b * fy);
  s.ty = ty - (s.b * fx + s.a * fy);
  return s;
}

}  // namespace velmora::stars
