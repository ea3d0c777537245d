// The image's local centroid, which puts the marker of a clicked object on
// the light centre of the pixels around it.
#pragma once

#include "image/fits_image.h"

namespace velmora::stars {

using image::FitsImage;

// Samples kept by LocalCentroid at most (a half size up to 15 always fits).
inline constexpr int kMaxCentroidSamples = 1000;

// Background-subtracted centroid of the box of half size halfSize around
// (column, row) of the display buffer. localBackground is the image's local
// background around the pixel (its estimate over a box of half size 8); it
// is stored in centroidThreshold. With more than 3 pixels above it the
// marker goes to the centroid + 0.5 and the answer is true; otherwise the
// marker stays on (column, row) and the answer is false.
bool LocalCentroid(FitsImage& image, int column, int row, int halfSize, double localBackground);

}  // namespace velmora::stars
