// The sky of an image cell by cell: its level and scatter measured in each
// cell of a grid by the same robust estimate as the whole frame's sky
// (sky_noise.h), cells that a bright star or a galaxy lifts above their
// neighbours replaced by the median of their 3 x 3 neighbourhood, and
// interpolated between the cell centres. A sky that brightens across the
// frame (moonlight, twilight, light pollution, vignetting) is followed, so
// a star is cut at the same number of scatters above the sky wherever it
// stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/fits_image.h"
#include "image/level_grid.h"
#include "stars/sky_noise.h"

namespace velmora::stars {

// Cells of at least 64 pixels square, large beside a star image, and at
// most 32 across the frame's longer side, small beside the slopes of the
// sky across a frame. The finer cells, half as large, follow the sky's
// shorter slopes (the halo of a bright star or galaxy, a nebula).
int SkyCellSize(int width, int height, bool finer);

// The frame's sky of a map is the medians of the cells' levels and
// scatters, which a slope of the sky does not widen as it widens the
// spread of all the frame's values.
using image::SkyMap;
inline SkyNoise FrameSky(const SkyMap& map) { return {map.frameLevel, map.frameScatter}; }

// The values a sky map is measured from: in each cell of about cellSize
// pixels a grid of samples, every step-th pixel of every step-th row (about
// a thousand of them tell a cell's sky). They are taken row by row, in any
// order and from any thread for different rows, so that a picture passing
// by in bands gives the map a whole picture gives.
class SkySamples {
 public:
  SkySamples(int width, int height, int cellSize);
  bool Empty() const { return cells_.empty(); }
  // Keeps the samples of row y (width values).
  void TakeRow(int y, const uint16_t* row);

 private:
  friend SkyMap MeasureSkyMap(const SkySamples& samples);
  struct Cell {
    int left, right, top, bottom;
    int columnStep, rowStep;
    int columns, rows;  // samples across and down
    size_t offset;      // of the first sample in values_, row by row
  };
  int width_ = 0, height_ = 0, cellsX_ = 0, cellsY_ = 0;
  std::vector<Cell> cells_;
  std::vector<int> cellRowOf_;  // of every pixel row
  std::vector<uint16_t> values_;
};

// The sky map of the samples: each cell's level, then the scatter of its
// samples about the sky interpolated between the levels. No samples give
// an empty map and the default sky.
SkyMap MeasureSkyMap(const SkySamples& samples);

// The sky of values (width x height, row by row) in cells of about
// cellSize pixels: each cell's level, then the scatter of its pixels about
// the sky interpolated between the levels, so that a slope of the sky
// across a cell does not count as noise. No values give an empty map and
// the default sky.
SkyMap MeasureSkyMap(const uint16_t* values, int width, int height, int cellSize);
// The sky map of the image's display buffer, in the cells SkyCellSize
// gives the image.
SkyMap MeasureSkyMap(const image::FitsImage& image, bool finer);

// The level sigmas scatters above the sky, cell by cell.
image::LevelGrid LevelsAboveSky(const SkyMap& sky, double sigmas);

}  // namespace velmora::stars
