// A bucket grid over a fixed set of points, for "which point lies nearest,
// within a radius" and "how many lie in a box".
#pragma once

#include <cstdint>
#include <vector>

#include "stars/similarity.h"

namespace velmora::stars {

class PointGrid {
 public:
  // cellSize: the side of a bucket; a few times the usual query radius.
  PointGrid(const std::vector<PlanePoint>& points, double cellSize);

  // The index of the point nearest to p within radius (ties: the lower
  // index), or -1; distance, when given, receives its distance.
  int Nearest(PlanePoint p, double radius, double* distance = nullptr) const;
  // Points with minX <= x <= maxX and minY <= y <= maxY.
  int CountInBox(double minX, double minY, double maxX, double maxY) const;
  // Calls visit(index) for every point in that box, in no particular order.
  template <typename Visit>
  void ForEachInBox(double minX, double minY, double maxX, double maxY, Visit&& visit) const {
    if (!(minX <= maxX) || !(minY <= maxY) || entries_.empty()) return;
    const int x0 = CellX(minX), x1 = CellX(maxX), y0 = CellY(minY), y1 = CellY(maxY);
    for (int cx = x0; cx <= x1; ++cx) {
      const size_t column = static_cast<size_t>(cx) * rows_;
      for (uint32_t e = offsets_[column + y0]; e < offsets_[column + y1 + 1]; ++e) {
        const uint32_t i = entries_[e];
        const PlanePoint& q = points_[i];
        if (q.x >= minX && q.x <= maxX && q.y >= minY && q.y <= maxY) visit(i);
      }
    }
  }

 private:
  int CellX(double x) const;
  int CellY(double y) const;

  const std::vector<PlanePoint>& points_;
  double originX_ = 0, originY_ = 0, cell_ = 1;
  int columns_ = 1, rows_ = 1;
  std::vector<uint32_t> offsets_;  // bucket c holds entries_[offsets_[c] .. offsets_[c + 1])
  std::vector<uint32_t> entries_;
  // Points in the cells (0 .. x - 1, 0 .. y - 1), at [x * (rows_ + 1) + y].
  std::vector<uint32_t> cumulative_;
};

}  // namespace velmora::stars
