#include "stars/sky_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "image/level_grid.h"

namespace velmora::stars {
namespace {

// A plane set at the cell centres comes back everywhere, edges and corners
// included, from both the pixel look-up and the row fill, for grids of one
// cell, of a few and of uneven cells.
TEST(LevelGrid, FollowsAPlaneUpToTheEdges) {
  struct Case {
    int width, height, cellsX, cellsY;
  };
  for (const Case& c :
       {Case{100, 80, 1, 1}, Case{100, 80, 2, 3}, Case{257, 131, 5, 4}, Case{64, 640, 1, 10}}) {
    SCOPED_TRACE(::testing::Message()
                 << c.width << "x" << c.height << " in " << c.cellsX << "x" << c.cellsY);
    image::LevelGrid grid(c.width, c.height, c.cellsX, c.cellsY);
    ASSERT_FALSE(grid.Empty());
    const double slopeX = c.cellsX > 1 ? 0.75 : 0, slopeY = c.cellsY > 1 ? -1.25 : 0;
    const auto plane = [&](double x, double y) { return 500 + slopeX * x + slopeY * y; };
    for (int j = 0; j < grid.CellsY(); ++j) {
      for (int i = 0; i < grid.CellsX(); ++i) {
        const double x = (grid.CellBegin(i, true) + grid.CellBegin(i + 1, true) - 1) / 2.0;
        const double y = (grid.CellBegin(j, false) + grid.CellBegin(j + 1, false) - 1) / 2.0;
        grid.Cell(i, j) = static_cast<float>(plane(x, y));
      }
    }
    std::vector<float> row(static_cast<size_t>(c.width));
    for (int y : {0, 1, c.height / 2, c.height - 1}) {
      grid.FillRow(y, 0, c.width, row.data());
      for (int x : {0, 1, c.width / 3, c.width - 1}) {
        // Uneven cells put a centre half a pixel off the plane's.
        EXPECT_NEAR(grid.At(x, y), plane(x, y), 1.0) << x << ", " << y;
        EXPECT_NEAR(row[static_cast<size_t>(x)], grid.At(x, y), 1e-3) << x << ", " << y;
      }
    }
  }
  EXPECT_TRUE(image::LevelGrid(0, 10, 1, 1).Empty());
  EXPECT_TRUE(image::LevelGrid(10, 10, 0, 1).Empty());
}

// Display values of a sky rising across the frame, with noise, whole as the
// display scaling cuts them.
std::vector<uint16_t> Sky(int width, int height, double level, double rise, double noise,
                          unsigned seed) {
  std::vector<uint16_t> values(static_cast<size_t>(width) * height);
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0, noise);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double sky = level + rise * (x / (width - 1.0) - 0.5);
      values[static_cast<size_t>(y) * width + x] =
          static_cast<uint16_t>(std::clamp(std::floor(sky + gauss(random)), 0.0, 65535.0));
    }
  }
  return values;
}

// The map follows a sky that rises by 40 scatters across the frame, at its
// edges too, past a bright star's disc that covers most of a cell; the
// frame's scatter is the pixels' scatter, not the spread the slope gives
// all the values.
TEST(SkyMap, FollowsASlopeOfTheSkyPastABrightStar) {
  const int w = 640, h = 384;
  const double noise = 10, rise = 400;
  std::vector<uint16_t> values = Sky(w, h, 2000, rise, noise, 7);
  for (int y = 150; y < 230; ++y) {
    for (int x = 290; x < 350; ++x) {
      const double d2 = (x - 320.0) * (x - 320.0) + (y - 190.0) * (y - 190.0);
      uint16_t& v = values[static_cast<size_t>(y) * w + x];
      v = static_cast<uint16_t>(std::min(65535.0, v + 30000 * std::exp(-d2 / 800)));
    }
  }
  const SkyMap map = MeasureSkyMap(values.data(), w, h, 64);
  EXPECT_EQ(map.level.CellsX(), 10);
  EXPECT_EQ(map.level.CellsY(), 6);
  for (int y : {0, 100, 190, h - 1}) {
    for (int x : {0, 150, 320, w - 1}) {
      const double truth = 2000 + rise * (x / (w - 1.0) - 0.5) + 0.5;  // whole values count from v
      EXPECT_NEAR(map.level.At(x, y), truth, 0.25 * noise) << x << ", " << y;
      EXPECT_NEAR(map.scatter.At(x, y), noise, 0.1 * noise) << x << ", " << y;
    }
  }
  // The middle of the cells' levels: within a cell's rise of the frame's middle.
  EXPECT_NEAR(map.frameLevel, 2000.5, rise / map.level.CellsX());
  EXPECT_NEAR(map.frameScatter, noise, 0.1 * noise);
  EXPECT_GT(MeasureSkyNoise(values.data(), values.size()).scatter, 5 * noise);

  // The levels a cut takes: so many scatters above the sky, cell by cell.
  const image::LevelGrid cut = LevelsAboveSky(map, 3);
  EXPECT_NEAR(cut.At(10, 10), map.level.At(10, 10) + 3 * map.scatter.At(10, 10), 0.01);
}

TEST(SkyMap, SmallAndEmptyFrames) {
  EXPECT_TRUE(MeasureSkyMap(nullptr, 10, 10, 64).level.Empty());
  const std::vector<uint16_t> values = Sky(20, 3, 300, 0, 5, 1);
  const SkyMap map = MeasureSkyMap(values.data(), 20, 3, 64);
  ASSERT_FALSE(map.level.Empty());
  EXPECT_EQ(map.level.CellsX(), 1);
  EXPECT_NEAR(map.level.At(5, 1), 300.5, 3);
  const std::vector<uint16_t> one = {42};
  EXPECT_NEAR(MeasureSkyMap(one.data(), 1, 1, 32).level.At(0, 0), 42.5, 0.01);
}

}  // namespace
}  // namespace velmora::stars
