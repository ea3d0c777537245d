// How a line's aperture meets the edges of the frame. The aperture holds
// every pixel within its radius of the line's centre, or of its trail: a
// trail's aperture reaches the radius past the trail's ends. A trail whose
// aperture the frame cuts would be fitted to the part the frame shows, its
// centre moved along the trail towards it, so the ends are tested as a
// point's centre is.
#pragma once

#include <cmath>

namespace velmora::spotwell {

// How far a trail's ends lie from its centre along x and y (0 for a point):
// a trail of half-length hl along the direction (c, s).
struct TrailReach {
  float x = 0, y = 0;
};

inline TrailReach ReachOfTrail(bool trailed, float hl, float s, float c) {
  if (!trailed) return {};
  return {std::fabs(c) * hl, std::fabs(s) * hl};
}

// The radius fitted to the frame of width w and height h, each edge in
// turn: a radius that reaches past an edge shrinks to the distance from the
// centre (or from the trail's nearer end) to it, unless that distance is 2
// pixels or less.
inline float FitRadiusToFrame(float w, float h, float x, float y, TrailReach reach, float r) {
  const float right = w - (x + reach.x), left = x - reach.x;
  const float top = h - (y + reach.y), bottom = y - reach.y;
  if (r > right && right > 2.0f) r = right;
  if (r > left && left > 2.0f) r = left;
  if (r > top && top > 2.0f) r = top;
  if (r > bottom && bottom > 2.0f) r = bottom;
  return r;
}

// True when the aperture of radius r lies inside the frame. An aperture
// shrunk to an edge reaches that edge and no further: all four edges accept
// it alike.
inline bool ApertureInsideFrame(float w, float h, float x, float y, TrailReach reach, float r) {
  return !(x - reach.x < r || x + reach.x > w - r || y - reach.y < r || y + reach.y > h - r);
}

}  // namespace velmora::spotwell
