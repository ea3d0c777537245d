// ScratchRecord: a small record a caller makes on its stack before it calls
// the shared utilities (ephemeris readers, intensity centroid, float sort);
// it carries their side results. Never shared or stored.
//
// Also here: the image's local centroid, which puts the marker of a clicked
// object on the light centre of the pixels around it, and the ascending
// in-place quicksort of float arrays that the image operations use for
// medians.
#pragma once

#include <string>

#include "image/fits_image.h"

namespace velmora::stars {

using image::FitsImage;

class ScratchRecord {
 public:
  std::string rateText;   // motion rate of the last ephemeris answer
  std::string paText;     // position angle of the last ephemeris answer
  std::string spareText;  // position text of the position readers
  float centroidX;        // last intensity centroid, column
  float centroidY;        // last intensity centroid, row
  double magnitude;       // magnitude of the position readers

  // The texts start empty; the numbers are left unset, as callers write
  // them before they read them.
  ScratchRecord() {}  // NOLINT: leaves the numbers unset on purpose

  // Weighted mean position of n samples; false (centroid unchanged) when n
  // is below 1 or the weights sum to 0, so no NaN ever comes out.
  bool IntensityCentroid(const float* weights, const int* columns, const int* rows, int n);

  // Sorts values[first..last], both ends included, ascending in place.
  // Last-element pivot; the pending ranges are kept on a heap stack, so
  // sorted or adversarial input costs time but never call depth.
  void QuickSortFloats(float* values, int first, int last);
};

// The partition step of QuickSortFloats: pivot values[last]; every element
// not greater than the pivot moves to the left. Answers the pivot's place.
int PartitionFloats(float* values, int first, int last);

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
