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

// A point laid onto its nearest point of a grid.
struct NearestPair {
  int point, gridPoint;
  double distance;  // in the points' units
};

// Each point (those of `indices`, or all) laid onto the grid point nearest
// it within radius, through the transform that takes the grid's points to
// the points; each grid point is given to one point only, the nearer.
// Nearest first. owner is scratch of one entry a grid point, all -1 (and
// left so).
std::vector<NearestPair> PairNearest(const PointGrid& grid, const std::vector<PlanePoint>& points,
                                     const std::vector<int>* indices, const Similarity& toPoints,
                                     double radius, std::vector<int>& owner);

}  // namespace velmora::stars
