#include "image/mask_row_filters.h"

#include "common/row_kernel.h"

namespace velmora::image {
namespace {

// yes (0 or 1) ? a : b, in whole-number operations the vectoriser takes.
inline int Choose(int yes, int a, int b) {
  const int mask = -yes;
  return (a & mask) | (b & ~mask);
}

}  // namespace

VELMORA_ROW_KERNEL void RepairRow(const RepairArea& area, RepairRoom& room, const uint16_t* up,
                                  const uint16_t* row, const uint16_t* down,
                                  uint16_t* __restrict out) {
  const uint16_t* const neighbours[8] = {up - 1,  up,       up + 1,   row - 1,
                                         row + 1, down - 1, down,     down + 1};
  std::vector<uint8_t>& above = room.above;
  std::vector<uint8_t>& below = room.below;
  std::fill(above.begin() + area.firstColumn, above.begin() + area.lastColumn + 1, 0);
  std::fill(below.begin() + area.firstColumn, below.begin() + area.lastColumn + 1, 0);
  // Everything the loop reads is local, so that its byte stores cannot
  // alias it and the compiler keeps it on whole vectors.
  const float highFactor = area.high, lowFactor = area.low;
  const int first = area.firstColumn, last = area.lastColumn;
  uint8_t* __restrict aboveCount = above.data();
  uint8_t* __restrict belowCount = below.data();
  for (const uint16_t* next : neighbours) {
    const uint16_t* __restrict neighbour = next;
    for (int x = first; x <= last; ++x) {
      const float c = row[x];
      const float v = neighbour[x];
      aboveCount[x] += c > highFactor * v;
      belowCount[x] += c < lowFactor * v;
    }
  }
  room.sorted.Sort(neighbours, first, last);
  const uint16_t* __restrict second = room.sorted.Lane(2);
  const uint16_t* __restrict third = room.sorted.Lane(3);
  const uint16_t* __restrict fourth = room.sorted.Lane(4);
  // Without branches, so that the row runs on whole vectors: each rule
  // chooses between its value and what the rules before it left, a dead
  // row after a dead column and an outlier last, so the last that holds
  // wins. The means are of whole numbers: a single-precision quotient,
  // truncated, is the integer quotient.
  for (int x = first; x <= last; ++x) {
    const int ul = up[x - 1], u = up[x], ur = up[x + 1];
    const int l = row[x - 1], c = row[x], r = row[x + 1];
    const int dl = down[x - 1], d = down[x], dr = down[x + 1];
    int value = out[x];
    // A dead column through the pixel: the mean of the lit pixels beside it.
    const int columnSum = l + r + ul + ur + dl + dr;
    const int columnLit = (l != 0) + (r != 0) + (ul != 0) + (ur != 0) + (dl != 0) + (dr != 0);
    const int columnMean = static_cast<int>(static_cast<float>(columnSum) /
                                            static_cast<float>(columnLit + (columnLit == 0)));
    value = Choose((u == 0) & (c == 0) & (d == 0) & (columnLit > 0), columnMean, value);
    // A dead row: the mean of the lit pixels above and below it.
    const int rowSum = ul + u + ur + dl + d + dr;
    const int rowLit = (ul != 0) + (u != 0) + (ur != 0) + (dl != 0) + (d != 0) + (dr != 0);
    const int rowMean =
        static_cast<int>(static_cast<float>(rowSum) / static_cast<float>(rowLit + (rowLit == 0)));
    value = Choose((l == 0) & (c == 0) & (r == 0) & (rowLit > 0), rowMean, value);
    // Above or below six of its neighbours: the mean of the middle three.
    const int middle = static_cast<int>(
        static_cast<float>(int{second[x]} + int{third[x]} + int{fourth[x]}) / 3.0f);
    value = Choose((aboveCount[x] >= 6) | (belowCount[x] >= 6), middle, value);
    out[x] = static_cast<uint16_t>(value);
  }
}

// Written without branches, so the row runs on whole vectors.
VELMORA_ROW_KERNEL void ErodeRow(const uint16_t* __restrict up, const uint16_t* __restrict mid,
                                 const uint16_t* __restrict down, uint16_t* __restrict out,
                                 int first, int last) {
  for (int x = first; x <= last; ++x) {
    const int ul = up[x - 1] == 0, u = up[x] == 0, ur = up[x + 1] == 0;
    const int l = mid[x - 1] == 0, r = mid[x + 1] == 0;
    const int dl = down[x - 1] == 0, d = down[x] == 0, dr = down[x + 1] == 0;
    const int zeros = ul + u + ur + l + r + dl + d + dr;
    const int surrounded = (ul | u | ur) & (dl | d | dr) & (ul | l | dl) & (ur | r | dr);
    const int cleared = (zeros >= 6) | ((zeros >= 5) & surrounded);
    out[x] = cleared ? 0 : out[x];
  }
}

// Each 0 of a row takes an eighth of its neighbours' sum in out, truncated:
// whole numbers, so the integer sum gives exactly what a floating-point one
// would. Without branches, like the erosion.
VELMORA_ROW_KERNEL void FillZeroRow(const uint16_t* __restrict up, const uint16_t* __restrict mid,
                                    const uint16_t* __restrict down, uint16_t* __restrict out,
                                    int first, int last) {
  for (int x = first; x <= last; ++x) {
    const uint32_t sum = uint32_t{up[x - 1]} + up[x] + up[x + 1] + mid[x - 1] + mid[x + 1] +
                         down[x - 1] + down[x] + down[x + 1];
    out[x] = mid[x] == 0 ? static_cast<uint16_t>(sum >> 3) : out[x];
  }
}

VELMORA_ROW_KERNEL void ZeroRowBelow(uint16_t* __restrict values, const float* __restrict levels,
                                     int count) {
  for (int x = 0; x < count; ++x) {
    values[x] = static_cast<float>(values[x]) - levels[x] <= 0 ? 0 : values[x];
  }
}

}  // namespace velmora::image
