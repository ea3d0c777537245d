#include "stars/detection_rows.h"

#include <algorithm>
#include <array>

namespace velmora::stars {
namespace {

// A hot pixel stands this many sky scatters above its brightest neighbour
// and this many times as far above the sky: a star image, however sharp,
// lights its neighbours to a good fraction of its peak.
constexpr double kHotAboveNeighbours = 5;
constexpr double kHotRatio = 4;

}  // namespace

HotPixelRow::HotPixelRow(int width, const SkyNoise& sky)
    : width_(width), sky_(sky), above_(kHotAboveNeighbours * sky.scatter) {}

void HotPixelRow::operator()(const uint16_t* up, const uint16_t* mid, const uint16_t* down,
                             uint16_t* out) const {
  const int w = width_;
  for (int x = 1; x < w - 1; ++x) {
    const int c = mid[x];
    if (c - sky_.level <= above_) continue;  // most pixels: sky
    const int brightest = std::max({up[x - 1], up[x], up[x + 1], mid[x - 1], mid[x + 1],
                                    down[x - 1], down[x], down[x + 1]});
    if (c - brightest <= above_ || c - sky_.level <= kHotRatio * (brightest - sky_.level))
      continue;
    std::array<uint16_t, 8> n = {up[x - 1],  up[x],       up[x + 1], mid[x - 1],
                                 mid[x + 1], down[x - 1], down[x],   down[x + 1]};
    std::nth_element(n.begin(), n.begin() + 4, n.end());
    const int upper = n[4];
    const int lower = *std::max_element(n.begin(), n.begin() + 4);
    out[x] = static_cast<uint16_t>((upper + lower) / 2);
  }
}

SmoothRow::SmoothRow(int width) : width_(width), sums_(static_cast<size_t>(std::max(width, 0))) {}

void SmoothRow::operator()(const uint16_t* up, const uint16_t* mid, const uint16_t* down,
                           uint16_t* out) {
  const int w = width_;
  uint32_t* rows = sums_.data();
  for (int x = 0; x < w; ++x) rows[x] = uint32_t{up[x]} + 2u * mid[x] + down[x];
  for (int x = 1; x < w - 1; ++x) {
    out[x] = static_cast<uint16_t>((rows[x - 1] + 2u * rows[x] + rows[x + 1] + 8u) >> 4);
  }
}

}  // namespace velmora::stars
