/*
 * Kept pixels arrive in bands that are appended in row order, which builds a compressed row
 * layout: rowStart_ counts the entries before each row, and columns_ and values_ hold the entries.
 * Find locates a pixel by a binary search among its row's columns and keeps its last answer, since
 * the fill asks about the same pixel several times in a row. The taken_ bits run parallel to the
 * entries and grow as they do.
 */
#include "stars/sparse_star_mask.h"

namespace velmora::stars {

// Columns go in ascending order because x only increases, and Find's lower_bound depends on that
// order.
void SparseStarMask::Band::AddRow(const uint16_t* row, int width) {
  uint32_t count = 0;
  for (int x = 0; x < width; ++x) {
    if (row[x] == 0) continue;
    columns.push_back(static_cast<uint32_t>(x));
    values.push_back(row[x]);
    ++count;
  }
  rowCounts.push_back(count);
}

SparseStarMask::SparseStarMask(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      rowStart_(static_cast<size_t>(height_) + 1, 0) {}

void SparseStarMask::Append(const Band& band) {
  // A band that does not start at the next missing row is dropped whole, both its rows and its
  // pixels.
  if (band.firstRow != rowsIn_) return;
  for (uint32_t count : band.rowCounts) {
    if (rowsIn_ >= height_) break;
    rowStart_[static_cast<size_t>(rowsIn_) + 1] = rowStart_[static_cast<size_t>(rowsIn_)] + count;
    ++rowsIn_;
  }
  columns_.insert(columns_.end(), band.columns.begin(), band.columns.end());
  values_.insert(values_.end(), band.values.begin(), band.values.end());
  // Resizing keeps the existing bits, so new entries start untaken. The cache is cleared because a
  // pixel of a row that was missing before was cached as kNone.
  taken_.resize((values_.size() + 63) / 64, 0);
  lastPixel_ = lastEntry_ = kNone;
}

size_t SparseStarMask::Find(size_t pixel) const {
  if (pixel == lastPixel_) return lastEntry_;
  lastPixel_ = pixel;
  lastEntry_ = kNone;
  if (width_ <= 0) return kNone;
  const size_t y = pixel / static_cast<size_t>(width_);
  // A row that has not been appended yet holds no kept pixels.
  if (y >= static_cast<size_t>(rowsIn_)) return kNone;
  const uint32_t column = static_cast<uint32_t>(pixel % static_cast<size_t>(width_));
  const auto begin = columns_.begin() + static_cast<std::ptrdiff_t>(rowStart_[y]);
  const auto end = columns_.begin() + static_cast<std::ptrdiff_t>(rowStart_[y + 1]);
  const auto at = std::lower_bound(begin, end, column);
  if (at != end && *at == column) lastEntry_ = static_cast<size_t>(at - columns_.begin());
  return lastEntry_;
}

}  // namespace velmora::stars
