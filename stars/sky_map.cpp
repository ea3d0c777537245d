#include "stars/sky_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "common/row_bands.h"
#include "image/display_value_counts.h"

namespace velmora::stars {
namespace {

// About this many pixels of a cell tell its sky: a grid of them, every
// step-th pixel of every step-th row. Neighbouring pixels of the smoothed
// detection picture share most of their noise, and so do the pixels of one
// star, so a grid of samples tells the sky nearly as well as all the
// pixels do.
constexpr int kSamplesPerCell = 1024;

int SampleStep(int cellPixels) {
  return std::max(1,
                  static_cast<int>(std::sqrt(static_cast<double>(cellPixels) / kSamplesPerCell)));
}

int CellCount(int size, int cellSize) {
  return std::max(1, (size + cellSize / 2) / std::max(cellSize, 1));
}

// The value of grid cell (i, j), continued linearly past the grid's edges,
// so that the median of an edge cell's neighbourhood keeps a slope of the
// sky where it is.
float Extended(const image::LevelGrid& grid, int i, int j) {
  const int nx = grid.CellsX(), ny = grid.CellsY();
  const auto alongRows = [&](int column) -> double {
    if (j < 0)
      return ny > 1 ? 2.0 * grid.Cell(column, 0) - grid.Cell(column, 1) : grid.Cell(column, 0);
    if (j >= ny) {
      return ny > 1 ? 2.0 * grid.Cell(column, ny - 1) - grid.Cell(column, ny - 2)
                    : grid.Cell(column, ny - 1);
    }
    return grid.Cell(column, j);
  };
  if (i < 0) return static_cast<float>(nx > 1 ? 2.0 * alongRows(0) - alongRows(1) : alongRows(0));
  if (i >= nx) {
    return static_cast<float>(nx > 1 ? 2.0 * alongRows(nx - 1) - alongRows(nx - 2)
                                     : alongRows(nx - 1));
  }
  return static_cast<float>(alongRows(i));
}

// The 3 x 3 neighbourhood of each cell; past the edges the grid goes on
// linearly (continued) or repeats its edge cells.
template <typename Combine>
image::LevelGrid CombineNeighbourhoods(const image::LevelGrid& grid, bool continued,
                                       Combine combine) {
  image::LevelGrid combined = grid;
  const auto at = [&](int i, int j) {
    if (continued) return Extended(grid, i, j);
    return grid.Cell(std::clamp(i, 0, grid.CellsX() - 1), std::clamp(j, 0, grid.CellsY() - 1));
  };
  for (int j = 0; j < grid.CellsY(); ++j) {
    for (int i = 0; i < grid.CellsX(); ++i) {
      std::array<float, 9> around;
      int k = 0;
      for (int dj = -1; dj <= 1; ++dj) {
        for (int di = -1; di <= 1; ++di) around[k++] = at(i + di, j + dj);
      }
      combined.Cell(i, j) = combine(around);
    }
  }
  return combined;
}

// Each cell replaced by the median of its neighbourhood: a cell that a
// bright star, its halo or a small galaxy lifts above its neighbours falls
// back to them, while a plane of sky stays as it is.
image::LevelGrid MedianOfNeighbourhoods(const image::LevelGrid& grid, bool continued) {
  return CombineNeighbourhoods(grid, continued, [](std::array<float, 9>& around) {
    std::nth_element(around.begin(), around.begin() + 4, around.end());
    return around[4];
  });
}

// Each cell replaced by the mean of its neighbourhood: the scatter of the
// sky changes slowly over a frame, and one cell's estimate of it is a few
// per cent off.
image::LevelGrid MeanOfNeighbourhoods(const image::LevelGrid& grid) {
  return CombineNeighbourhoods(grid, false, [](std::array<float, 9>& around) {
    double sum = 0;
    for (float v : around) sum += v;
    return static_cast<float>(sum / 9);
  });
}

// Calls measure(i, j, left, right, top, bottom) for every cell of the grid,
// each band of pixel rows taking the rows of cells that begin in it.
template <typename Measure>
void ForEachCell(const image::LevelGrid& grid, int height, Measure measure) {
  common::ForEachRowBand(0, height, [&](int firstRow, int endRow) {
    for (int j = 0; j < grid.CellsY(); ++j) {
      const int top = grid.CellBegin(j, false);
      if (top < firstRow || top >= endRow) continue;
      const int bottom = grid.CellBegin(j + 1, false);
      for (int i = 0; i < grid.CellsX(); ++i) {
        measure(i, j, grid.CellBegin(i, true), grid.CellBegin(i + 1, true), top, bottom);
      }
    }
  });
}

// The differences from the sky are counted in quarters of a display value,
// about the middle of the display range.
constexpr float kResidualSteps = 4;
constexpr float kResidualZero = 32768.5f;  // and a half, to round

float Median(std::vector<float> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

}  // namespace

SkySamples::SkySamples(int width, int height, int cellSize) {
  if (width < 1 || height < 1) return;
  width_ = width;
  height_ = height;
  cellsX_ = CellCount(width, cellSize);
  cellsY_ = CellCount(height, cellSize);
  const image::LevelGrid grid(width, height, cellsX_, cellsY_);
  const int step = SampleStep((width / cellsX_) * (height / cellsY_));
  // A cell narrower or lower than a step is sampled whole in that direction.
  const auto stepOver = [step](int begin, int end) { return end - begin > step ? step : 1; };
  cellRowOf_.assign(static_cast<size_t>(height), 0);
  size_t offset = 0;
  for (int j = 0; j < cellsY_; ++j) {
    const int top = grid.CellBegin(j, false), bottom = grid.CellBegin(j + 1, false);
    for (int y = top; y < bottom; ++y) cellRowOf_[static_cast<size_t>(y)] = j;
    for (int i = 0; i < cellsX_; ++i) {
      Cell cell;
      cell.left = grid.CellBegin(i, true);
      cell.right = grid.CellBegin(i + 1, true);
      cell.top = top;
      cell.bottom = bottom;
      cell.columnStep = stepOver(cell.left, cell.right);
      cell.rowStep = stepOver(top, bottom);
      cell.columns = (cell.right - cell.left + cell.columnStep - 1) / cell.columnStep;
      cell.rows = (bottom - top + cell.rowStep - 1) / cell.rowStep;
      cell.offset = offset;
      offset += static_cast<size_t>(cell.columns) * cell.rows;
      cells_.push_back(cell);
    }
  }
  values_.assign(offset, 0);
}

void SkySamples::TakeRow(int y, const uint16_t* row) {
  if (y < 0 || y >= height_) return;
  const int j = cellRowOf_[static_cast<size_t>(y)];
  for (int i = 0; i < cellsX_; ++i) {
    const Cell& cell = cells_[static_cast<size_t>(j) * cellsX_ + i];
    const int sampleRow = y - cell.top;
    if (sampleRow % cell.rowStep != 0) return;  // the same for every cell of the row
    uint16_t* out =
        values_.data() + cell.offset + static_cast<size_t>(sampleRow / cell.rowStep) * cell.columns;
    for (int k = 0; k < cell.columns; ++k) out[k] = row[cell.left + k * cell.columnStep];
  }
}

SkyMap MeasureSkyMap(const SkySamples& samples) {
  SkyMap map;
  if (samples.Empty()) return map;
  const int width = samples.width_, height = samples.height_;
  const int cellsX = samples.cellsX_, cellsY = samples.cellsY_;
  const auto cellOf = [&](int i, int j) -> const SkySamples::Cell& {
    return samples.cells_[static_cast<size_t>(j) * cellsX + i];
  };
  image::LevelGrid level(width, height, cellsX, cellsY);
  ForEachCell(level, height, [&](int i, int j, int left, int right, int top, int bottom) {
    const SkySamples::Cell& cell = cellOf(i, j);
    image::DisplayValueCounts counts(static_cast<size_t>(right - left) * (bottom - top));
    counts.Add(samples.values_.data() + cell.offset,
               static_cast<size_t>(cell.columns) * cell.rows);
    level.Cell(i, j) = static_cast<float>(MeasureSkyNoise(counts).level);
  });
  map.level = MedianOfNeighbourhoods(level, true);

  // The scatter about the sky: within a cell the sky is taken as the plane
  // through its level with the slopes of its neighbours' levels, so that a
  // slope across the cell widens the spread of its values but not the
  // noise a star stands in.
  image::LevelGrid scatter(width, height, cellsX, cellsY);
  ForEachCell(scatter, height, [&](int i, int j, int left, int right, int top, int bottom) {
    const SkySamples::Cell& cell = cellOf(i, j);
    const int columnStep = cell.columnStep, rowStep = cell.rowStep;
    const image::LevelGrid& sky = map.level;
    const double centreX = 0.5 * (left + right - 1), centreY = 0.5 * (top + bottom - 1);
    const double cellWidth = static_cast<double>(width) / cellsX;
    const double cellHeight = static_cast<double>(height) / cellsY;
    const float slopeX =
        static_cast<float>((Extended(sky, i + 1, j) - Extended(sky, i - 1, j)) / (2 * cellWidth));
    const float slopeY =
        static_cast<float>((Extended(sky, i, j + 1) - Extended(sky, i, j - 1)) / (2 * cellHeight));
    std::vector<uint16_t> residuals;
    residuals.reserve(static_cast<size_t>(cell.columns) * cell.rows);
    const uint16_t* sample = samples.values_.data() + cell.offset;
    for (int y = top; y < bottom; y += rowStep) {
      const float rowSky = sky.Cell(i, j) + slopeY * static_cast<float>(y - centreY) +
                           slopeX * static_cast<float>(left - centreX);
      const float skyStep = slopeX * columnStep;
      for (int k = 0; k < cell.columns; ++k) {
        const float code = kResidualSteps * (*sample++ - (rowSky + skyStep * k)) + kResidualZero;
        residuals.push_back(static_cast<uint16_t>(std::clamp(code, 0.0f, 65535.0f)));
      }
    }
    image::DisplayValueCounts counts(residuals.size());
    counts.Add(residuals.data(), residuals.size());
    // Display values are whole numbers: a scatter below one cannot be told.
    scatter.Cell(i, j) =
        static_cast<float>(std::max(1.0, MeasureSkyNoise(counts).scatter / kResidualSteps));
  });
  map.scatter = MeanOfNeighbourhoods(MedianOfNeighbourhoods(scatter, false));

  std::vector<float> levels, scatters;
  for (int j = 0; j < cellsY; ++j) {
    for (int i = 0; i < cellsX; ++i) {
      levels.push_back(map.level.Cell(i, j));
      scatters.push_back(map.scatter.Cell(i, j));
    }
  }
  map.frameLevel = Median(levels);
  map.frameScatter = std::max(1.0f, Median(scatters));
  return map;
}

SkyMap MeasureSkyMap(const uint16_t* values, int width, int height, int cellSize) {
  if (values == nullptr || width < 1 || height < 1) return {};
  SkySamples samples(width, height, cellSize);
  common::ForEachRowBand(0, height, [&](int first, int end) {
    for (int y = first; y < end; ++y) samples.TakeRow(y, values + static_cast<size_t>(y) * width);
  });
  return MeasureSkyMap(samples);
}

int SkyCellSize(int width, int height, bool finer) {
  const int size = std::max(64, (std::max(width, height) + 31) / 32);
  return finer ? size / 2 : size;
}

SkyMap MeasureSkyMap(const image::FitsImage& image, bool finer) {
  if (!image.HasBuffers() || image.width < 1 || image.height < 1 ||
      image.displayBuffer.size() < static_cast<size_t>(image.width) * image.height) {
    return {};
  }
  return MeasureSkyMap(image.displayBuffer.data(), image.width, image.height,
                       SkyCellSize(image.width, image.height, finer));
}

image::LevelGrid LevelsAboveSky(const SkyMap& sky, double sigmas) {
  image::LevelGrid levels = sky.level;
  for (int j = 0; j < levels.CellsY(); ++j) {
    for (int i = 0; i < levels.CellsX(); ++i) {
      levels.Cell(i, j) =
          static_cast<float>(sky.level.Cell(i, j) + sigmas * sky.scatter.Cell(i, j));
    }
  }
  return levels;
}

}  // namespace velmora::stars
