#include "stars/star_alignment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/scripted_message_service.h"

namespace velmora::stars {
namespace {

struct Star {
  double x, y, peak;
};

std::vector<Star> RandomStars(int count, int size, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> place(40, size - 40), peak(6000, 30000);
  std::vector<Star> stars;
  while (static_cast<int>(stars.size()) < count) {
    const Star s{place(random), place(random), peak(random)};
    bool apart = true;
    for (const Star& o : stars) apart = apart && std::hypot(s.x - o.x, s.y - o.y) > 15;
    if (apart) stars.push_back(s);
  }
  return stars;
}

// A display buffer of Gaussian stars on a flat sky with a little noise.
void Render(FitsImage& image, int size, const std::vector<Star>& stars, double dx, double dy,
            unsigned seed) {
  image.width = size;
  image.height = size;
  image.pixelCount = size * size;
  image.AllocateBuffers();
  image.backgroundLevel = 1000;
  image.maxLevel = 65535;
  image.sigma = 0.0023f;
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, 20);
  for (int r = 0; r < size; ++r) {
    for (int c = 0; c < size; ++c) {
      double v = 1000 + noise(random);
      for (const Star& s : stars) {
        const double d2 = std::pow(c - s.x - dx, 2) + std::pow(r - s.y - dy, 2);
        if (d2 < 100) v += s.peak * std::exp(-d2 / (2 * 1.6 * 1.6));
      }
      image.displayBuffer[static_cast<size_t>(r) * size + c] =
          static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
    }
  }
  image.backupBuffer = image.displayBuffer;
}

// The shift that lays the other image's stars on the reference's, to a
// fraction of a pixel: an identical copy is not moved at all, a copy moved
// by (+7, -3) or by a fraction of a pixel is moved back by just that.
TEST(StarAlignment, FindsTheShiftThatLaysTheStarsOnTheReference) {
  platform::ScopedScriptedMessages messages;
  const std::vector<Star> stars = RandomStars(35, 400, 7);
  FitsImage reference;
  Render(reference, 400, stars, 0, 0, 1);
  const AlignmentReference ref = PrepareAlignmentReference(reference);
  EXPECT_GE(ref.x.size(), 20u);
  EXPECT_LE(ref.x.size(), static_cast<size_t>(kMaxAlignmentStars));
  struct Case {
    double dx, dy;
    unsigned noiseSeed;
  };
  for (const Case& c : {Case{0, 0, 1}, Case{7, -3, 2}, Case{-2.6, 0.4, 3}}) {
    SCOPED_TRACE(::testing::Message() << c.dx << ", " << c.dy);
    FitsImage moved;
    Render(moved, 400, stars, c.dx, c.dy, c.noiseSeed);
    const std::optional<AlignmentShift> shift = AlignToReference(ref, moved, MatchSettings{});
    ASSERT_TRUE(shift.has_value());
    EXPECT_NEAR(shift->x, -c.dx, 0.05);
    EXPECT_NEAR(shift->y, -c.dy, 0.05);
    EXPECT_EQ(WholePixelShift(shift->x), static_cast<int>(std::lround(-c.dx)));
    EXPECT_EQ(WholePixelShift(shift->y), static_cast<int>(std::lround(-c.dy)));
    // The images themselves were not searched or changed.
    EXPECT_EQ(moved.starCount, 0);
  }
  EXPECT_EQ(reference.backupBuffer, reference.displayBuffer);
}

// Area sampling moves a picture by steps of 1 / n cut towards zero: the
// shift handed to it lands on the step nearest the measured shift.
TEST(StarAlignment, SampledAndWholePixelShifts) {
  struct Case {
    double shift;
    int n;
    double step;
    int whole;
  };
  for (const Case& c :
       {Case{0, 4, 0, 0}, Case{0.02, 4, 0, 0}, Case{6.98, 4, 7, 7}, Case{-6.98, 4, -7, -7},
        Case{-2.6, 4, -2.5, -3}, Case{1.13, 4, 1.25, 1}, Case{0.3, 10, 0.3, 0}}) {
    const double sampled = SampledShift(c.shift, c.n);
    // What the sampling realises: the mean of trunc(k / n + |shift|).
    double realised = 0;
    for (int k = 0; k < c.n; ++k) {
      realised += std::trunc(static_cast<double>(k) / c.n + std::fabs(sampled));
    }
    realised = realised / c.n * (sampled < 0 ? -1 : 1);
    EXPECT_NEAR(realised, c.step, 1e-12) << c.shift;
    EXPECT_EQ(WholePixelShift(c.shift), c.whole) << c.shift;
  }
  EXPECT_EQ(WholePixelShift(std::nan("")), 0);
}

TEST(StarAlignment, AnImageWithoutStarsHasNoShift) {
  platform::ScopedScriptedMessages messages;
  const std::vector<Star> stars = RandomStars(30, 300, 3);
  FitsImage reference, empty;
  Render(reference, 300, stars, 0, 0, 1);
  Render(empty, 300, {}, 0, 0, 2);
  const AlignmentReference ref = PrepareAlignmentReference(reference);
  EXPECT_FALSE(AlignToReference(ref, empty, MatchSettings{}).has_value());
}

TEST(StarAlignment, PictureShiftMovesRowsAndColumnsAndFillsWithZero) {
  // 3 x 2 picture, rows of 4 bytes (one of padding), bottom row first.
  const std::vector<uint8_t> picture = {1, 2, 3, 0, 4, 5, 6, 0};
  struct Case {
    int dx, dy;
    bool bottomFirst;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {0, 0, true, {1, 2, 3, 0, 4, 5, 6, 0}},  {1, 0, true, {0, 1, 2, 0, 0, 4, 5, 0}},
      {-1, 0, true, {2, 3, 0, 0, 5, 6, 0, 0}}, {0, 1, true, {0, 0, 0, 0, 1, 2, 3, 0}},
      {0, 1, false, {4, 5, 6, 0, 0, 0, 0, 0}}, {0, -1, true, {4, 5, 6, 0, 0, 0, 0, 0}},
      {3, 0, true, {0, 0, 0, 0, 0, 0, 0, 0}},  {0, 2, true, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> shifted;
    ShiftPictureBytes(picture, shifted, 4, 3, 2, c.dx, c.dy, c.bottomFirst);
    EXPECT_EQ(shifted, c.expected) << c.dx << " " << c.dy << " " << c.bottomFirst;
  }
}

}  // namespace
}  // namespace velmora::stars
