// The display levels as the histogram dialog moves them with its three
// sliders, and the picture of the level histogram it shows. Window-free.
#pragma once

#include <cstdint>
#include <vector>

#include "image/display_bitmap.h"

namespace velmora::app {

inline constexpr int kHistogramWidth = 250;
inline constexpr int kHistogramHeight = 138;
inline constexpr int kHighestLevel = 252;

struct HistogramLevels {
  int low = 0;   // black level
  int high = 0;  // white level
  int span = 0;  // kept by the light slider

  // The light slider at p: the black level follows, the white level keeps
  // the span (at most 252); the span itself stays.
  void LightSliderMoved(int p);
  // The bright slider at w: the span becomes w, centred on the middle of the
  // levels; the white level is computed before the black level is raised to
  // 0, and is at most 252.
  void BrightSliderMoved(int w);
  // The range slider at (l, r): equal values are pulled one apart.
  void RangeChanged(double l, double r);
};

// The histogram picture: each level's bar in its own palette colour with a
// cap in entry 254 and a black top pixel, on a background of entry 255
// (which becomes light blue), and a black base line.
void DrawLevelHistogram(const std::vector<int32_t>& levelHistogram,
                        const image::Palette& displayPalette, image::IndexedBitmap& picture);

}  // namespace velmora::app
