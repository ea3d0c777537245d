/*
 * Applies a picture command in place to an indexed bitmap, treating indices below 253 as grey
 * levels 0 to 252 and leaving overlay indices untouched. ApplyPictureEffect picks the effect by
 * command id. Blur, sharpen and edge run a 3 x 3 convolution, while root and stretch remap each
 * grey value. It returns false for an id it does not handle.
 */
#include "app/ui/window/picture_effects.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/ui/window/command_ids.h"

namespace velmora::app {
namespace {

constexpr int kGreyTop = 252;
constexpr int kOverlayFirst = 253;

// A 3 x 3 convolution over the grey pixels; a neighbour outside the picture
// or in an overlay colour counts as the centre pixel.
template <typename Combine>
void Convolve(image::IndexedBitmap& bitmap, Combine combine) {
  const int w = bitmap.width(), h = bitmap.height();
  // A copy, so every neighbour is read before this pass changes it while out writes in place.
  const std::vector<uint8_t> source = bitmap.bits();
  std::vector<uint8_t>& out = bitmap.bits();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t centre = source[static_cast<size_t>(y) * w + x];
      if (centre >= kOverlayFirst) continue;
      int sum = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if (dx == 0 && dy == 0) continue;
          const int xx = x + dx, yy = y + dy;
          int v = centre;
          if (xx >= 0 && xx < w && yy >= 0 && yy < h) {
            const uint8_t n = source[static_cast<size_t>(yy) * w + xx];
            if (n < kOverlayFirst) v = n;
          }
          sum += v;
        }
      }
      // Clamping to 252 keeps a result from landing on an overlay index.
      out[static_cast<size_t>(y) * w + x] =
          static_cast<uint8_t>(std::clamp(combine(static_cast<int>(centre), sum), 0, kGreyTop));
    }
  }
}

template <typename Map>
void MapGrey(image::IndexedBitmap& bitmap, Map map) {
  for (uint8_t& v : bitmap.bits()) {
    if (v < kOverlayFirst)
      v = static_cast<uint8_t>(std::clamp(map(static_cast<int>(v)), 0, kGreyTop));
  }
}

// Linear stretch of the grey levels between the 0.5 % and 99.5 % points.
void Stretch(image::IndexedBitmap& bitmap) {
  std::vector<long long> counts(kOverlayFirst, 0);
  long long total = 0;
  for (uint8_t v : bitmap.bits()) {
    if (v < kOverlayFirst) {
      ++counts[v];
      ++total;
    }
  }
  if (total == 0) return;
  // For 10000 grey pixels the threshold is 50, so low skips levels while their running count stays
  // at or below 50.
  const double threshold = total * 0.005;
  int low = 0, high = kGreyTop;
  for (long long c = 0; low < kGreyTop && c + counts[low] <= threshold; ++low) c += counts[low];
  for (long long c = 0; high > 0 && c + counts[high] <= threshold; --high) c += counts[high];
  // A picture with one grey level or a narrow spread is left as it is, which also avoids dividing
  // by zero.
  if (high <= low) return;
  MapGrey(bitmap, [&](int v) {
    return static_cast<int>(std::lround((v - low) * static_cast<double>(kGreyTop) / (high - low)));
  });
}

}  // namespace

bool ApplyPictureEffect(int commandId, image::IndexedBitmap& bitmap) {
  switch (commandId) {
    case kCmdBlur:
      Convolve(bitmap,
               [](int c, int sum) { return static_cast<int>(std::lround((c + sum) / 9.0)); });
      return true;
    case kCmdSharpen:
      // Centre 100 with all eight neighbours 90 gives sum 720 and 100 + (800 - 720) / 2 = 140.
      Convolve(bitmap, [](int c, int sum) { return c + (8 * c - sum) / 2; });
      return true;
    case kCmdEdge:
      Convolve(bitmap, [](int c, int sum) { return std::abs(8 * c - sum); });
      return true;
    case kCmdRoot:
      // Brightens dark levels more, for example 63 becomes sqrt(0.25) * 252 = 126.
      MapGrey(bitmap, [](int v) {
        return static_cast<int>(
            std::lround(std::sqrt(v / static_cast<double>(kGreyTop)) * kGreyTop));
      });
      return true;
    case kCmdMoreSaturationHsl:
    case kCmdMoreSaturationYuv:
      return true;  // a grey picture has no saturation to raise
    case kCmdStretch1:
    case kCmdStretch2:
      Stretch(bitmap);
      return true;
    default:
      return false;
  }
}

}  // namespace velmora::app
