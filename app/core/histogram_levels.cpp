#include "app/core/histogram_levels.h"

#include <algorithm>

namespace velmora::app {

void HistogramLevels::LightSliderMoved(int p) {
  low = p;
  high = std::min(span + p, kHighestLevel);
}

void HistogramLevels::BrightSliderMoved(int w) {
  span = w;
  const int middle = (low + high) / 2;
  const int half = w / 2;
  low = middle - half;
  high = low + w;
  if (low <= 0) low = 0;
  high = std::min(high, kHighestLevel);
}

void HistogramLevels::RangeChanged(double l, double r) {
  if (l == r) {
    if (l > 0) {
      l -= 1;
    } else {
      r += 1;
    }
  }
  low = static_cast<int>(l);
  high = static_cast<int>(r);
  span = high - low;
}

void DrawLevelHistogram(const std::vector<int32_t>& levelHistogram,
                        const image::Palette& displayPalette, image::IndexedBitmap& picture) {
  picture.Resize(kHistogramWidth, kHistogramHeight);
  picture.palette() = displayPalette;
  picture.palette()[255] = {120, 200, 255};
  constexpr uint8_t kBackground = 255, kCap = 254;
  const auto column = [&picture](int x, int fromRow, int toRow, uint8_t index) {
    for (int y = std::max(fromRow, 0); y <= toRow && y < kHistogramHeight; ++y) {
      picture.SetIndex(x, y, index);
    }
  };
  for (int i = 0; i <= kHighestLevel; ++i) {
    if (i >= kHistogramWidth) break;  // levels past the picture's edge are not drawn
    const int n = i < static_cast<int>(levelHistogram.size())
                      ? std::clamp<int32_t>(levelHistogram[i], 0, 128)
                      : 0;
    column(i, 0, kHistogramHeight, kBackground);
    column(i, 5, n + 5, kCap);
    column(i, 0, n, static_cast<uint8_t>(i));
    picture.SetIndex(i, n, 0);
  }
  const uint8_t black = picture.NearestIndex(0x000000);
  for (int x = 0; x < kHistogramWidth; ++x) picture.SetIndex(x, 0, black);
}

}  // namespace velmora::app
