// A neighbourhood filter of a 16-bit picture run in place: each row is
// filtered from the rows above, at and below it as they were before the
// filter, so the result is the one a filter from the picture into a second
// one gives, with a few rows of room per thread instead of that second
// picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "common/row_bands.h"

namespace velmora::common {

// Filters rows firstRow .. endRow - 1 of `values` (rows of `width` values;
// rows firstRow - 1 and endRow must exist) in place, bands of rows on
// several threads. makeFilter() is called once per band and gives that
// band's filter, called as filter(window, out, row): window points at the
// row as it was, with the rows above and below it as they were at
// window - width and window + width; out holds the row as it was and takes
// its filtered values.
template <typename MakeFilter>
void FilterRowsInPlace(uint16_t* values, int width, int firstRow, int endRow,
                       MakeFilter makeFilter) {
  if (width <= 0 || endRow <= firstRow) return;
  const size_t w = static_cast<size_t>(width);
  const size_t rowBytes = w * sizeof(uint16_t);
  // The first and last row of a band are read by the bands beside it: they
  // are written once every band is done.
  std::mutex heldBack;
  std::vector<std::pair<int, std::vector<uint16_t>>> later;
  ForEachRowBand(firstRow, endRow, [&](int first, int end) {
    auto filter = makeFilter();
    std::vector<uint16_t> window(3 * w), out(w);
    std::memcpy(window.data(), values + static_cast<size_t>(first - 1) * w, 2 * rowBytes);
    for (int y = first; y < end; ++y) {
      // The row below is still as it was: this band writes it later, and
      // the next band holds its first row back.
      std::memcpy(window.data() + 2 * w, values + static_cast<size_t>(y + 1) * w, rowBytes);
      std::memcpy(out.data(), window.data() + w, rowBytes);
      filter(window.data() + w, out.data(), y);
      if (y == first || y == end - 1) {
        const std::lock_guard<std::mutex> lock(heldBack);
        later.emplace_back(y, out);
      } else {
        std::memcpy(values + static_cast<size_t>(y) * w, out.data(), rowBytes);
      }
      std::memmove(window.data(), window.data() + w, 2 * rowBytes);
    }
  });
  for (const auto& [row, filtered] : later) {
    std::memcpy(values + static_cast<size_t>(row) * w, filtered.data(), rowBytes);
  }
}

}  // namespace velmora::common
