#include "stars/scratch_record.h"

#include <array>
#include <utility>
#include <vector>

#include "image/coord_text.h"
#include "stars/star_finder.h"

namespace velmora::stars {

bool ScratchRecord::IntensityCentroid(const float* weights, const int* columns, const int* rows,
                                      int n) {
  if (n < 1) return false;
  double s = 0, sx = 0, sy = 0;
  for (int k = 0; k < n; ++k) {
    s += weights[k];
    sx += static_cast<double>(columns[k]) * weights[k];
    sy += static_cast<double>(rows[k]) * weights[k];
  }
  if (s == 0) return false;
  centroidX = static_cast<float>(sx / s);
  centroidY = static_cast<float>(sy / s);
  return true;
}

int PartitionFloats(float* values, int first, int last) {
  const float pivot = values[last];
  int i = first - 1;
  for (int j = first; j < last; ++j) {
    if (pivot >= values[j]) {
      ++i;
      image::SwapFloats(values[i], values[j]);
    }
  }
  image::SwapFloats(values[i + 1], values[last]);
  return i + 1;
}

void ScratchRecord::QuickSortFloats(float* values, int first, int last) {
  // Same visiting order as sorting the left part recursively and looping on
  // the right part: the right parts wait on the stack, the latest first.
  std::vector<std::pair<int, int>> pending;
  pending.emplace_back(first, last);
  while (!pending.empty()) {
    auto [low, high] = pending.back();
    pending.pop_back();
    while (low < high) {
      const int p = PartitionFloats(values, low, high);
      if (p + 1 < high) pending.emplace_back(p + 1, high);
      high = p - 1;
    }
  }
}

bool LocalCentroid(FitsImage& image, int column, int row, int halfSize, double localBackground) {
  image.centroidThreshold = static_cast<float>(localBackground);
  const float background = image.centroidThreshold;
  std::array<float, kMaxCentroidSamples> weights;
  std::array<int, kMaxCentroidSamples> columns;
  std::array<int, kMaxCentroidSamples> rows;
  int n = 0;
  for (int u = column - halfSize; u <= column + halfSize && n < kMaxCentroidSamples; ++u) {
    for (int v = row - halfSize; v <= row + halfSize && n < kMaxCentroidSamples; ++v) {
      const float value = static_cast<float>(DisplayValueAt(image, u, v));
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
  image.markerX = column;
  image.markerY = row;
  return false;
}

}  // namespace velmora::stars
