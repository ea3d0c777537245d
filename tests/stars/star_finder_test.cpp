#include "stars/star_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "platform/scripted_message_service.h"

namespace velmora::stars {
namespace {

// An image whose display buffer and mask hold the painted pixels.
class MaskImage {
 public:
  MaskImage(int width, int height, float background = 100) {
    image.width = width;
    image.height = height;
    image.AllocateBuffers();
    image.backgroundLevel = background;
  }
  void Paint(int column, int row, uint16_t value = 1000) {
    image.displayBuffer[static_cast<size_t>(row) * image.width + column] = value;
  }
  void Rectangle(int column, int row, int columns, int rows, uint16_t value = 1000) {
    for (int c = column; c < column + columns; ++c) {
      for (int r = row; r < row + rows; ++r) Paint(c, r, value);
    }
  }
  void Disc(double cx, double cy, double radius, uint16_t value = 1000) {
    for (int r = 0; r < image.height; ++r) {
      for (int c = 0; c < image.width; ++c) {
        if (std::hypot(c - cx, r - cy) <= radius) Paint(c, r, value);
      }
    }
  }
  // The mask is the display buffer's copy, as the callers prepare it.
  void SaveMask() { image.backupBuffer = image.displayBuffer; }
  bool MaskEmpty() const {
    for (uint16_t v : image.backupBuffer)
      if (v != 0) return false;
    return true;
  }
  FitsImage image;
};

// The found-star list's columns, for comparing whole lists.
std::vector<std::vector<float>> FoundList(const FitsImage& image) {
  const int n = image.starCount;
  std::vector<std::vector<float>> columns;
  for (const auto* values : {&image.starX, &image.starY, &image.starFlux, &image.starLength,
                             &image.starWidth, &image.starAngle}) {
    columns.emplace_back(values->begin(), values->begin() + n);
  }
  return columns;
}

// The fill as a plain recursion, the order the explicit stack must keep.
void RecursiveFill(FitsImage& image, int column, int row, std::vector<std::pair<int, int>>& order) {
  for (;;) {
    if (column <= image.fillMarginX || row < image.fillMarginY ||
        column >= image.width - image.fillMarginX || row >= image.height - image.fillMarginY) {
      image.blobInside = 0;
      return;
    }
    uint16_t& mask = image.backupBuffer[static_cast<size_t>(row) * image.width + column];
    if (mask == 0) return;
    order.emplace_back(column, row);
    mask = 0;
    ++image.blobPixelCount;
    if (image.blobPixelCount >= kBlobGrowthStop) return;
    RecursiveFill(image, column, row - 1, order);
    RecursiveFill(image, column, row + 1, order);
    RecursiveFill(image, column - 1, row, order);
    ++column;
  }
}

TEST(FloodFill, VisitsPixelsInTheOrderOfTheRecursiveFill) {
  // Random blobs of every size, up to ones beyond the growth stop, with holes.
  std::mt19937 random(7);
  for (int trial = 0; trial < 12; ++trial) {
    MaskImage a(120, 120);
    std::bernoulli_distribution on(trial < 6 ? 0.75 : 0.97);
    for (int r = 3; r < 117; ++r) {
      for (int c = 3; c < 117; ++c) {
        if (on(random)) a.Paint(c, r);
      }
    }
    a.SaveMask();
    FitsImage& image = a.image;
    image.fillMarginX = image.fillMarginY = 2;
    std::vector<uint16_t> mask = image.backupBuffer;

    image.blobPixelCount = 0;
    image.blobInside = 1;
    std::vector<std::pair<int, int>> expected;
    RecursiveFill(image, 60, 60, expected);
    const int expectedCount = image.blobPixelCount;

    image.backupBuffer = mask;
    image.blobPixelCount = 0;
    image.blobInside = 1;
    FloodFillBlob(image, 60, 60);
    ASSERT_EQ(image.blobPixelCount, expectedCount) << "trial " << trial;
    const int stored = std::min(expectedCount, kMaxBlobPixels);
    for (int k = 0; k < stored; ++k) {
      ASSERT_EQ(image.blobPixelX[k], expected[k].first) << "trial " << trial << " pixel " << k;
      ASSERT_EQ(image.blobPixelY[k], expected[k].second) << "trial " << trial << " pixel " << k;
    }
    if (trial >= 6) {
      EXPECT_GE(expectedCount, kBlobGrowthStop);
    }
  }
}

TEST(FloodFill, AVeryLongBlobNeedsNoDeepCallStack) {
  // A one-pixel-wide serpentine of 3000 pixels would nest the recursion
  // about 3000 calls deep; the fill takes it whole.
  MaskImage a(200, 200);
  int painted = 0;
  for (int r = 5; r < 195 && painted < 3000; r += 2) {
    for (int c = 5; c < 195 && painted < 3000; ++c, ++painted) a.Paint(c, r);
    if (painted < 3000) {
      a.Paint(((r - 5) / 2) % 2 == 0 ? 194 : 5, r + 1);
      ++painted;
    }
  }
  a.SaveMask();
  a.image.fillMarginX = a.image.fillMarginY = 0;
  a.image.blobPixelCount = 0;
  a.image.blobInside = 1;
  FloodFillBlob(a.image, 5, 5);
  EXPECT_LE(a.image.blobPixelCount, 3000);
  EXPECT_GT(a.image.blobPixelCount, 100);
}

struct BlobCase {
  const char* name;
  int columns, rows;  // rectangle size
  bool kept;
};

TEST(FindStars, BlobSizeLimits) {
  const BlobCase cases[] = {
      {"five pixels are never a star", 5, 1, false},
      {"six pixels with a valid shape are", 3, 2, true},
  };
  for (const BlobCase& blob : cases) {
    MaskImage a(200, 200);
    a.Rectangle(50, 50, blob.columns, blob.rows);
    a.SaveMask();
    FindStars(a.image, 5, 5, 0);
    EXPECT_EQ(a.image.starCount, blob.kept ? 1 : 0) << blob.name;
    EXPECT_EQ(a.image.starCountBeforeFilter, a.image.starCount) << blob.name;
  }
}

TEST(FindStars, ABlobBeyondTheGrowthStopIsTakenOnlyPartly) {
  MaskImage a(200, 200);
  a.Rectangle(50, 50, 80, 80);
  a.SaveMask();
  a.image.fillMarginX = a.image.fillMarginY = 5;
  a.image.blobPixelCount = 0;
  a.image.blobInside = 1;
  FloodFillBlob(a.image, 50, 50);
  EXPECT_GE(a.image.blobPixelCount, kBlobGrowthStop);
  EXPECT_LT(a.image.blobPixelCount, 80 * 80);
  EXPECT_FALSE(a.MaskEmpty());  // the rest waits for later fills
}

TEST(FindStars, BlobTouchingTheMarginIsRejectedAndStillCleared) {
  MaskImage a(100, 100);
  a.Rectangle(10, 40, 4, 4);  // its first column is the margin column
  a.Rectangle(50, 40, 4, 4);
  a.SaveMask();
  FindStars(a.image, 10, 10, 0);
  ASSERT_EQ(a.image.starCount, 1);
  EXPECT_NEAR(a.image.starX[0], 51.5, 1e-4);
  EXPECT_NEAR(a.image.starY[0], 41.5, 1e-4);
  EXPECT_EQ(a.image.fillMarginX, 10);
  // Every scanned blob is gone from the mask, so a second search finds none.
  EXPECT_EQ(a.image.backupBuffer[40 * 100 + 11], 0);
  FindStars(a.image, 10, 10, 0);
  EXPECT_EQ(a.image.starCount, 0);
}

TEST(FindStars, MeasuresARoundStar) {
  MaskImage a(100, 100);
  a.Disc(40.0, 60.0, 4.0);
  a.SaveMask();
  FindStars(a.image, 5, 5, 0);
  ASSERT_EQ(a.image.starCount, 1);
  EXPECT_NEAR(a.image.starX[0], 40.0, 1e-4);
  EXPECT_NEAR(a.image.starY[0], 60.0, 1e-4);
  EXPECT_FLOAT_EQ(a.image.starFlux[0], 49 * 1000.0f);  // 49 pixels within radius 4
  // Width walks stop at the first pixel outside the disc: 5 steps each side.
  EXPECT_FLOAT_EQ(a.image.starWidth[0], 9.5f);
  EXPECT_FLOAT_EQ(a.image.starLength[0], 9.5f);
  EXPECT_GE(a.image.starAngle[0], 0.0f);
  EXPECT_LE(a.image.starAngle[0], 3.1416f);

  // With minimum length 10 the 9.5-pixel star does not count.
  a.SaveMask();
  FindStars(a.image, 5, 5, 10);
  EXPECT_EQ(a.image.starCount, 0);
}

TEST(FindStars, TrailAngleFollowsItsAxis) {
  MaskImage a(200, 200);
  for (int s = -20; s <= 20; ++s) {  // a trail along the +column +row diagonal
    a.Rectangle(100 + s, 100 + s, 2, 2);
  }
  a.SaveMask();
  FindStars(a.image, 5, 5, 0);
  ASSERT_EQ(a.image.starCount, 1);
  EXPECT_NEAR(a.image.starAngle[0], 3.14159265 / 4, 0.02);
  EXPECT_GT(a.image.starLength[0], 50.0f);
}

TEST(FindStars, KeepsTheFirst9999InScanOrder) {
  // 10,000 blobs of 2 x 3 pixels on a 4-pixel grid.
  MaskImage a(420, 520);
  for (int by = 0; by < 100; ++by) {
    for (int bx = 0; bx < 100; ++bx) a.Rectangle(10 + 4 * bx, 10 + 5 * by, 2, 3);
  }
  a.SaveMask();
  FindStars(a.image, 2, 2, 0);
  EXPECT_EQ(a.image.starCount, kMaxFoundStars);
  // The last kept one is the second last of the last row.
  EXPECT_NEAR(a.image.starX[kMaxFoundStars - 1], 10 + 4 * 98 + 0.5, 1e-3);
  EXPECT_TRUE(a.MaskEmpty());
}

// The list FindStars makes for any minimum length is the selection from one
// fill's candidates, the cap of 9999 included: 10,100 blobs on a grid, every
// tenth a larger one, so that short minimum lengths reach the cap and longer
// ones keep only the larger blobs.
TEST(FindStars, OneFillGivesTheListOfEveryMinimumLength) {
  MaskImage a(530, 640);
  int blobs = 0;
  for (int by = 0; by < 101; ++by) {
    for (int bx = 0; bx < 100; ++bx, ++blobs) {
      if (blobs % 10 == 3)
        a.Rectangle(10 + 5 * bx, 10 + 6 * by, 4, 5, static_cast<uint16_t>(900 + blobs % 97));
      else
        a.Rectangle(10 + 5 * bx, 10 + 6 * by, 2, 3, static_cast<uint16_t>(500 + blobs % 89));
    }
  }
  a.SaveMask();
  const std::vector<uint16_t> mask = a.image.backupBuffer;
  StarCandidates candidates;
  FindStarCandidates(a.image, 2, 2, candidates);
  EXPECT_EQ(candidates.x.size(), 10100u);
  EXPECT_TRUE(a.MaskEmpty());
  for (double minLength : {0.0, 2.0, 4.0, 5.0}) {
    SCOPED_TRACE(minLength);
    a.image.backupBuffer = mask;
    FindStars(a.image, 2, 2, minLength);
    const auto expected = FoundList(a.image);
    const int expectedCount = a.image.starCount;
    EXPECT_GT(expectedCount, 0);
    SelectStars(a.image, candidates, minLength);
    EXPECT_EQ(a.image.starCount, expectedCount);
    EXPECT_EQ(a.image.starCountBeforeFilter, expectedCount);
    EXPECT_TRUE(FoundList(a.image) == expected);
  }
}

TEST(FindStars, WithoutBuffersSaysNoImage) {
  platform::ScopedScriptedMessages messages;
  FitsImage image;
  image.starCount = 5;
  FindStars(image, 0, 0, 0);
  EXPECT_EQ(image.starCount, 0);
  EXPECT_EQ(messages->texts(), std::vector<std::string>{"No image !"});
}

TEST(DisplayValueAt, ReadsByIndexAndZeroOutside) {
  MaskImage a(10, 5);
  a.Paint(0, 2, 77);
  EXPECT_EQ(DisplayValueAt(a.image, 0, 2), 77);
  EXPECT_EQ(DisplayValueAt(a.image, 10, 1), 77);  // past the row end: next row
  EXPECT_EQ(DisplayValueAt(a.image, -1, 0), 0);
  EXPECT_EQ(DisplayValueAt(a.image, 0, 5), 0);
}

TEST(FitLine, FitsAndNeverGivesNaN) {
  FitsImage image;
  const int p[] = {0, 1, 2, 3};
  const int q[] = {1, 3, 5, 7};
  EXPECT_DOUBLE_EQ(FitLine(image, p, q, 4), -0.5);
  EXPECT_DOUBLE_EQ(image.lineFitSlope, 2);
  EXPECT_DOUBLE_EQ(image.lineFitIntercept, 1);
  EXPECT_NEAR(image.lineFitCorrelation, 1, 1e-12);

  // All pixels equal in both coordinates, or in one: degenerate fits.
  const int same[] = {4, 4, 4, 4};
  for (const int* second : {same, q}) {
    const double crossing = FitLine(image, same, second, 4);
    EXPECT_FALSE(std::isnan(crossing));
    EXPECT_FALSE(std::isnan(image.lineFitSlope));
    EXPECT_FALSE(std::isnan(image.lineFitIntercept));
    EXPECT_FALSE(std::isnan(image.lineFitCorrelation));
  }
}

TEST(FindStars, FlatAndStraightBlobsMeasureWithoutNaN) {
  MaskImage a(100, 100);
  a.Rectangle(20, 20, 1, 9);  // one column
  a.Rectangle(40, 40, 9, 1);  // one row
  a.Rectangle(60, 60, 4, 4);  // a flat square
  a.SaveMask();
  FindStars(a.image, 5, 5, 0);
  ASSERT_EQ(a.image.starCount, 3);
  for (int i = 0; i < 3; ++i) {
    for (float v : {a.image.starX[i], a.image.starY[i], a.image.starLength[i], a.image.starWidth[i],
                    a.image.starAngle[i]}) {
      EXPECT_TRUE(std::isfinite(v)) << "star " << i;
    }
  }
  EXPECT_NEAR(a.image.starAngle[0], 3.14159265 / 2, 1e-4);  // along the rows
  EXPECT_NEAR(a.image.starAngle[1], 0, 1e-4);
}

// A star trail in the mask: the pixels within width / 2 of a segment of
// `length` pixels through (cx, cy) along `angle` degrees.
void PaintTrail(MaskImage& a, double cx, double cy, double length, double width, double angle) {
  const double c = std::cos(angle * M_PI / 180), s = std::sin(angle * M_PI / 180);
  const int reach = static_cast<int>(length / 2 + width) + 2;
  for (int r = static_cast<int>(cy) - reach; r <= static_cast<int>(cy) + reach; ++r) {
    for (int col = static_cast<int>(cx) - reach; col <= static_cast<int>(cx) + reach; ++col) {
      const double dx = col - cx, dy = r - cy;
      const double along = std::fabs(dx * c + dy * s), across = std::fabs(dy * c - dx * s);
      const double beyond = std::max(along - length / 2, 0.0);
      if (std::hypot(beyond, across) <= width / 2) a.Paint(col, r);
    }
  }
}

// The same mask kept sparsely, as a frame streamed from its file gives it.
SparseStarMask SparseMaskOf(const FitsImage& image) {
  SparseStarMask mask(image.width, image.height);
  SparseStarMask::Band band;
  for (int y = 0; y < image.height; ++y) {
    band.AddRow(image.displayBuffer.data() + static_cast<size_t>(y) * image.width, image.width);
  }
  mask.Append(band);
  return mask;
}

double AxisDifferenceDegrees(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 180.0);
  return std::min(d, 180 - d);
}

// Star trails of a frame tracked on a fast mover, up to the 500 pixels the
// star finding dialog and Spotwell take: each one found star at its centre,
// with its length (the segment and its round ends) and its angle, on the
// record's mask and on a sparse one. A trail of more pixels than a fill
// takes before it stops growing (3999) was a part off its centre and
// pieces; one of more than 5999, or farther than 250 pixels across, none.
TEST(FindStars, AStarTrailIsOneStarAtItsCentre) {
  struct Case {
    double length, width, angle;
  };
  const Case cases[] = {{50, 5, 30},    {150, 5, 0},  {150, 9, 75},  {300, 7, 30},
                        {300, 15, 120}, {500, 5, 30}, {500, 9, 168}, {500, 13, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " pixels, " + std::to_string(c.width) + " wide at " +
                 std::to_string(c.angle) + " degrees");
    MaskImage a(640, 640);
    const double cx = 320.37, cy = 317.81;
    PaintTrail(a, cx, cy, c.length, c.width, c.angle);
    a.SaveMask();
    SparseStarMask sparse = SparseMaskOf(a.image);
    FindStars(a.image, 10, 10, 0);
    ASSERT_EQ(a.image.starCount, 1);
    EXPECT_NEAR(a.image.starX[0], cx, 0.5);  // its edges are whole pixels
    EXPECT_NEAR(a.image.starY[0], cy, 0.5);
    EXPECT_NEAR(a.image.starLength[0], c.length + c.width - 1, 2.0);
    EXPECT_LT(AxisDifferenceDegrees(a.image.starAngle[0] * 180 / M_PI, c.angle), 0.5);
    EXPECT_TRUE(a.MaskEmpty());

    StarCandidates candidates;
    FindStarCandidates(a.image, sparse, 10, 10, candidates);
    ASSERT_EQ(candidates.x.size(), 1u);
    EXPECT_EQ(candidates.x[0], a.image.starX[0]);
    EXPECT_EQ(candidates.y[0], a.image.starY[0]);
    EXPECT_EQ(candidates.length[0], a.image.starLength[0]);
    EXPECT_EQ(candidates.angle[0], a.image.starAngle[0]);
  }
}

// A round blob beyond the growth stop is no trail: it is taken as before, a
// part first and the rest in later fills, and a trail longer than 500
// pixels is not found.
TEST(FindStars, OnlyStarTrailsAreTakenWholeBeyondTheGrowthStop) {
  MaskImage a(300, 300);
  a.Rectangle(50, 50, 80, 80);
  a.SaveMask();
  FindStars(a.image, 5, 5, 0);
  EXPECT_GT(a.image.starCount, 1);

  MaskImage b(800, 200);
  PaintTrail(b, 400, 100, 560, 7, 0);
  b.SaveMask();
  FindStars(b.image, 5, 5, 0);
  EXPECT_EQ(b.image.starCount, 0);
  EXPECT_TRUE(b.MaskEmpty());
}

// A mask kept as its pixels above the cut alone (a frame streamed from
// its file): the fills take its pixels in it and the walks read its
// values. Random blobs of every size (some beyond the growth stop, some
// across the margins) give the list the record with its backup gives.
TEST(FindStars, ASparseMaskFindsTheRecordsStars) {
  MaskImage a(300, 260);
  std::mt19937 random(5);
  std::uniform_int_distribution<int> at(0, 250), size(1, 70), value(1, 4000);
  for (int blob = 0; blob < 120; ++blob) {
    const int columns = blob % 9 == 0 ? size(random) : size(random) % 6 + 1;
    a.Rectangle(at(random) % (300 - columns), at(random) % (260 - 8), columns, blob % 5 + 1,
                static_cast<uint16_t>(value(random)));
  }
  a.SaveMask();
  FindStars(a.image, 4, 6, 0);
  const auto expected = FoundList(a.image);
  ASSERT_GT(a.image.starCount, 20);

  FitsImage lean;
  lean.width = a.image.width;
  lean.height = a.image.height;
  lean.pixelCount = a.image.pixelCount;
  lean.backgroundLevel = a.image.backgroundLevel;
  lean.allocated = 1;
  // The mask in bands of rows, as a stream gives them.
  SparseStarMask mask(lean.width, lean.height);
  for (int first = 0; first < lean.height; first += 37) {
    SparseStarMask::Band band;
    band.firstRow = first;
    for (int y = first; y < std::min(first + 37, lean.height); ++y) {
      band.AddRow(a.image.displayBuffer.data() + static_cast<size_t>(y) * lean.width, lean.width);
    }
    mask.Append(band);
  }
  StarCandidates candidates;
  FindStarCandidates(lean, mask, 4, 6, candidates);
  SelectStars(lean, candidates, 0);
  EXPECT_EQ(FoundList(lean), expected);
  EXPECT_TRUE(lean.displayBuffer.empty());
}

}  // namespace
}  // namespace velmora::stars
