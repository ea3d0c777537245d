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

TEST(StarAlignment, FindsTheWholePixelShiftThatLaysTheStarsOnTheReference) {
  platform::ScopedScriptedMessages messages;
  const std::vector<Star> stars = RandomStars(35, 400, 7);
  FitsImage reference, moved;
  Render(reference, 400, stars, 0, 0, 1);
  Render(moved, 400, stars, 7, -3, 2);
  const AlignmentReference ref = PrepareAlignmentReference(reference, true);
  EXPECT_GE(ref.x.size(), 20u);
  EXPECT_LE(ref.x.size(), static_cast<size_t>(kMaxAlignmentStars));
  const std::optional<AlignmentShift> shift = AlignToReference(ref, moved, MatchSettings{});
  ASSERT_TRUE(shift.has_value());
  // Whole pixels; the vote cells cut the measured shift toward zero, so
  // centroid noise may leave it one pixel short.
  EXPECT_EQ(shift->x, std::trunc(shift->x));
  EXPECT_EQ(shift->y, std::trunc(shift->y));
  EXPECT_LE(std::fabs(shift->x + 7), 1.0);
  EXPECT_LE(std::fabs(shift->y - 3), 1.0);
  // The images themselves were not searched or changed.
  EXPECT_EQ(moved.starCount, 0);
  EXPECT_EQ(reference.backupBuffer, reference.displayBuffer);
}

TEST(StarAlignment, AnImageWithoutStarsHasNoShift) {
  platform::ScopedScriptedMessages messages;
  const std::vector<Star> stars = RandomStars(30, 300, 3);
  FitsImage reference, empty;
  Render(reference, 300, stars, 0, 0, 1);
  Render(empty, 300, {}, 0, 0, 2);
  const AlignmentReference ref = PrepareAlignmentReference(reference, true);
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
