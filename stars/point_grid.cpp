/*
 * Builds a bucket grid over the finite points: their bounding box is cut into square cells, point
 * indices are counting-sorted by cell (column by column, rows within each column), and a
 * two-dimensional running sum of cell counts is kept. Nearest scans only the cells covering the
 * square around the query, and CountInBox takes whole inner cells from the running sums and checks
 * only the edge cells point by point. PairNearest lays points onto the grid through the inverse
 * transform and hands each grid point to the nearest claimant. The grid holds a reference to the
 * points, so that vector must outlive it and stay unchanged.
 */
#include "stars/point_grid.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace velmora::stars {
namespace {

// Caps both columns and rows, so the bucket and running-sum arrays stay near a million entries
// however far the points spread.
constexpr int kMaxCellsPerAxis = 1024;

}  // namespace

PointGrid::PointGrid(const std::vector<PlanePoint>& points, double cellSize) : points_(points) {
  // With no finite point the box stays at zero, giving one empty cell; entries_ then stays empty
  // and every query returns -1 or 0.
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool any = false;
  for (const PlanePoint& p : points_) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    if (!any) minX = maxX = p.x, minY = maxY = p.y, any = true;
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  originX_ = minX;
  originY_ = minY;
  // The cells grow when the points spread wider than the grid can hold.
  cell_ = std::max({cellSize, (maxX - minX) / (kMaxCellsPerAxis - 1),
                    (maxY - minY) / (kMaxCellsPerAxis - 1), 1e-9});
  // Example: a spread of 5000 pixels with cellSize 50 keeps cell_ at 50, because 5000 / 1023 is
  // about 4.9, and gives 100 + 1 = 101 columns.
  columns_ = static_cast<int>((maxX - minX) / cell_) + 1;
  rows_ = static_cast<int>((maxY - minY) / cell_) + 1;
  // One extra slot so that offsets_[c + 1] bounds bucket c; counts are first written one slot
  // ahead and then summed into bucket starts.
  offsets_.assign(static_cast<size_t>(columns_) * rows_ + 1, 0);
  auto bucket = [&](const PlanePoint& p) {
    return static_cast<size_t>(CellX(p.x)) * rows_ + static_cast<size_t>(CellY(p.y));
  };
  for (const PlanePoint& p : points_) {
    if (std::isfinite(p.x) && std::isfinite(p.y)) ++offsets_[bucket(p) + 1];
  }
  for (size_t c = 1; c < offsets_.size(); ++c) offsets_[c] += offsets_[c - 1];
  entries_.assign(offsets_.back(), 0);
  // A zero row and column sit in front, so each entry counts the cells to its left and above; the
  // step adds this cell's count to the sums on the left and above and takes away their overlap.
  cumulative_.assign(static_cast<size_t>(columns_ + 1) * (rows_ + 1), 0);
  for (int cx = 0; cx < columns_; ++cx) {
    for (int cy = 0; cy < rows_; ++cy) {
      const size_t c = static_cast<size_t>(cx) * rows_ + cy;
      const size_t at = static_cast<size_t>(cx + 1) * (rows_ + 1) + (cy + 1);
      cumulative_[at] = (offsets_[c + 1] - offsets_[c]) + cumulative_[at - 1] +
                        cumulative_[at - (rows_ + 1)] - cumulative_[at - (rows_ + 1) - 1];
    }
  }
  // These are the write positions of the buckets; filling in index order keeps each bucket's
  // indices ascending.
  std::vector<uint32_t> next(offsets_.begin(), offsets_.end() - 1);
  for (size_t i = 0; i < points_.size(); ++i) {
    const PlanePoint& p = points_[i];
    if (std::isfinite(p.x) && std::isfinite(p.y))
      entries_[next[bucket(p)]++] = static_cast<uint32_t>(i);
  }
}

int PointGrid::CellX(double x) const {
  // Clamping puts positions beyond the box into the edge cells, so a query reaching past the grid
  // still scans valid cells.
  return std::clamp(static_cast<int>(std::floor((x - originX_) / cell_)), 0, columns_ - 1);
}

int PointGrid::CellY(double y) const {
  return std::clamp(static_cast<int>(std::floor((y - originY_) / cell_)), 0, rows_ - 1);
}

int PointGrid::Nearest(PlanePoint p, double radius, double* distance) const {
  // The test !(radius >= 0) also turns away a NaN radius.
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !(radius >= 0) || entries_.empty()) return -1;
  // Outside the grid by more than the radius: nothing can be near.
  const double lastX = originX_ + columns_ * cell_, lastY = originY_ + rows_ * cell_;
  if (p.x < originX_ - radius || p.y < originY_ - radius || p.x > lastX + radius ||
      p.y > lastY + radius) {
    return -1;
  }
  const int x0 = CellX(p.x - radius), x1 = CellX(p.x + radius);
  const int y0 = CellY(p.y - radius), y1 = CellY(p.y + radius);
  int best = -1;
  // Starting at radius squared, with the tie branch taking the first equal hit, admits a point
  // lying exactly at the radius.
  double bestSquare = radius * radius;
  for (int cx = x0; cx <= x1; ++cx) {
    const size_t column = static_cast<size_t>(cx) * rows_;
    // Within one column, cells y0 to y1 lie next to each other in entries_, so a single range
    // covers them.
    for (uint32_t e = offsets_[column + y0]; e < offsets_[column + y1 + 1]; ++e) {
      const uint32_t i = entries_[e];
      const double dx = points_[i].x - p.x, dy = points_[i].y - p.y;
      const double square = dx * dx + dy * dy;
      if (square < bestSquare ||
          (square == bestSquare && (best < 0 || static_cast<int>(i) < best))) {
        best = static_cast<int>(i);
        bestSquare = square;
      }
    }
  }
  if (best >= 0 && distance) *distance = std::sqrt(bestSquare);
  return best;
}

int PointGrid::CountInBox(double minX, double minY, double maxX, double maxY) const {
  if (!(minX <= maxX) || !(minY <= maxY) || entries_.empty()) return 0;
  const int x0 = CellX(minX), x1 = CellX(maxX), y0 = CellY(minY), y1 = CellY(maxY);
  // The cells strictly between the edge cells lie wholly inside the box and
  // are counted from the running sums; only the edge cells are looked into.
  int count = 0;
  // Needs a cell strictly between the edges on both axes; e.g. x0 = 2, x1 = 5, y0 = 1, y1 = 4
  // gives at(5,4) - at(3,4) - at(5,2) + at(3,2), which is columns 3 to 4 and rows 2 to 3.
  if (x1 - x0 >= 2 && y1 - y0 >= 2) {
    auto at = [&](int cx, int cy) {
      return static_cast<int64_t>(cumulative_[static_cast<size_t>(cx) * (rows_ + 1) + cy]);
    };
    count += static_cast<int>(at(x1, y1) - at(x0 + 1, y1) - at(x1, y0 + 1) + at(x0 + 1, y0 + 1));
  }
  auto cellCount = [&](int cx, int cy) {
    const size_t c = static_cast<size_t>(cx) * rows_ + cy;
    for (uint32_t e = offsets_[c]; e < offsets_[c + 1]; ++e) {
      const PlanePoint& q = points_[entries_[e]];
      count += q.x >= minX && q.x <= maxX && q.y >= minY && q.y <= maxY;
    }
  };
  // Edge columns are checked whole, and inner columns only in their edge rows; when the box is too
  // thin for the sums, these checks still cover every row, and y1 != y0 keeps one row from being
  // counted twice.
  for (int cx = x0; cx <= x1; ++cx) {
    if (cx == x0 || cx == x1) {
      for (int cy = y0; cy <= y1; ++cy) cellCount(cx, cy);
    } else {
      cellCount(cx, y0);
      if (y1 != y0) cellCount(cx, y1);
    }
  }
  return count;
}

std::vector<NearestPair> PairNearest(const PointGrid& grid, const std::vector<PlanePoint>& points,
                                     const std::vector<int>* indices, const Similarity& toPoints,
                                     double radius, std::vector<int>& owner) {
  std::vector<NearestPair> candidates;
  // A transform of scale 0 has no inverse and gives no pairs.
  const std::optional<Similarity> inverse = toPoints.Inverse();
  if (!inverse) return candidates;
  const double scale = toPoints.Scale();
  auto lay = [&](int i) {
    double distance = 0;
    // Points are carried into the grid's units, so the radius is divided by the scale and the
    // distance multiplied back; e.g. scale 2 and radius 3 search 1.5 grid units, and a hit at 1
    // reports 2.
    const int nearest = grid.Nearest(inverse->Apply(points[i]), radius / scale, &distance);
    if (nearest >= 0) candidates.push_back({i, nearest, distance * scale});
  };
  if (indices) {
    for (int i : *indices) lay(i);
  } else {
    for (size_t i = 0; i < points.size(); ++i) lay(static_cast<int>(i));
  }
  // The stable sort keeps the input order among equal distances, so the earlier point wins a
  // shared grid point.
  std::stable_sort(
      candidates.begin(), candidates.end(),
      [](const NearestPair& a, const NearestPair& b) { return a.distance < b.distance; });
  std::vector<NearestPair> pairs;
  for (const NearestPair& m : candidates) {
    // A point whose nearest grid point is already taken is dropped, not moved to its next-nearest
    // one.
    if (owner[m.gridPoint] >= 0) continue;
    owner[m.gridPoint] = m.point;
    pairs.push_back(m);
  }
  // Restores owner to all -1 so the scratch can serve the next call.
  for (const NearestPair& m : pairs) owner[m.gridPoint] = -1;
  return pairs;
}

}  // namespace velmora::stars
