#include "image/float_sort.h"

#include <utility>
#include <vector>

namespace velmora::image {

void SwapFloats(float& a, float& b) { std::swap(a, b); }

int PartitionFloats(float* values, int first, int last) {
  const float pivot = values[last];
  int i = first - 1;
  for (int j = first; j < last; ++j) {
    if (pivot >= values[j]) {
      ++i;
      SwapFloats(values[i], values[j]);
    }
  }
  SwapFloats(values[i + 1], values[last]);
  return i + 1;
}

void QuickSortFloats(float* values, int first, int last) {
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

}  // namespace velmora::image
