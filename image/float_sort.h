// The ascending in-place quicksort of float arrays that the image
// operations use for their medians and trimmed means.
#pragma once

namespace velmora::image {

void SwapFloats(float& a, float& b);

// The partition step of QuickSortFloats: pivot values[last]; every element
// not greater than the pivot moves to the left. Answers the pivot's place.
int PartitionFloats(float* values, int first, int last);

// Sorts values[first..last], both ends included, ascending in place.
// Last-element pivot; the pending ranges are kept on a heap stack, so
// sorted or adversarial input costs time but never call depth.
void QuickSortFloats(float* values, int first, int last);

}  // namespace velmora::image
