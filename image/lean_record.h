// A record read into its display values alone (velmora-chain's lean
// reading): it has its display values and no float pixels to scale them
// from again. What the chain writes depends on the frame only through the
// display values, so such a record keeps no backup copy of them: the
// display buffer's cleaning operations that the star search runs work on
// the display values in place, and the search marks the pixels its fills
// take in a map of one bit a pixel instead of clearing them from a copy.
// Every result is the one the record with its backup gives.
#pragma once

#include "image/fits_image.h"

namespace velmora::image {

inline bool HoldsDisplayValuesAlone(const FitsImage& image) {
  return image.allocated == 1 && image.pixels.empty() && image.DisplayBuffersMade();
}

}  // namespace velmora::image
