// The row kernels of the cleaning steps a star mask is made with, on 16-bit
// display values: bright, dark and dead pixel repair, erosion, zero filling
// and the cut below a level. Each works on one row from the rows as they
// were, so the image record's buffers and a stream of rows run the same
// kernels and get the same values. They are built for the processor they
// run on (common/row_kernel.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::image {

// The eight neighbours of every pixel of a row in increasing order: lane k
// holds the k-th smallest of each pixel's neighbours. A sorting network run
// on whole rows at once gives the same values in the same order as any sort.
class SortedRowNeighbours {
 public:
  explicit SortedRowNeighbours(int width) {
    for (auto& lane : lanes_) lane.resize(static_cast<size_t>(std::max(width, 0)));
  }

  // Columns first .. last of a row whose eight neighbours of column 0 are
  // at neighbours[0 .. 7]. Always inlined: its loops take the vector width
  // of the kernel that calls it.
  [[gnu::always_inline]] inline void Sort(const uint16_t* const (&neighbours)[8], int first,
                                          int last) {
    for (int k = 0; k < 8; ++k)
      std::copy(neighbours[k] + first, neighbours[k] + last + 1, lanes_[k].begin() + first);
    auto order = [&](int a, int b) {
      uint16_t* low = lanes_[a].data();
      uint16_t* high = lanes_[b].data();
      for (int x = first; x <= last; ++x) {
        const uint16_t l = std::min(low[x], high[x]);
        high[x] = std::max(low[x], high[x]);
        low[x] = l;
      }
    };
    order(0, 2), order(1, 3), order(4, 6), order(5, 7);
    order(0, 4), order(1, 5), order(2, 6), order(3, 7);
    order(0, 1), order(2, 3), order(4, 5), order(6, 7);
    order(2, 4), order(3, 5);
    order(1, 4), order(3, 6);
    order(1, 2), order(3, 4), order(5, 6);
  }

  // Lane k: the k-th smallest neighbour of each pixel, by column.
  [[gnu::always_inline]] inline const uint16_t* Lane(int k) const { return lanes_[k].data(); }

 private:
  std::array<std::vector<uint16_t>, 8> lanes_;
};

// What the bright, dark and dead pixel repair works on.
struct RepairArea {
  int width, firstColumn, lastColumn;
  float high, low;
};

// The room of one band of rows of the repair: how many neighbours each
// pixel of a row is above and below, counted one neighbour direction at a
// time so that the loops run on whole vectors, and the sorted neighbours.
struct RepairRoom {
  explicit RepairRoom(int w)
      : above(static_cast<size_t>(std::max(w, 0))), below(above.size()), sorted(w) {}
  std::vector<uint8_t> above, below;
  SortedRowNeighbours sorted;
};

// One row of the repair: row is the row as it was, up and down the rows
// above and below it as they were, out the row to repair. Every pixel is
// repaired from the picture as it was alone.
void RepairRow(const RepairArea& area, RepairRoom& room, const uint16_t* up, const uint16_t* row,
               const uint16_t* down, uint16_t* __restrict out);

// Erosion of one row: a pixel goes to 0 in out when six or more of its eight
// neighbours are 0, or five with a 0 above, below, left and right of it.
void ErodeRow(const uint16_t* __restrict up, const uint16_t* __restrict mid,
              const uint16_t* __restrict down, uint16_t* __restrict out, int first, int last);

// Each 0 of a row takes an eighth of its neighbours' sum in out, truncated.
void FillZeroRow(const uint16_t* __restrict up, const uint16_t* __restrict mid,
                 const uint16_t* __restrict down, uint16_t* __restrict out, int first, int last);

// A display value not above its level becomes 0.
void ZeroRowBelow(uint16_t* __restrict values, const float* __restrict levels, int count);

}  // namespace velmora::image
