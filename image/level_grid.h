// A level that varies smoothly over an image (the sky, or the level the star
// mask was cut at), known at the centres of a grid of equal cells that tile
// the image and interpolated bilinearly between them. Beyond the outermost
// centres the interpolation goes on linearly, so a plane is followed right
// up to the edges of the image.
#pragma once

#include <cstddef>
#include <vector>

namespace velmora::image {

class LevelGrid {
 public:
  LevelGrid() = default;
  // cellsX x cellsY cells tiling an image of width x height pixels, every
  // level 0. No cells (an empty grid) when either count is below 1.
  LevelGrid(int width, int height, int cellsX, int cellsY);

  bool Empty() const { return levels_.empty(); }
  int CellsX() const { return cellsX_; }
  int CellsY() const { return cellsY_; }
  // The pixels of cell (i, j): columns CellBegin(i, true) to
  // CellBegin(i + 1, true) - 1, rows likewise.
  int CellBegin(int index, bool columns) const;
  float& Cell(int i, int j) { return levels_[static_cast<size_t>(j) * cellsX_ + i]; }
  float Cell(int i, int j) const { return levels_[static_cast<size_t>(j) * cellsX_ + i]; }

  // The level at pixel (x, y), pixel centres at whole numbers.
  float At(double x, double y) const;
  // The levels of the pixels first .. end - 1 of row y, into out[0 ..].
  void FillRow(int y, int first, int end, float* out) const;

 private:
  struct Span {
    int low;        // the lower of the two cells interpolated between
    double weight;  // of the higher one (below 0 or above 1 beyond the centres)
  };
  static Span SpanAt(double pixel, double cellSize, int cells);

  int width_ = 0, height_ = 0;
  int cellsX_ = 0, cellsY_ = 0;
  double cellWidth_ = 0, cellHeight_ = 0;
  std::vector<float> levels_;
};

// The sky of an image measured cell by cell (display units): its level and
// the scatter of a pixel about it, and the frame's own level and scatter.
struct SkyMap {
  LevelGrid level;
  LevelGrid scatter;
  double frameLevel = 0;
  double frameScatter = 1;
  bool Empty() const { return level.Empty(); }
};

}  // namespace velmora::image
