/*
 * Tests gradient removal (RemoveGradientX, RemoveGradientY) and ApplyAutoFlat on FitsImage.
 * Gradient cases use images built in memory by MakeImage. Flat cases write a 32-bit float FITS
 * file to a TempDrive and load it, so the flat lands beside the image. The helpers measure a
 * line's residual slope and show how a strip estimate that carries its values from row to row
 * misjudges a plain ramp.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numeric>
#include <vector>

#include "image/fits_image.h"
#include "platform/scripted_message_service.h"
#include "tests/image/fits_fixture.h"
#include "tests/image/image_ops_fixture.h"
#include "tests/support/temp_drive.h"

using velmora::image::FitsImage;
using velmora::platform::ScopedScriptedMessages;
using namespace velmora::testing;

namespace {

// Least-squares slope of one row (or column) of the pixels.
double Slope(const FitsImage& image, int fixed, bool alongRow) {
  const int n = alongRow ? image.width : image.height;
  double st = 0, sv = 0, stt = 0, stv = 0;
  for (int t = 0; t < n; ++t) {
    const double v = alongRow ? image.PixelValueAt(t, fixed) : image.PixelValueAt(fixed, t);
    st += t;
    sv += v;
    stt += static_cast<double>(t) * t;
    stv += t * v;
  }
  // Least-squares slope, (n Σtv − Σt Σv) / (n Σt² − (Σt)²). For v = 2000 + 2t it gives exactly 2.
  return (n * stv - st * sv) / (n * stt - st * st);
}

// The ramp as the strips measure it when their values are carried from row
// to row (each new value the old one plus the sum of the h faintest, over
// h) and the difference is spread over the whole width: a uniform ramp of 2
// per column comes out about h / (h - 1) x (width - 3a) / width times too
// steep, far from the ramp that is there.
double CarriedStripEstimate(const FitsImage& image) {
  // For a width of 400, a = 10 and kept = (5 + 1) / 2 = 3. Each strip samples 6 columns, 10..20 on
  // the left and 380..390 on the right, and keeps its 3 faintest.
  const int a = image.width / 40, kept = (a / 2 + 1) / 2;
  double left = 0, right = 0, sum = 0;
  int rows = 0;
  // Rows from a to height − a in steps of 2. For a height of 120 that is 51 rows.
  for (int y = a; y <= image.height - a; y += 2) {
    std::vector<double> l, r;
    for (int x = a; x <= 2 * a; x += 2) l.push_back(image.LocalBoxMean(x, y, 2));
    for (int x = image.width - 2 * a; x <= image.width - a; x += 2) {
      r.push_back(image.LocalBoxMean(x, y, 2));
    }
    std::sort(l.begin(), l.end());
    std::sort(r.begin(), r.end());
    // The old value is added before dividing by kept, so the carried value climbs towards kept /
    // (kept − 1) times the strip's mean. For kept = 3 that is 1.5 times the mean.
    left = (left + std::accumulate(l.begin(), l.begin() + kept, 0.0)) / kept;
    right = (right + std::accumulate(r.begin(), r.begin() + kept, 0.0)) / kept;
    sum += right - left;
    ++rows;
  }
  // On the 400 x 120 ramp of 2 per column, the faintest columns differ by about 370. Times 2 per
  // column and about 1.5, then divided by 400, this gives roughly 2.75 instead of 2.
  return sum / rows / image.width;
}

TEST(GradientTest, CarryingTheStripValuesMisjudgesAUniformRamp) {
  auto image = MakeImage(400, 120, [](int x, int) { return 1000.f + 2.f * x; });
  const double measured = CarriedStripEstimate(*image);
  // About 0.37 off, well past the 20 % the test requires.
  EXPECT_GT(std::fabs(measured / 2 - 1), 0.2) << measured;
}

TEST(GradientTest, UniformRampsAreRemovedToOnePercent) {
  struct Case {
    const char* what;
    int width, height;
    double slope;
    bool alongRows;
  };
  const std::vector<Case> cases = {
      {"rising to the right", 400, 120, 2, true},
      {"falling to the right", 812, 100, -0.5, true},
      {"rising to the top", 120, 400, 3, false},
      {"falling to the top", 90, 333, -1.5, false},
  };
  for (const Case& c : cases) {
    auto image = MakeImage(c.width, c.height, [&](int x, int y) {
      return static_cast<float>(2000 + c.slope * (c.alongRows ? x : y));
    });
    double meanBefore = std::accumulate(image->pixels.begin(), image->pixels.end() - 1, 0.0);
    if (c.alongRows) {
      image->RemoveGradientX();
    } else {
      image->RemoveGradientY();
    }
    // Checks the first line, an inner line and the last line along the ramp's direction.
    for (int fixed : {0, 7, (c.alongRows ? c.height : c.width) - 1}) {
      // The slope left must be under 1 % of the ramp, e.g. under 0.02 per pixel for a slope of 2.
      EXPECT_LT(std::fabs(Slope(*image, fixed, c.alongRows)), 0.01 * std::fabs(c.slope))
          << c.what << " line " << fixed;
    }
    double meanAfter = std::accumulate(image->pixels.begin(), image->pixels.end() - 1, 0.0);
    // The ramp is taken out around the image's level, so the mean pixel value moves by less than
    // 0.5.
    EXPECT_NEAR(meanAfter / image->pixelCount, meanBefore / image->pixelCount, 0.5) << c.what;
  }
}

TEST(GradientTest, ResultsStayBetweenZeroAndMaxClip) {
  auto image = MakeImage(400, 100, [](int x, int y) {
    if (x == 200 && y == 50) return 90000.f;
    if (x == 399 && y == 10) return 0.f;
    return 1000.f + 2.f * x;
  });
  image->maxClip = 5000;
  image->RemoveGradientX();
  // The 90000 spike is clamped to maxClip after the ramp is removed.
  EXPECT_FLOAT_EQ(image->PixelValueAt(200, 50), 5000);
  EXPECT_FLOAT_EQ(image->PixelValueAt(399, 10), 0);  // 0 - 799 + 400 < 0
}

TEST(GradientTest, ImagesTooSmallToMeasureAreLeftAlone) {
  struct Case {
    int width, height;
    bool alongRows;
  };
  // The cases below are left unchanged: widths up to 79 or a height of 3 along rows, and widths up
  // to 39 or heights up to 80 along columns.
  for (Case c :
       {Case{1, 1, true}, Case{3, 3, true}, Case{79, 200, true}, Case{200, 3, true},
        Case{1, 1, false}, Case{3, 3, false}, Case{39, 200, false}, Case{200, 80, false}}) {
    auto image = MakeImage(c.width, c.height, [](int x, int y) { return 100.f + x + y; });
    const std::vector<float> before = image->pixels;
    if (c.alongRows) {
      image->RemoveGradientX();
    } else {
      image->RemoveGradientY();
    }
    EXPECT_EQ(image->pixels, before) << c.width << "x" << c.height;
  }
  FitsImage empty;
  empty.RemoveGradientX();
  empty.RemoveGradientY();
  empty.ApplyAutoFlat();
  // An image with no buffers passes through all three calls and still has none afterwards.
  EXPECT_FALSE(empty.HasBuffers());
}

// A vignetted sky, written as a FITS file and loaded, so that the flat can
// be saved with the image's own header.
class AutoFlatTest : public ::testing::Test {
 protected:
  static float Vignetted(int x, int y) {
    // Peak 1000 at (80, 60), falling to 700 at the corners (u = ±1, v = ±1), which is the 30 %
    // vignetting. At (0, 60) the value is 800.
    const double u = (x - 80) / 80.0, v = (y - 60) / 60.0;
    return static_cast<float>(1000 * (1 - 0.2 * u * u - 0.1 * v * v));
  }
  void Load(int width, int height, const std::function<float(int, int)>& value) {
    std::vector<float> data;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) data.push_back(value(x, y));
    }
    drive_.Write("night/sky.fit", ImageFile(-32, width, height, QuietCards(), FloatData(data)));
    ASSERT_TRUE(image_.LoadFits("C:\\night\\sky.fit"));
    // The flat is written into this directory, as falsoflat.fit.
    ASSERT_EQ(image_.directory, "C:\\night\\");
  }
  TempDrive drive_;
  ScopedScriptedMessages messages_;
  FitsImage image_;
};

TEST_F(AutoFlatTest, FlattensAVignettedSkyAndKeepsTheFlat) {
  Load(160, 120, [](int x, int y) { return x == 30 && y == 90 ? 0.f : Vignetted(x, y); });
  // Raised so that clamping plays no part here.
  image_.maxClip = 1e9f;
  image_.ApplyAutoFlat();
  std::vector<float> inner;
  for (int y = 5; y < 115; ++y) {
    for (int x = 5; x < 155; ++x) {
      if (x != 30 || y != 90) inner.push_back(image_.PixelValueAt(x, y));
    }
  }
  const auto [low, high] = std::minmax_element(inner.begin(), inner.end());
  // From 30 % of vignetting to a sky flat within 3 % (the 4 x 4 boxes sit
  // half a pixel off their sample positions, which leaves a faint tilt).
  EXPECT_LT((*high - *low) / *high, 0.03) << *low << " .. " << *high;
  EXPECT_FLOAT_EQ(image_.PixelValueAt(30, 90), 0);  // a zero pixel stays zero

  FitsImage flat;
  ASSERT_TRUE(flat.LoadFits("C:\\night\\falsoflat.fit"));
  ASSERT_EQ(flat.width, 160);
  ASSERT_EQ(flat.height, 120);
  // The saved flat keeps the sky's shape, with the centre over the left edge at 1000 / 800 = 1.25.
  EXPECT_NEAR(flat.PixelValueAt(80, 60) / flat.PixelValueAt(0, 60),
              Vignetted(80, 60) / Vignetted(0, 60), 0.02);
}

TEST_F(AutoFlatTest, ResultIsClampedToMaxClip) {
  Load(80, 80, [](int x, int y) { return x == 40 && y == 40 ? 5000.f : 1000.f; });
  image_.maxClip = 1200;
  image_.ApplyAutoFlat();
  // The 5000 spike is clamped to 1200, while the flat sky stays near 1000.
  EXPECT_FLOAT_EQ(image_.PixelValueAt(40, 40), 1200);
  EXPECT_NEAR(image_.PixelValueAt(10, 10), 1000, 20);
}

TEST_F(AutoFlatTest, ImagesBelowFortyPixelsAreLeftAlone) {
  for (auto [w, h] : {std::pair{39, 100}, {100, 39}, {1, 1}, {3, 3}}) {
    Load(w, h, [](int x, int y) { return 100.f + x + y; });
    const std::vector<float> before = image_.pixels;
    image_.ApplyAutoFlat();
    EXPECT_EQ(image_.pixels, before) << w << "x" << h;
    // Neither side under forty pixels can be flattened, and no flat file is written.
    EXPECT_FALSE(std::filesystem::exists(drive_.root() / "night" / "falsoflat.fit"));
  }
}

}  // namespace
