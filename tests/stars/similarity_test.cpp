#include "stars/similarity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace velmora::stars {
namespace {

// Turns, scales and shifts of every size: two points give the transform
// exactly, its inverse undoes it, and a least-squares fit over noisy points
// comes back to it.
TEST(Similarity, FromTwoPointsInverseAndFit) {
  struct Case {
    double turnDegrees, scale, tx, ty;
  };
  const Case cases[] = {{0, 1, 0, 0},      {0.3, 1.002, 7.5, -3.25}, {-90, 0.5, 100, 20},
                        {180, 1, -40, 30}, {135, 2.5, 0, 1000},      {-179.9, 0.98, 1e3, -1e3}};
  std::mt19937 random(3);
  std::uniform_real_distribution<double> place(-500, 2500);
  std::normal_distribution<double> noise(0, 0.1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.turnDegrees);
    const double t = c.turnDegrees * M_PI / 180;
    Similarity truth{c.scale * std::cos(t), c.scale * std::sin(t), c.tx, c.ty};
    const PlanePoint p1{10, 20}, p2{-300, 450};
    const std::optional<Similarity> s =
        Similarity::FromTwoPoints(p1, p2, truth.Apply(p1), truth.Apply(p2));
    ASSERT_TRUE(s.has_value());
    EXPECT_NEAR(s->a, truth.a, 1e-12);
    EXPECT_NEAR(s->b, truth.b, 1e-12);
    EXPECT_NEAR(s->tx, truth.tx, 1e-9);
    EXPECT_NEAR(s->ty, truth.ty, 1e-9);
    EXPECT_NEAR(s->Scale(), c.scale, 1e-12);
    EXPECT_NEAR(std::remainder(s->TurnRadians() - t, 2 * M_PI), 0, 1e-12);
    const PlanePoint back = s->Inverse()->Apply(truth.Apply({123, -45}));
    EXPECT_NEAR(back.x, 123, 1e-9);
    EXPECT_NEAR(back.y, -45, 1e-9);

    std::vector<PlanePoint> from, to;
    for (int k = 0; k < 200; ++k) {
      const PlanePoint p{place(random), place(random)};
      PlanePoint q = truth.Apply(p);
      q.x += noise(random), q.y += noise(random);
      from.push_back(p), to.push_back(q);
    }
    const std::optional<Similarity> fit = FitSimilarity(from, to);
    ASSERT_TRUE(fit.has_value());
    for (const PlanePoint& corner : {PlanePoint{0, 0}, PlanePoint{2000, 2000}}) {
      const PlanePoint a = fit->Apply(corner), b = truth.Apply(corner);
      EXPECT_LT(std::hypot(a.x - b.x, a.y - b.y), 0.05);
    }
  }
  // Coincident points give nothing.
  EXPECT_FALSE(Similarity::FromTwoPoints({1, 1}, {1, 1}, {0, 0}, {5, 5}).has_value());
  EXPECT_FALSE(FitSimilarity({{1, 1}, {1, 1}}, {{0, 0}, {2, 2}}).has_value());
  EXPECT_FALSE((Similarity{0, 0, 1, 1}.Inverse().has_value()));
}

}  // namespace
}  // namespace velmora::stars
