// The row filters that turn display values into the detection picture
// (sky_noise.h): hot-pixel repair, then smoothing. Each filters one row
// from the rows as they were: mid, with up and down the rows above and
// below it; out holds the row as it was and takes the filtered values of
// columns 1 .. width - 2. The image record's
// buffers and a stream of rows run the same filters.
#pragma once

#include <cstdint>
#include <vector>

#include "stars/sky_noise.h"

namespace velmora::stars {

// Pixels that stand far above every neighbour, as no star image does (hot
// pixels, cosmic-ray hits), take the median of their neighbours; `sky` is
// the sky of the display values.
class HotPixelRow {
 public:
  HotPixelRow(int width, const SkyNoise& sky);
  void operator()(const uint16_t* up, const uint16_t* mid, const uint16_t* down,
                  uint16_t* out) const;

 private:
  int width_;
  SkyNoise sky_;
  double above_;
};

// The 1-2-1 weighted mean of each pixel's 3 x 3 neighbourhood, rounded.
class SmoothRow {
 public:
  explicit SmoothRow(int width);
  void operator()(const uint16_t* up, const uint16_t* mid, const uint16_t* down, uint16_t* out);

 private:
  int width_;
  std::vector<uint32_t> sums_;  // 1-2-1 along the columns
};

}  // namespace velmora::stars
