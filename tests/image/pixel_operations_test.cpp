/*
 * Checks the pixel operations of FitsImage: index-checked pixel access, local background
 * estimates, zeroing of faint pixels, erosion, filling of zero pixels, repair of bright, dead and
 * hot pixels, and behaviour without buffers or on tiny images. Images come from MakeImage with a
 * per-pixel generator, or SetDisplayRows writes display values directly. Several tests rebuild the
 * expected picture pixel by pixel from the stated rules, always reading the input as it was before
 * the step, and compare whole buffers. The display buffer holds one value past the last pixel, so
 * a 4 x 3 image has 13 entries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/fits_image.h"
#include "platform/scripted_message_service.h"
#include "tests/common/threads_setting.h"
#include "tests/image/image_ops_fixture.h"

using velmora::image::FitsImage;
using velmora::platform::ScopedScriptedMessages;
using velmora::testing::MakeImage;
using velmora::testing::SetDisplayRows;

namespace {

using Rows = std::vector<std::vector<int>>;

// A named 3 x 3 display block and the value its centre must hold after the operation.
struct BlockCase {
  const char* what;
  Rows rows;
  int centre;  // expected afterwards
};

// The centre of a 3 x 3 block after an operation (only the centre is
// visited); the backup must agree with the display afterwards.
int CentreAfter(const Rows& rows, const std::function<void(FitsImage&)>& operation) {
  auto image = MakeImage(3, 3);
  SetDisplayRows(*image, rows);
  operation(*image);
  // Each operation must leave the backup equal to the display, so a step that writes only one
  // buffer fails here.
  EXPECT_EQ(image->backupBuffer, image->displayBuffer);
  return image->DisplayValueAt(1, 1);
}

// The accessors test only y * width + x against the pixel count, not x and y on their own, so
// out-of-row coordinates wrap onto neighbouring rows.
TEST(PixelAccessTest, OnlyTheLinearIndexIsChecked) {
  auto image = MakeImage(4, 3, [](int x, int y) { return static_cast<float>(10 * y + x); });
  EXPECT_EQ(image->DisplayValueAt(4, 0), 10);  // past the row's end: next row
  // Index -1 + 1 * 4 = 3 lies in row 0, whose value is 10 * 0 + 3.
  EXPECT_EQ(image->DisplayValueAt(-1, 1), 3);
  EXPECT_FLOAT_EQ(image->PixelValueAt(3, 2), 23);
  // These give the indices -1, 12, 12 and -4, all outside 0..11, so reads return 0 and writes
  // report failure.
  for (auto [x, y] : {std::pair{-1, 0}, {0, 3}, {4, 2}, {0, -1}}) {
    EXPECT_EQ(image->DisplayValueAt(x, y), 0) << x << "," << y;
    EXPECT_EQ(image->PixelValueAt(x, y), 0) << x << "," << y;
    EXPECT_FALSE(image->SetDisplayValue(x, y, 7)) << x << "," << y;
    EXPECT_FALSE(image->SetPixelValue(x, y, 7)) << x << "," << y;
  }
  EXPECT_TRUE(image->SetPixelValue(1, 1, 5.5f));
  // (1, 1) is index 1 * 4 + 1 = 5 in the float pixel array.
  EXPECT_FLOAT_EQ(image->pixels[5], 5.5f);
  // A default image has no buffers; reads give 0 and writes return false instead of touching
  // memory.
  FitsImage empty;
  EXPECT_EQ(empty.DisplayValueAt(0, 0), 0);
  EXPECT_FALSE(empty.SetDisplayValue(0, 0, 1));
}

// Display value 80 + column (or + row): the mean of a box tells where it lay.
TEST(LocalBackgroundTest, BoxIsTenColumnsByNineRowsPushedInsideAtTheEdges) {
  auto byColumn = MakeImage(30, 30, [](int x, int) { return 80.f + x; });
  byColumn->backgroundLevel = 100;
  struct Case {
    int x;
    double mean;
  };
  // Columns x - 4 .. x + 5; pushed to 20 .. 29 once x0 + 10 reaches 30.
  for (Case c :
       {Case{10, 90.5}, Case{0, 84.5}, Case{23, 103.5}, Case{24, 104.5}, Case{29, 104.5}}) {
    // For x = 10 the box spans columns 6..15, whose values 86..95 average 90.5; at x = 0 the box
    // starts at column 0 instead of -4, giving 80..89 and 84.5.
    EXPECT_DOUBLE_EQ(byColumn->EstimateLocalBackground(c.x, 10, 5), c.mean) << c.x;
  }
  auto byRow = MakeImage(30, 30, [](int, int y) { return 80.f + y; });
  byRow->backgroundLevel = 100;
  // Rows y - 4 .. y + 4 (nine rows); pushed to start at 20 near the top.
  for (Case c : {Case{10, 90}, Case{23, 103}, Case{29, 104}}) {
    // The Case field x is used here as the row, so the box moves down the image; y = 23 spans rows
    // 19..27 and averages 103.
    EXPECT_DOUBLE_EQ(byRow->EstimateLocalBackground(10, c.x, 5), c.mean) << c.x;
  }
  // The linear-index form takes 10 * 30 + 10, the pixel (10, 10), and gives the same 90.5 as
  // column 10 above.
  EXPECT_DOUBLE_EQ(byColumn->EstimateLocalBackgroundAt(10 * 30 + 10), 90.5);
}

TEST(LocalBackgroundTest, FallsBackToTheGlobalLevel) {
  auto image = MakeImage(30, 30, [](int, int) { return 200.f; });
  image->backgroundLevel = 100;  // 200 is above 1.4 x 100: no sky value
  // No pixel counts as sky, so the estimate returns backgroundLevel itself.
  EXPECT_DOUBLE_EQ(image->EstimateLocalBackground(15, 15, 5), 100);
  image->backgroundLevel = 190;
  // With level 190 the limit is 266, every 200 counts, and the mean is 200.
  EXPECT_DOUBLE_EQ(image->EstimateLocalBackground(15, 15, 5), 200);
  image->maxLevel = 150;  // values above maxLevel never count
  EXPECT_DOUBLE_EQ(image->EstimateLocalBackground(15, 15, 5), 190);
  // Neither a larger nor a zero box size changes the fallback when no pixel qualifies.
  EXPECT_DOUBLE_EQ(image->EstimateLocalBackground(15, 15, 21), 190);
  EXPECT_DOUBLE_EQ(image->EstimateLocalBackground(15, 15, 0), 190);
}

TEST(LocalBackgroundTest, ImagesSmallerThanTheBoxAreTakenWhole) {
  for (int size : {1, 3}) {
    auto image = MakeImage(size, size, [](int x, int y) { return 100.f + x + y; });
    image->backgroundLevel = 100;
    // On the 3 x 3 image x + y sums to 18 over nine pixels, so the mean is 100 + 2.
    const double mean = size == 1 ? 100 : 102;
    EXPECT_DOUBLE_EQ(image->EstimateLocalBackground(0, 0, 5), mean) << size;
    // Any position and a box of 20 still cover the whole image, giving the same mean.
    EXPECT_DOUBLE_EQ(image->EstimateLocalBackground(size - 1, size - 1, 20), mean) << size;
  }
}

TEST(LocalBoxMeanTest, SkipsOutsideAndFaintPixels) {
  auto image = MakeImage(10, 10, [](int x, int y) { return 10.f + x + 10 * y; });
  // At the corner only the four pixels inside the image count; the rest of the box is skipped, not
  // read as 0.
  EXPECT_DOUBLE_EQ(image->LocalBoxMean(0, 0, 2), (10 + 11 + 20 + 21) / 4.0);
  EXPECT_DOUBLE_EQ(image->LocalBoxMean(5, 5, 1), (54 + 55 + 64 + 65) / 4.0);
  image->secondaryLevel = 60;  // only values above 15 count
  // Of the four corner values only 20 and 21 pass, averaging 20.5.
  EXPECT_DOUBLE_EQ(image->LocalBoxMean(0, 0, 2), 20.5);
  image->secondaryLevel = 1000;
  EXPECT_DOUBLE_EQ(image->LocalBoxMean(0, 0, 2), 0);
  // A box entirely outside the image finds no pixel and returns 0.
  EXPECT_DOUBLE_EQ(image->LocalBoxMean(-50, 400, 2), 0);
}

TEST(BackgroundClearingTest, PlainWalkSkipsTheLastRowAndColumn) {
  auto image = MakeImage(4, 3, [](int, int) { return 100.f; });
  image->backgroundLevel = 90;
  // With no selection the walk covers rows 0..height-2 and columns 0..width-2, so here only
  // indices 0-2 and 4-6 are tested and zeroed, index 3, index 7 and the last row keep 100, and
  // entry 12 is the extra 0 past the end.
  image->ZeroBelowBackgroundLevel(10);  // 100 - (90 + 10) <= 0
  EXPECT_EQ(image->displayBuffer,
            (std::vector<uint16_t>{0, 0, 0, 100, 0, 0, 0, 100, 100, 100, 100, 100, 0}));
  // The reset covers all 13 entries, the extra one included.
  image->displayBuffer.assign(13, 100);
  // 100 - 100.5 is below 0, so the pixel is cleared; with 9.5 the difference is 0.5 and it stays.
  image->ZeroBelowBackgroundLevel(10.5f);
  EXPECT_EQ(image->displayBuffer[0], 0);
  image->displayBuffer.assign(13, 100);
  image->ZeroBelowBackgroundLevel(9.5f);
  EXPECT_EQ(image->displayBuffer[0], 100);
}

TEST(BackgroundClearingTest, SelectionIsClampedToTheImage) {
  auto image = MakeImage(4, 3, [](int, int) { return 100.f; });
  image->backgroundLevel = 100;
  image->selectionLeft = 1;
  image->selectionRight = 3;
  image->selectionTop = 0;
  image->selectionBottom = 2;
  // The walk ends at bottom - 2 = 0 and right - 2 = 1, so only index 1 is cleared.
  image->ZeroBelowBackgroundLevel(0);  // rows 0..0, columns 1..1
  EXPECT_EQ(image->displayBuffer,
            (std::vector<uint16_t>{100, 0, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 0}));
  image->selectionLeft = -40;
  image->selectionRight = 4000;
  image->selectionTop = -7;
  image->selectionBottom = 90000;
  // The wild box clamps to 0..4 by 0..3, which gives the same range as no selection; the local
  // estimate over flat 100 with level 100 clears those six pixels.
  image->ZeroBelowLocalBackground(0);
  EXPECT_EQ(image->displayBuffer,
            (std::vector<uint16_t>{0, 0, 0, 100, 0, 0, 0, 100, 100, 100, 100, 100, 0}));
}

TEST(BackgroundClearingTest, LocalBackgroundKeepsAStar) {
  auto image = MakeImage(30, 30, [](int x, int y) { return x == 15 && y == 15 ? 300.f : 100.f; });
  image->backgroundLevel = 100;
  // The star at 300 exceeds the sky limit of 140 and so does not raise its own estimate; it stays,
  // while flat 100 sky falls to 0 against a threshold of 10.
  image->ZeroBelowLocalBackground(10);
  EXPECT_EQ(image->DisplayValueAt(15, 15), 300);
  EXPECT_EQ(image->DisplayValueAt(14, 15), 0);
  EXPECT_EQ(image->DisplayValueAt(29, 15), 100);  // last column not visited
}

// The clearing walks in place: a pixel set to 0 no longer counts as sky for
// the pixels after it. Checked against the pixel-by-pixel estimate on noisy
// skies of several sizes, levels and selections.
TEST(BackgroundClearingTest, LocalClearingMatchesThePixelByPixelEstimate) {
  struct Case {
    int width, height;
    float background, threshold;
    int left, bottom, right, top;
  };
  const std::vector<Case> cases = {
      {1, 1, 100, 0, 0, 0, 0, 0},         {3, 3, 100, -5, 0, 0, 0, 0},
      {12, 7, 100, 3, 0, 0, 0, 0},        {40, 33, 100, 5, 0, 0, 0, 0},
      {40, 33, 100, -20, 0, 0, 0, 0},     {40, 33, 80, 10, 3, 30, 25, 6},
      {40, 33, 100, 0, -5, 900, 900, -5}, {64, 48, 0, 0, 0, 0, 0, 0},
      {9, 40, 120, 4, 0, 0, 0, 0},        {40, 33, 100, 5, 38, 31, 39, 30},
  };
  // The seed is captured by reference, so each image continues the sequence and every case gets a
  // different sky.
  unsigned seed = 1;
  auto noise = [&seed](int, int) {
    seed = seed * 1103515245u + 12345u;
    const int r = static_cast<int>((seed >> 16) % 100);
    return static_cast<float>(r < 5 ? 400 + r : 70 + r / 2);  // sky 70..119, a few stars
  };
  for (const Case& c : cases) {
    auto image = MakeImage(c.width, c.height, noise);
    image->backgroundLevel = c.background;
    image->selectionLeft = c.left;
    image->selectionBottom = c.bottom;
    image->selectionRight = c.right;
    image->selectionTop = c.top;
    // The reference starts from a copy of the same display values and the same level, then applies
    // the rule one pixel at a time.
    auto reference = MakeImage(c.width, c.height);
    reference->displayBuffer = image->displayBuffer;
    reference->backgroundLevel = c.background;
    const int top = std::clamp(c.top, 0, c.height), bottom = std::clamp(c.bottom, 0, c.height);
    const int left = std::clamp(c.left, 0, c.width), right = std::clamp(c.right, 0, c.width);
    // An all-zero selection means the whole image; any other is clamped, and the last case starts
    // past its own end so nothing is visited.
    const bool all = c.left + c.bottom + c.right + c.top == 0;
    for (int y = all ? 0 : top; y <= (all ? c.height : bottom) - 2; ++y) {
      for (int x = all ? 0 : left; x <= (all ? c.width : right) - 2; ++x) {
        const int i = y * c.width + x;
        // The reference writes into its own buffer as it goes, so later estimates see earlier
        // zeros, as the in-place walk does.
        const float b = static_cast<float>(reference->EstimateLocalBackgroundAt(i));
        if (static_cast<float>(reference->displayBuffer[i]) - (b + c.threshold) <= 0) {
          reference->displayBuffer[i] = 0;
        }
      }
    }
    image->ZeroBelowLocalBackground(c.threshold);
    EXPECT_EQ(image->displayBuffer, reference->displayBuffer) << c.width << "x" << c.height;
  }
}

// 3 x 3 blocks: only the centre is visited. 1 stands for a lit neighbour.
TEST(ErosionTest, NeighbourCountsAndSides) {
  const std::vector<BlockCase> cases = {
      {"six zeros", {{0, 0, 0}, {0, 50, 0}, {0, 1, 1}}, 0},
      {"five zeros on every side", {{0, 0, 0}, {0, 50, 1}, {1, 0, 1}}, 0},
      {"five zeros, lower row lit", {{0, 0, 0}, {0, 50, 0}, {1, 1, 1}}, 50},
      {"four corner zeros", {{0, 1, 0}, {1, 50, 1}, {0, 1, 0}}, 50},
      {"no zeros", {{1, 1, 1}, {1, 50, 1}, {1, 1, 1}}, 50},
  };
  for (const BlockCase& c : cases) {
    // A centre is cleared when at least six of its eight neighbours are 0, or five are and each
    // side (top row, bottom row, left column, right column) holds a 0; with the lower row lit the
    // five-zero case keeps its 50.
    EXPECT_EQ(CentreAfter(c.rows, [](FitsImage& i) { i.ErodeDisplay(); }), c.centre) << c.what;
  }
}

TEST(ErosionTest, FillZeroPixelsWritesOnlyTheBackup) {
  auto image = MakeImage(3, 3);
  SetDisplayRows(*image, {{1, 2, 3}, {4, 0, 6}, {7, 8, 10}});
  image->FillZeroPixels();
  // The neighbours sum to 41, 41 / 8 = 5.125, truncated to 5.
  EXPECT_EQ(image->backupBuffer[4], 5);  // truncate(41 / 8)
  EXPECT_EQ(image->displayBuffer[4], 0);
}

// Repair of the centre of a 3 x 3 block with no margins.
TEST(PixelRepairTest, DeadRowsColumnsAndOutliers) {
  const std::vector<BlockCase> cases = {
      {"bright pixel", {{100, 100, 100}, {100, 200, 100}, {100, 100, 100}}, 100},
      {"slightly bright stays", {{100, 100, 100}, {100, 149, 100}, {100, 100, 100}}, 149},
      {"dark pixel", {{100, 100, 100}, {100, 40, 100}, {100, 100, 100}}, 100},
      {"dead column", {{0, 0, 0}, {100, 0, 120}, {0, 0, 0}}, 110},
      {"dead row", {{0, 100, 0}, {0, 0, 0}, {0, 120, 0}}, 110},
      {"dead pixel ends with the middle neighbours", {{10, 20, 30}, {0, 0, 0}, {40, 50, 60}}, 20},
  };
  for (const BlockCase& c : cases) {
    // Margins of 0 leave no frame; dead-column, dead-row and outlier rules apply in that order, a
    // later rule overriding. In the last case the dead row gives 35, but the centre 0 is below
    // half of six neighbours, so the mean of the sorted neighbours 10, 20, 30 gives 20.
    EXPECT_EQ(CentreAfter(c.rows, [](FitsImage& i) { i.RemoveBrightPixels(0, 0); }), c.centre)
        << c.what;
  }
}

// A picture of mostly dead pixels among lit ones of every size and of
// values close together, as the star finder's cut picture has them (with
// the buffer's one value past the end).
std::vector<uint16_t> RandomCutPicture(int width, int height, std::uint32_t seed) {
  // A fixed linear congruential sequence makes the picture the same on every run.
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  std::vector<uint16_t> picture(static_cast<size_t>(width) * height + 1, 0);
  for (size_t i = 0; i + 1 < picture.size(); ++i) {
    // Out of 20, kinds 0-8 give 0, 9-15 give 100..120, and 16-19 give any value from 1 to 65535;
    // the extra last entry stays 0.
    const std::uint32_t kind = next() % 20;
    picture[i] = kind < 9    ? 0
                 : kind < 16 ? static_cast<uint16_t>(100 + next() % 21)
                             : static_cast<uint16_t>(1 + next() % 65535);
  }
  return picture;
}

// A random cut picture (above) with rows of an odd width: the repair, the
// erosion and the filling of every interior pixel are those the rules give
// it, read from the picture before the step.
TEST(PixelRepairTest, EveryPixelOfARandomPictureFollowsTheRules) {
  // An odd width of 71 tests that rows are not assumed to be of even length.
  constexpr int kWidth = 71, kHeight = 23;
  const std::vector<uint16_t> picture = RandomCutPicture(kWidth, kHeight, 2024);
  auto value = [&](int x, int y) { return static_cast<float>(picture[y * kWidth + x]); };
  std::vector<uint16_t> repaired = picture, eroded = picture, filled = picture;
  // Only interior pixels are computed; the outer frame is expected to keep its picture value.
  for (int y = 1; y < kHeight - 1; ++y) {
    for (int x = 1; x < kWidth - 1; ++x) {
      const float c = value(x, y);
      const float ul = value(x - 1, y - 1), u = value(x, y - 1), ur = value(x + 1, y - 1);
      const float l = value(x - 1, y), r = value(x + 1, y);
      const float dl = value(x - 1, y + 1), d = value(x, y + 1), dr = value(x + 1, y + 1);
      auto meanOfLit = [](std::initializer_list<float> values) {
        double sum = 0;
        int lit = 0;
        for (float v : values) {
          if (v > 0) sum += v, ++lit;
        }
        // -1 marks that no neighbour is lit, so the dead rule then leaves the pixel alone.
        return lit > 0 ? static_cast<int>(sum / lit) : -1;
      };
      uint16_t& out = repaired[y * kWidth + x];
      if (u == 0 && c == 0 && d == 0 && meanOfLit({l, r, ul, ur, dl, dr}) >= 0)
        out = static_cast<uint16_t>(meanOfLit({l, r, ul, ur, dl, dr}));
      if (l == 0 && c == 0 && r == 0 && meanOfLit({ul, u, ur, dl, d, dr}) >= 0)
        out = static_cast<uint16_t>(meanOfLit({ul, u, ur, dl, d, dr}));
      std::array<float, 8> n = {ul, u, ur, l, r, dl, d, dr};
      int above = 0, below = 0;
      // above counts neighbours the centre exceeds by more than half again; below counts those
      // more than twice the centre.
      for (float v : n) above += c > 1.5f * v, below += c < 0.5f * v;
      std::sort(n.begin(), n.end());
      if (above >= 6 || below >= 6)
        out = static_cast<uint16_t>((static_cast<double>(n[2]) + n[3] + n[4]) / 3);
      int zeros = 0;
      for (float v : {ul, u, ur, l, r, dl, d, dr}) zeros += v == 0;
      const bool sides = (ul == 0 || u == 0 || ur == 0) && (dl == 0 || d == 0 || dr == 0) &&
                         (ul == 0 || l == 0 || dl == 0) && (ur == 0 || r == 0 || dr == 0);
      if (zeros >= 6 || (zeros >= 5 && sides)) eroded[y * kWidth + x] = 0;
      if (c == 0)
        filled[y * kWidth + x] = static_cast<uint16_t>((ul + u + ur + l + r + dl + d + dr) / 8);
    }
  }
  enum Step { kRepair, kErosion, kFilling };
  for (const Step step : {kRepair, kErosion, kFilling}) {
    auto image = MakeImage(kWidth, kHeight);
    // Both buffers are then overwritten by the picture, which has the same w * h + 1 size.
    image->MakeDisplayBuffers();
    image->displayBuffer = picture;
    image->backupBuffer = picture;
    if (step == kRepair) image->RemoveBrightPixels(0, 0);
    if (step == kErosion) image->ErodeDisplay();
    if (step == kFilling) image->FillZeroPixels();
    const std::vector<uint16_t>& expected = step == kRepair    ? repaired
                                            : step == kErosion ? eroded
                                                               : filled;
    // The filling writes the backup only; the others both buffers.
    const std::vector<uint16_t> got = step == kFilling ? image->backupBuffer : image->displayBuffer;
    int wrong = 0;
    // Only the w * h pixels are compared; the value past the end is not.
    for (int i = 0; i < kWidth * kHeight; ++i) wrong += got[i] != expected[i];
    EXPECT_EQ(wrong, 0) << step;
    if (step != kFilling) {
      EXPECT_EQ(image->backupBuffer, image->displayBuffer);
    }
  }
}

TEST(PixelRepairTest, SelectionVariantsNeedSixOfEight) {
  for (int lower : {5, 6}) {
    Rows rows = {{100, 100, 100}, {100, 110, 100}, {200, 200, 200}};
    if (lower == 6) rows[2][0] = 100;
    // The centre 110 is replaced by 100 only when six neighbours are 100; with five, the three
    // 200s below keep it.
    EXPECT_EQ(CentreAfter(rows, [](FitsImage& i) { i.RemoveBrightPixelsInSelection(0); }),
              lower == 6 ? 100 : 110)
        << lower;
  }
}

TEST(PixelRepairTest, SelectionAreaAndFrame) {
  auto image = MakeImage(6, 6, [](int x, int y) { return x == 2 && y == 2 ? 500.f : 100.f; });
  image->SetDisplayValue(4, 4, 500);
  // The backup is copied after the write so both buffers agree before the operation.
  image->backupBuffer = image->displayBuffer;
  image->selectionLeft = 1;
  image->selectionRight = 5;
  image->selectionTop = 1;
  image->selectionBottom = 5;
  // With a real selection the area 1..5 is used, the margin of 10 is not applied, and everything
  // outside it becomes 0.
  image->RemoveBrightPixelsInSelection(10);
  EXPECT_EQ(image->DisplayValueAt(2, 2), 100);  // repaired
  EXPECT_EQ(image->DisplayValueAt(4, 4), 500);  // on the area's edge: not visited
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(image->DisplayValueAt(i, 0), 0);
    EXPECT_EQ(image->DisplayValueAt(i, 5), 0);
    EXPECT_EQ(image->DisplayValueAt(0, i), 0);
    EXPECT_EQ(image->DisplayValueAt(5, i), 0);
  }
  EXPECT_EQ(image->selectionRight, 5);  // a real selection is kept
}

TEST(PixelRepairTest, WithoutSelectionTheMarginIsUsedAndTheSelectionCleared) {
  for (bool fixed : {false, true}) {
    auto image = MakeImage(12, 12, [](int x, int y) { return x == 5 && y == 6 ? 500.f : 100.f; });
    // Equal left and right give a selection without width, so the margin of 4 applies instead.
    image->selectionLeft = 7;  // spans no column: no selection
    image->selectionRight = 7;
    image->selectionTop = 2;
    image->selectionBottom = 9;
    if (fixed) {
      image->RemoveBrightPixelsFixedMargin();
    } else {
      image->RemoveBrightPixelsInSelection(4);
    }
    EXPECT_EQ(image->DisplayValueAt(5, 6), 100) << fixed;
    // Both calls clear columns below 4 and keep column 4, so the fixed margin gives the same frame
    // here.
    EXPECT_EQ(image->DisplayValueAt(3, 6), 0) << fixed;
    EXPECT_EQ(image->DisplayValueAt(4, 6), 100) << fixed;
    EXPECT_EQ(
        image->selectionLeft + image->selectionRight + image->selectionTop + image->selectionBottom,
        0);
  }
}

TEST(PixelRepairTest, MarginsClearTheFrame) {
  auto image = MakeImage(8, 7, [](int, int) { return 100.f; });
  // The first margin clears columns, the second rows: x < 2 or x >= 6, y < 1 or y >= 6.
  image->RemoveBrightPixels(2, 1);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool frame = y < 1 || y >= 6 || x < 2 || x >= 6;
      EXPECT_EQ(image->DisplayValueAt(x, y), frame ? 0 : 100) << x << "," << y;
    }
  }
}

TEST(HotPixelTest, ThresholdsAroundTheMiddleNeighbours) {
  struct Case {
    float centre, expected;
  };
  // Against a flat 100 sky, 107 and 49 are replaced by 100 while 105 and 51 stay, so the
  // thresholds lie within those pairs.
  for (Case c : {Case{107, 100}, Case{105, 105}, Case{49, 100}, Case{51, 51}}) {
    auto image = MakeImage(5, 5, [&](int x, int y) { return x == 2 && y == 2 ? c.centre : 100.f; });
    image->RemoveHotPixels(0, 0);
    EXPECT_FLOAT_EQ(image->PixelValueAt(2, 2), c.expected) << c.centre;
    // Both the float pixel and the display value take the repaired value.
    EXPECT_EQ(image->DisplayValueAt(2, 2), static_cast<int>(c.expected)) << c.centre;
  }
}

// A sky below 0 (an over-subtracted dark) keeps its noise; only the hot
// pixel goes.
TEST(HotPixelTest, NegativeSkyKeepsItsNoise) {
  auto noise = [](int x, int y) {
    if (x == 4 && y == 4) return -60.f;
    // The sky varies by -103, -100 or -97 in a repeating pattern, so no sky pixel should be
    // mistaken for hot.
    return -100.f + 3.f * static_cast<float>((x + 2 * y) % 3 - 1);
  };
  auto image = MakeImage(9, 9, noise);
  image->RemoveHotPixels(0, 0);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 9; ++x) {
      if (x == 4 && y == 4) {
        EXPECT_LT(image->PixelValueAt(x, y), -95) << "hot pixel kept";
      } else {
        EXPECT_FLOAT_EQ(image->PixelValueAt(x, y), noise(x, y)) << x << "," << y;
      }
    }
  }
}

TEST(PixelOperationsTest, WithoutBuffersEveryCleaningSaysNoImage) {
  const std::vector<std::pair<const char*, std::function<void(FitsImage&)>>> operations = {
      {"ZeroBelowLocalBackground", [](FitsImage& i) { i.ZeroBelowLocalBackground(1); }},
      {"ZeroBelowBackgroundLevel", [](FitsImage& i) { i.ZeroBelowBackgroundLevel(1); }},
      {"ErodeDisplay", [](FitsImage& i) { i.ErodeDisplay(); }},
      {"FillZeroPixels", [](FitsImage& i) { i.FillZeroPixels(); }},
      {"RemoveBrightPixels", [](FitsImage& i) { i.RemoveBrightPixels(2, 2); }},
      {"RemoveBrightPixelsInSelection", [](FitsImage& i) { i.RemoveBrightPixelsInSelection(10); }},
      {"RemoveBrightPixelsFixedMargin", [](FitsImage& i) { i.RemoveBrightPixelsFixedMargin(); }},
      {"RemoveHotPixels", [](FitsImage& i) { i.RemoveHotPixels(2, 2); }},
  };
  // Each operation gets its own collector and must post exactly one message.
  for (const auto& [name, operation] : operations) {
    ScopedScriptedMessages messages;
    FitsImage image;
    image.width = 10;  // a size without buffers must not be trusted
    image.height = 10;
    image.pixelCount = 100;
    image.selectionRight = 5;
    image.selectionBottom = 5;
    operation(image);
    EXPECT_EQ(messages->texts(), std::vector<std::string>{"No image !"}) << name;
  }
}

// Every operation on the smallest images and with selections and margins
// far outside them stays inside the buffers.
TEST(PixelOperationsTest, TinyImagesAndWildBoxes) {
  const std::vector<std::function<void(FitsImage&)>> operations = {
      [](FitsImage& i) { i.ZeroBelowLocalBackground(1); },
      [](FitsImage& i) { i.ZeroBelowBackgroundLevel(1); },
      [](FitsImage& i) { i.ErodeDisplay(); },
      [](FitsImage& i) { i.FillZeroPixels(); },
      [](FitsImage& i) { i.RemoveBrightPixels(-3, -3); },
      [](FitsImage& i) { i.RemoveBrightPixels(50, 50); },
      [](FitsImage& i) { i.RemoveBrightPixelsInSelection(-10); },
      [](FitsImage& i) { i.RemoveBrightPixelsInSelection(100); },
      [](FitsImage& i) { i.RemoveBrightPixelsFixedMargin(); },
      [](FitsImage& i) { i.RemoveHotPixels(-5, -5); },
  };
  struct Box {
    int left, bottom, right, top;
  };
  for (int size : {1, 2, 3}) {
    // Boxes are none, far outside the image, and inverted with left past right and top past
    // bottom.
    for (Box box : {Box{0, 0, 0, 0}, Box{-9, 900, 900, -9}, Box{2, 1, 1, 2}}) {
      for (size_t k = 0; k < operations.size(); ++k) {
        ScopedScriptedMessages messages;
        auto image = MakeImage(size, size, [](int x, int y) { return 50.f + x * y; });
        image->backgroundLevel = 40;
        image->selectionLeft = box.left;
        image->selectionBottom = box.bottom;
        image->selectionRight = box.right;
        image->selectionTop = box.top;
        operations[k](*image);
        // Rebuilding the display buffers afterwards must still give size² + 1 entries, and no
        // operation may post a message.
        image->MakeDisplayBuffers();
        EXPECT_EQ(image->displayBuffer.size(), static_cast<size_t>(size * size + 1));
        EXPECT_TRUE(messages->texts().empty()) << size << " op " << k;
      }
    }
  }
}

}  // namespace

namespace {

// A 300 x 260 sky with noise, hot pixels, a dead column and a few stars.
std::unique_ptr<velmora::image::FitsImage> BusySky() {
  auto image = MakeImage(300, 260, [](int x, int y) {
    // A hash of x and y adds 0..96 of noise; where it is a multiple of 911 the pixel becomes
    // 60000, and column 123 is set to 0.
    const unsigned h = static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u;
    float v = 1000.f + static_cast<float>(h % 97);
    for (auto [sx, sy] : {std::pair{40, 50}, {150, 130}, {220, 200}, {90, 230}}) {
      const float d2 = static_cast<float>((x - sx) * (x - sx) + (y - sy) * (y - sy));
      // Each star is a Gaussian peak of 20000 above the sky.
      v += 20000.f * std::exp(-d2 / 8.f);
    }
    if (h % 911 == 0) v = 60000.f;
    if (x == 123) v = 0.f;
    return v;
  });
  image->backgroundLevel = 1050;
  image->secondaryLevel = 20;
  return image;
}

}  // namespace

// The preparation for star finding, and the display buffers made from the
// pixels, come out the same on one thread and on many.
TEST(PixelOperationsTest, StarFindingPreparationIsTheSameOnAnyNumberOfThreads) {
  std::vector<std::vector<uint16_t>> results;
  // Each pass pushes five buffers, so entries 0-4 come from one thread and 5-9 from eight.
  for (const char* threads : {"1", "8"}) {
    velmora::testing::ThreadsSetting setting(threads);
    auto image = BusySky();
    image->RefreshDisplay();
    image->MakeDisplayBuffers();
    results.push_back(image->displayBuffer);
    image->RemoveBrightPixelsInSelection(10);
    results.push_back(image->displayBuffer);
    image->ZeroBelowBackgroundLevel(30);
    image->SaveDisplayToBackup();
    image->ErodeDisplay();
    results.push_back(image->displayBuffer);
    image->RestoreDisplayFromBackup();
    image->FillZeroPixels();
    results.push_back(image->backupBuffer);
    image->RemoveBrightPixels(5, 5);
    results.push_back(image->displayBuffer);
  }
  const size_t steps = results.size() / 2;
  // Step k of the first pass is compared with step k of the second.
  for (size_t k = 0; k < steps; ++k) EXPECT_TRUE(results[k] == results[k + steps]) << "step " << k;
  // The steps changed something, so the comparison is not of untouched buffers.
  EXPECT_FALSE(results[0] == results[1]);
  // A step that did nothing would make the thread comparison trivially pass, so the first two
  // steps must change the buffer.
  EXPECT_FALSE(results[1] == results[2]);
}

