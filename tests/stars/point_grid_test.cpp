#include "stars/point_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace velmora::stars {
namespace {

// The grid answers as a look at every point would, near and far from the
// points, for points spread far wider than the grid has cells.
TEST(PointGrid, AnswersAsAFullScanDoes) {
  std::mt19937 random(9);
  for (double spread : {300.0, 1e6}) {
    std::uniform_real_distribution<double> place(-spread, spread);
    std::vector<PlanePoint> points;
    for (int k = 0; k < 2000; ++k) points.push_back({place(random), place(random)});
    points.push_back(points[17]);  // a double: the lower index wins
    const PointGrid grid(points, 16);
    for (int trial = 0; trial < 500; ++trial) {
      const PlanePoint q{1.2 * place(random), 1.2 * place(random)};
      const double radius = trial % 2 ? 5 : spread / 20;
      int nearest = -1;
      double best = radius;
      int inBox = 0;
      for (size_t i = 0; i < points.size(); ++i) {
        const double d = std::hypot(points[i].x - q.x, points[i].y - q.y);
        if (d < best || (d == best && nearest < 0)) best = d, nearest = static_cast<int>(i);
        inBox += std::fabs(points[i].x - q.x) <= radius && std::fabs(points[i].y - q.y) <= radius;
      }
      double distance = -1;
      EXPECT_EQ(grid.Nearest(q, radius, &distance), nearest);
      if (nearest >= 0) {
        EXPECT_NEAR(distance, best, 1e-9);
      }
      EXPECT_EQ(grid.CountInBox(q.x - radius, q.y - radius, q.x + radius, q.y + radius), inBox);
    }
    EXPECT_EQ(grid.Nearest(points[17], 0.001), 17);
  }
  const std::vector<PlanePoint> none;
  EXPECT_EQ(PointGrid(none, 8).Nearest({0, 0}, 100), -1);
}

}  // namespace
}  // namespace velmora::stars
