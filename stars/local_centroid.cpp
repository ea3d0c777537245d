/*
 * Puts a clicked object's marker on the light centre of a square box of display pixels around it,
 * weighting each pixel by how far it rises above the local background.
 */
#include "stars/local_centroid.h"

#include <array>

#include "stars/scratch_record.h"
#include "stars/star_finder.h"

namespace velmora::stars {

bool LocalCentroid(FitsImage& image, int column, int row, int halfSize, double localBackground) {
  image.centroidThreshold = static_cast<float>(localBackground);
  const float background = image.centroidThreshold;
  std::array<float, kMaxCentroidSamples> weights;
  std::array<int, kMaxCentroidSamples> columns;
  std::array<int, kMaxCentroidSamples> rows;
  int n = 0;
  // Both loops stop once the sample arrays are full; a half size of 15 gives 31 x 31 = 961
  // samples, which fits within the limit.
  for (int u = column - halfSize; u <= column + halfSize && n < kMaxCentroidSamples; ++u) {
    for (int v = row - halfSize; v <= row + halfSize && n < kMaxCentroidSamples; ++v) {
      // The image's own accessor: it reads the scaled pixels while the
      // display buffer is not made.
      const float value = static_cast<float>(image.DisplayValueAt(u, v));
      if (value > background) {
        weights[n] = value - background;
        columns[n] = u;
        rows[n] = v;
        ++n;
      }
    }
  }
  ScratchRecord scratch;
  if (scratch.IntensityCentroid(weights.data(), columns.data(), rows.data(), n) && n > 3) {
    image.markerX = scratch.centroidX + 0.5;
    image.markerY = scratch.centroidY + 0.5;
    return true;
  }
  // On failure the marker goes back to the clicked pixel itself, without the half-pixel offset the
  // centroid gets.
  image.markerX = column;
  image.markerY = row;
  return false;
}

}  // namespace velmora::stars
