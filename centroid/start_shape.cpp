#include "centroid/start_shape.h"

#include <algorithm>
#include <cmath>

namespace velmora::spotwell {

namespace {

// The moments are refined a fixed number of times at most; they settle in a
// few.
constexpr int kIterations = 12;
constexpr float kSettled = 1.0e-3f;

// A Gaussian of sigma s seen through a Gaussian weight of sigma w has the
// weighted second moment m = s^2 w^2 / (s^2 + w^2) along each axis; this is
// s^2 from m. A moment near w^2 (a source much wider than the weight) gives
// twice the weight, so that the next weight widens.
float SigmaSquaredFromMoment(float m, float w2) {
  if (m >= 0.8f * w2) return 4.0f * w2;
  return m * w2 / (w2 - m);
}

float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// The moments in the frame of the direction (c, s): u along it, v across.
// The weight of a point is a Gaussian in both; that of a trail only across
// it, since along a trail the light is spread evenly.
StartShape MeasureStartShape(const FitContext& ctx, float x, float y, float c, float s, float sigma,
                             float reach, bool trail) {
  StartShape start;
  float cx = x, cy = y;
  float w = Clamp(sigma, ctx.sigma_min, ctx.sigma_max);
  float along2 = 0;
  for (int k = 0; k < kIterations; ++k) {
    double s0 = 0, su = 0, sv = 0, suu = 0, svv = 0;
    const float inv = 0.5f / (w * w);
    for (const AperturePixel& a : ctx.aperture) {
      const float dx = static_cast<float>(a.i) - cx, dy = static_cast<float>(a.j) - cy;
      const float u = c * dx + s * dy, v = c * dy - s * dx;
      const float weighted = trail ? v * v : u * u + v * v;
      const double f = static_cast<double>(a.v - ctx.sky) * std::exp(-weighted * inv);
      s0 += f;
      su += f * u;
      sv += f * v;
      suu += f * u * u;
      svv += f * v * v;
    }
    if (!(s0 > 0) || !(svv > 0) || !(suu > 0)) return start;
    const float m = static_cast<float>(trail ? svv / s0 : 0.5 * (suu + svv) / s0);
    const float s2 = SigmaSquaredFromMoment(m, w * w);
    // The weighted centroid of a Gaussian lies w^2 / (s^2 + w^2) of the way
    // from the weight's centre to the source's.
    const float gain = (s2 + w * w) / (w * w);
    const float step_u = (trail ? 1.0f : gain) * static_cast<float>(su / s0);
    const float step_v = gain * static_cast<float>(sv / s0);
    cx += c * step_u - s * step_v;
    cy += s * step_u + c * step_v;
    if (!(std::fabs(cx - x) < reach && std::fabs(cy - y) < reach)) return start;
    // A segment of length L blurred by sigma has the second moment
    // L^2 / 12 + sigma^2 along it.
    along2 = static_cast<float>(suu / s0) - step_u * step_u - s2;
    const float next = Clamp(std::sqrt(s2), ctx.sigma_min, ctx.sigma_max);
    const bool settled = std::fabs(next - w) < kSettled && std::fabs(step_u) < kSettled &&
                         std::fabs(step_v) < kSettled;
    w = next;
    if (settled) break;
  }
  start.found = true;
  start.x = cx;
  start.y = cy;
  start.sigma = w;
  if (trail)
    start.half_length =
        Clamp(0.5f * std::sqrt(std::max(0.0f, 12.0f * along2)), 0.0f, ctx.half_length_max);
  return start;
}

}  // namespace

StartShape PointStartShape(const FitContext& ctx, float x, float y, float sigma, float reach) {
  return MeasureStartShape(ctx, x, y, 1.0f, 0.0f, sigma, reach, false);
}

StartShape TrailStartShape(const FitContext& ctx, float x, float y, float c, float s, float sigma,
                           float reach) {
  return MeasureStartShape(ctx, x, y, c, s, sigma, reach, true);
}

}  // namespace velmora::spotwell
