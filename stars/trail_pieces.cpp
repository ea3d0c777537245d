#include "stars/trail_pieces.h"

#include <algorithm>
#include <cmath>

namespace velmora::stars {
namespace {

// Pieces of one trail lie on its line to within this many pixels across it
// (their centres are the trail's middle line, each to a pixel or so).
constexpr float kPieceAcross = 2;
// The longest gap along the trail between two of its pieces.
constexpr float kPieceGap = 20;

}  // namespace

TrailPieces::TrailPieces(const image::FitsImage& image, float axis, const std::vector<bool>& onAxis)
    : places_(static_cast<size_t>(image.starCount)),
      lengths_(image.starLength.begin(), image.starLength.begin() + image.starCount) {
  const double c = std::cos(axis), s = std::sin(axis);
  for (int j = 0; j < image.starCount; ++j) {
    if (!onAxis[j]) continue;
    const double x = image.starX[j], y = image.starY[j];
    places_[j] = {static_cast<float>(x * c + y * s), static_cast<float>(y * c - x * s),
                  image.starLength[j] / 2};
  }
}

float TrailPieces::RunLength(int j) const {
  const Place& p = places_[j];
  if (p.half < 0) return lengths_[j];
  std::vector<const Place*> line;
  for (const Place& q : places_) {
    if (q.half >= 0 && std::fabs(q.across - p.across) <= kPieceAcross) line.push_back(&q);
  }
  float first = p.along - p.half, last = p.along + p.half;
  for (bool grew = true; grew;) {
    grew = false;
    for (const Place* q : line) {
      const float start = q->along - q->half, end = q->along + q->half;
      if (end < first - kPieceGap || start > last + kPieceGap) continue;
      if (start < first || end > last) {
        first = std::min(first, start);
        last = std::max(last, end);
        grew = true;
      }
    }
  }
  return std::max(last - first, lengths_[j]);
}

bool TrailPieces::IsPiece(int j, double deviation) const {
  return RunLength(j) > lengths_[j] + deviation;
}

}  // namespace velmora::stars
