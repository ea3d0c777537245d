#include "image/level_grid.h"

#include <algorithm>
#include <cmath>

namespace velmora::image {

LevelGrid::LevelGrid(int width, int height, int cellsX, int cellsY) {
  if (width < 1 || height < 1 || cellsX < 1 || cellsY < 1) return;
  width_ = width;
  height_ = height;
  cellsX_ = std::min(cellsX, width);
  cellsY_ = std::min(cellsY, height);
  cellWidth_ = static_cast<double>(width) / cellsX_;
  cellHeight_ = static_cast<double>(height) / cellsY_;
  levels_.assign(static_cast<size_t>(cellsX_) * cellsY_, 0.0f);
}

int LevelGrid::CellBegin(int index, bool columns) const {
  const int cells = columns ? cellsX_ : cellsY_;
  const int size = columns ? width_ : height_;
  if (index >= cells) return size;
  return static_cast<int>(static_cast<long long>(index) * size / cells);
}

LevelGrid::Span LevelGrid::SpanAt(double pixel, double cellSize, int cells) {
  if (cells < 2) return {0, 0.0};
  // Pixel centres lie at whole numbers; cell i spans [i, i + 1) cell sizes
  // of the pixel edges, its centre half a cell in.
  const double u = (pixel + 0.5) * (1.0 / cellSize) - 0.5;
  const int low = std::clamp(static_cast<int>(std::floor(u)), 0, cells - 2);
  return {low, u - low};
}

float LevelGrid::At(double x, double y) const {
  if (Empty()) return 0.0f;
  // The same arithmetic as FillRow: down the columns, then along the row.
  const Span sy = SpanAt(y, cellHeight_, cellsY_);
  const int highY = std::min(sy.low + 1, cellsY_ - 1);
  const auto column = [&](int i) {
    return Cell(i, sy.low) + sy.weight * (Cell(i, highY) - Cell(i, sy.low));
  };
  if (cellsX_ == 1) return static_cast<float>(column(0));
  const Span sx = SpanAt(x, cellWidth_, cellsX_);
  const double a = column(sx.low);
  const double b = column(sx.low + 1);
  return static_cast<float>(a + sx.weight * (b - a));
}

void LevelGrid::FillRow(int y, int first, int end, float* out) const {
  if (first >= end) return;
  if (Empty()) {
    std::fill(out, out + (end - first), 0.0f);
    return;
  }
  const Span sy = SpanAt(y, cellHeight_, cellsY_);
  const int highY = std::min(sy.low + 1, cellsY_ - 1);
  // The row's level at a cell's centre column.
  const auto column = [&](int i) {
    return Cell(i, sy.low) + sy.weight * (Cell(i, highY) - Cell(i, sy.low));
  };
  if (cellsX_ == 1) {
    std::fill(out, out + (end - first), static_cast<float>(column(0)));
    return;
  }
  // Along the row the level is linear between neighbouring centres: a
  // stretch of pixels between two centres is one straight line.
  const double step = 1.0 / cellWidth_;
  int x = first;
  while (x < end) {
    const Span span = SpanAt(x, cellWidth_, cellsX_);
    // The stretch ends where the next centre is passed, or at the end.
    int stop = end;
    if (span.low < cellsX_ - 2) {
      const double next = (span.low + 1.5) * cellWidth_ - 0.5;
      stop = std::clamp(static_cast<int>(std::ceil(next)), x + 1, end);
      while (stop > x + 1 && (stop - 1 + 0.5) * step - 0.5 >= span.low + 1) --stop;
    }
    const double a = column(span.low), b = column(span.low + 1);
    // value = a + (u - low) (b - a), u = (x + 0.5) step - 0.5: linear in x.
    const float slope = static_cast<float>(step * (b - a));
    const float start = static_cast<float>(a + ((x + 0.5) * step - 0.5 - span.low) * (b - a));
    float* line = out + (x - first);
    const int n = stop - x;
    for (int k = 0; k < n; ++k) line[k] = start + slope * static_cast<float>(k);
    x = stop;
  }
}

}  // namespace velmora::image
