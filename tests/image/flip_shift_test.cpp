#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "image/fits_image.h"
#include "tests/image/image_ops_fixture.h"
#include "tests/support/temp_drive.h"

using velmora::image::FitsImage;
using velmora::testing::MakeImage;
using velmora::testing::TempDrive;

namespace {

float Distinct(int x, int y) { return static_cast<float>(1 + x + 100 * y); }

void MarkOn(FitsImage& image, int row, double x, double y, double angle) {
  image.markedName[row] = "o" + std::to_string(row);
  image.markedX[row] = x;
  image.markedY[row] = y;
  image.markedLength[row] = 12;
  image.markedWidth[row] = 4;
  image.markedAngle[row] = angle;
  image.markedCount = row + 1;
}

struct Flip {
  const char* name;
  std::function<void(FitsImage&)> run;
  bool flipsX, flipsY, negatesAngle;
};

const std::vector<Flip>& Flips() {
  static const std::vector<Flip> flips = {
      {"vertical flip", [](FitsImage& i) { i.FlipVertical(); }, false, true, true},
      {"mirror", [](FitsImage& i) { i.MirrorHorizontal(); }, true, false, true},
      {"rotate 180", [](FitsImage& i) { i.Rotate180(); }, true, true, false},
  };
  return flips;
}

TEST(FlipTest, TwiceIsTheIdentity) {
  for (const Flip& flip : Flips()) {
    for (auto [w, h] : {std::pair{1, 1}, {3, 3}, {5, 4}, {4, 7}}) {
      auto image = MakeImage(w, h, Distinct);
      MarkOn(*image, 0, 0.5, h - 1, 30);
      MarkOn(*image, 1, w - 1.25, 0.75, -10);
      image->markerX = 1.5;
      image->markerY = 0.25;
      const std::vector<float> pixels = image->pixels;
      for (int k = 0; k < 2; ++k) flip.run(*image);
      EXPECT_EQ(image->pixels, pixels) << flip.name << " " << w << "x" << h;
      EXPECT_DOUBLE_EQ(image->markedX[0], 0.5) << flip.name;
      EXPECT_DOUBLE_EQ(image->markedY[0], h - 1) << flip.name;
      EXPECT_DOUBLE_EQ(image->markedX[1], w - 1.25) << flip.name;
      EXPECT_DOUBLE_EQ(image->markedY[1], 0.75) << flip.name;
      EXPECT_DOUBLE_EQ(image->markedAngle[0], 30) << flip.name;
      EXPECT_DOUBLE_EQ(image->markerX, 1.5) << flip.name;
      EXPECT_DOUBLE_EQ(image->markerY, 0.25) << flip.name;
    }
  }
}

// A marked object and the marker on the centre of a bright pixel (its
// index + 0.5, as marking places them) are on the centre of that pixel
// after the flip; the display shows the flipped pixels.
TEST(FlipTest, MarksMoveWithTheirPixels) {
  for (const Flip& flip : Flips()) {
    const int w = 5, h = 4;
    auto image = MakeImage(w, h, [](int x, int y) { return x == 1 && y == 0 ? 900.f : 10.f; });
    MarkOn(*image, 0, 1.5, 0.5, 35);
    image->markerX = 1.5;
    image->markerY = 0.5;
    flip.run(*image);
    const int x = flip.flipsX ? w - 1 - 1 : 1;
    const int y = flip.flipsY ? h - 1 : 0;
    EXPECT_EQ(image->PixelValueAt(x, y), 900) << flip.name;
    EXPECT_EQ(image->DisplayValueAt(x, y), 900) << flip.name;
    image->MakeDisplayBuffers();
    EXPECT_EQ(image->backupBuffer[y * w + x], 900) << flip.name;
    EXPECT_DOUBLE_EQ(image->markedX[0], x + 0.5) << flip.name;
    EXPECT_DOUBLE_EQ(image->markedY[0], y + 0.5) << flip.name;
    EXPECT_DOUBLE_EQ(image->markerX, x + 0.5) << flip.name;
    EXPECT_DOUBLE_EQ(image->markerY, y + 0.5) << flip.name;
    EXPECT_DOUBLE_EQ(image->markedAngle[0], flip.negatesAngle ? -35 : 35) << flip.name;
    EXPECT_DOUBLE_EQ(image->markedLength[0], 12) << flip.name;
  }
}

// The object list file goes with the FITS file on disk, which a flip does
// not change: the file keeps the positions of the unflipped image until the
// image is saved.
TEST(FlipTest, ObjectListFileIsLeftAsItIs) {
  TempDrive drive;
  const std::string before = "'A'     1.00     0.00  12.0  4.0  35.0 \r\n";
  drive.Write("night/img.xy", before);
  for (const Flip& flip : Flips()) {
    auto image = MakeImage(5, 4, Distinct);
    image->directory = "C:\\night\\";
    image->baseName = "img";
    MarkOn(*image, 0, 1, 0, 35);
    flip.run(*image);
    EXPECT_EQ(drive.Read("night/img.xy"), before) << flip.name;
  }
}

TEST(FlipTest, WithoutBuffersNothingHappens) {
  for (const Flip& flip : Flips()) {
    FitsImage image;
    image.width = 4;
    image.height = 4;
    image.markerX = 1;
    flip.run(image);
    EXPECT_DOUBLE_EQ(image.markerX, 1) << flip.name;
  }
}

// Source pixel of a whole-pixel shift, or the fill value outside.
float Shifted(const FitsImage& image, const std::vector<float>& source, int x, int y, int dx,
              int dy, float fill) {
  const int sx = x - dx, sy = y - dy;
  if (sx < 0 || sx >= image.width || sy < 0 || sy >= image.height) return fill;
  return source[sy * image.width + sx];
}

TEST(ShiftTest, WholePixelShiftsAreExactForAnySampling) {
  for (int n : {1, 2, 4, 10, 20}) {
    for (auto [dx, dy] : {std::pair{0, 0}, {2, 0}, {0, 3}, {-1, -2}, {3, -1}, {-7, 9}}) {
      auto image = MakeImage(6, 5, Distinct);
      image->displayScale = 2;
      image->displayOffset = 100;
      image->backgroundLevel = 50;  // sky level 50 / 2 + 100 in pixel units
      const std::vector<float> source = image->pixels;
      image->ShiftImageSubpixel(dx, dy, n);
      for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
          EXPECT_FLOAT_EQ(image->PixelValueAt(x, y), Shifted(*image, source, x, y, dx, dy, 125))
              << "n " << n << " shift " << dx << "," << dy << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(ShiftTest, FractionalShiftIsAreaSampling) {
  // Weights of the source columns j - 2, j - 1, j and j + 1 for every
  // output column j, and the fill value 7 beyond the left edge.
  struct Case {
    double dx;
    int n;
    std::vector<float> weights;
  };
  const std::vector<Case> cases = {
      {0.3, 10, {0, 0.3f, 0.7f, 0}},
      {-0.3, 10, {0, 0, 0.7f, 0.3f}},
      {1.25, 4, {0.25f, 0.75f, 0, 0}},
      {1.25, 10, {0.2f, 0.8f, 0, 0}},  // a tenth of a pixel is the finest step
  };
  for (const Case& c : cases) {
    auto image = MakeImage(8, 3, [](int x, int) { return 10.f * x; });
    image->backgroundLevel = 7;
    image->ShiftImageSubpixel(c.dx, 0, c.n);
    for (int x = 0; x < 7; ++x) {
      float expected = 0;
      for (int k = 0; k < 4; ++k) {
        const int source = x - 2 + k;
        expected += c.weights[k] * (source < 0 ? 7.f : 10.f * source);
      }
      EXPECT_NEAR(image->PixelValueAt(x, 1), expected, 1e-4) << c.dx << " n " << c.n << " at " << x;
    }
  }
}

TEST(ShiftTest, OddArgumentsStayInsideTheImage) {
  for (double shift : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN(), 1e12}) {
    auto image = MakeImage(4, 4, Distinct);
    image->backgroundLevel = 9;
    image->ShiftImageSubpixel(shift, -shift, 3);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(image->pixels[i], 9) << shift;
  }
  auto image = MakeImage(3, 3, Distinct);
  const std::vector<float> source = image->pixels;
  image->ShiftImageSubpixel(0, 0, 0);  // no sampling given: one sample a pixel
  EXPECT_EQ(image->pixels, source);
  auto single = MakeImage(1, 1, Distinct);
  single->backgroundLevel = 4;
  single->ShiftImageSubpixel(0.5, 0, 2);  // half from the pixel, half fill
  EXPECT_FLOAT_EQ(single->pixels[0], 2.5f);
  FitsImage empty;
  empty.ShiftImageSubpixel(1, 1, 2);
  EXPECT_FALSE(empty.HasBuffers());
}

}  // namespace
