// Small in-memory images for the tests of the pixel, flat, gradient and
// geometric operations: buffers made, display levels set to the identity
// (display value = pixel value), every pixel of both kinds set from one
// function of (column, row).
#pragma once

#include <functional>
#include <memory>

#include "image/fits_image.h"

namespace velmora::testing {

inline std::unique_ptr<image::FitsImage> MakeImage(
    int width, int height,
    const std::function<float(int, int)>& value = [](int, int) { return 0.f; }) {
  auto image = std::make_unique<image::FitsImage>();
  image->width = width;
  image->height = height;
  image->AllocateBuffers();
  image->displayScale = 1;
  image->displayOffset = 0;
  image->maxLevel = 65535;
  image->minLevel = 0;
  image->maxClip = 1e9f;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float v = value(x, y);
      image->pixels[y * width + x] = v;
      image->displayBuffer[y * width + x] = static_cast<uint16_t>(v < 0 ? 0 : v);
    }
  }
  image->backupBuffer = image->displayBuffer;
  return image;
}

// Sets the display buffer (and its backup) from rows given top row first
// as they would be typed, row 0 of the list being buffer row 0.
inline void SetDisplayRows(image::FitsImage& image, const std::vector<std::vector<int>>& rows) {
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x) {
      image.displayBuffer[y * image.width + x] = static_cast<uint16_t>(rows[y][x]);
    }
  }
  image.backupBuffer = image.displayBuffer;
}

}  // namespace velmora::testing
