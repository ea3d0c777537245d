// The star finding dialog on a frame whose sky rises across it by four times
// the noise of a pixel: its search finds the faint stars on the bright side
// and on the dark side alike, with "Optimize Background" off and on.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/ui/star_tools/star_finding_dialog.h"
#include "app/ui/window/application.h"
#include "app/ui/window/image_document.h"
#include "app_fixture.h"
#include "tools/skygen/field.h"
#include "tools/skygen/night.h"
#include "tools/skygen/truth_table.h"

namespace fs = std::filesystem;

namespace velmora::app::testing {
namespace {

// 768 x 768 pixels, 500 stars of magnitude 15.5 to 19.5 (SNR about 60 down
// to below the detection limit), FWHM 2 pixels, a few hot pixels; the sky
// (noise 24 ADU a pixel) rises by 96 ADU towards position angle 30.
const char* const kField =
    "name slope\nseed 4242\ncentre 10:12:34.567 +12:34:56.78\nscale 1.5\nrotation 0.6\n"
    "size 768 768\npixel_size 9.0\nfwhm 3.0\nsky 800\nsky_gradient 96 30\nbias 100\n"
    "gain 1.5\nread_noise 9.0\nzero_point 20.0\nsaturation 65535\nbitpix 16\nhot_pixels 10\n"
    "exposure 60\nstart 2026-03-14T21:30:00.000\nframes 1\nstars 500\nmagnitudes 15.5 19.5\n"
    "margin 20\nmin_separation 6\nbright_star 0\n";

struct TrueStar {
  double x, y, snr;
};

// The stars of the truth table with their signal-to-noise ratio in the
// optimal aperture, on the sky where each stands.
std::vector<TrueStar> ReadStars(const fs::path& path, const skygen::FieldDescription& field) {
  std::vector<TrueStar> stars;
  const double sigma = field.SigmaPixels();
  skygen::TruthTable truth = skygen::ReadTruthTable(path);
  for (auto& row : truth.rows) {
    if (row["kind"] != "star") continue;
    TrueStar star{std::stod(row["x"]), std::stod(row["y"]), 0};
    const double electrons = std::stod(row["flux_adu"]) * field.gain;
    const double sky = field.SkyAt(star.x, star.y) * field.gain + field.readNoise * field.readNoise;
    star.snr = electrons / std::sqrt(electrons + 4 * M_PI * sigma * sigma * sky);
    stars.push_back(star);
  }
  return stars;
}

class StarFindingOnASlope : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    field = skygen::ParseFieldDescription(kField);
    fs::create_directories(drive.root() / "slope");
    skygen::GenerateNight(field, drive.root() / "slope");
    stars = ReadStars(drive.root() / "slope" / "slope_01.truth.csv", field);
    doc = app->OpenDocumentFile("C:\\slope\\slope_01.fit");
  }

  struct Count {
    int faint[2] = {0, 0};  // of the stars of SNR 7 to 14: found, by side of the slope
    int faintTotal[2] = {0, 0};
    int found = 0, spurious = 0;  // inside the margin
  };

  // The side of the slope a position lies on: 1 where the sky is above the
  // frame's middle.
  int Side(double x, double y) const { return field.SkyAt(x, y) > field.sky ? 1 : 0; }

  Count Score(int margin) const {
    const image::FitsImage& image = doc->image;
    const double low = margin + 8, high = field.width - margin - 9;
    const auto inside = [&](double x, double y) {
      return x >= low && x <= high && y >= low && y <= high;
    };
    const auto foundNear = [&](double x, double y) {
      for (int k = 0; k < image.starCount; ++k) {
        if (std::hypot(image.starX[k] - x, image.starY[k] - y) <= 1.5) return true;
      }
      return false;
    };
    Count count;
    for (const TrueStar& star : stars) {
      if (!inside(star.x, star.y) || star.snr < 7 || star.snr >= 14) continue;
      const int side = Side(star.x, star.y);
      ++count.faintTotal[side];
      count.faint[side] += foundNear(star.x, star.y);
    }
    for (int k = 0; k < image.starCount; ++k) {
      if (!inside(image.starX[k], image.starY[k])) continue;
      ++count.found;
      bool known = false;
      for (const TrueStar& star : stars) {
        known = known || std::hypot(image.starX[k] - star.x, image.starY[k] - star.y) <= 1.5;
      }
      count.spurious += !known;
    }
    return count;
  }

  skygen::FieldDescription field;
  std::vector<TrueStar> stars;
  ImageDocument* doc = nullptr;
};

TEST_F(StarFindingOnASlope, DialogFindsTheFaintStarsOnBothSidesWithAndWithoutOptimizeBackground) {
  ASSERT_NE(doc, nullptr);
  StarFindingDialog dialog(*doc);
  dialog.Initialise();
  ASSERT_FALSE(dialog.optimizeCheck()->isChecked());
  for (const bool optimize : {false, true}) {
    SCOPED_TRACE(optimize ? "Optimize Background" : "the frame's cells");
    if (optimize) QTest::mouseClick(dialog.optimizeCheck(), Qt::LeftButton);
    EXPECT_EQ(dialog.optimizeCheck()->isChecked(), optimize);
    EXPECT_EQ(dialog.foundEdit()->text(),
              QString::asprintf(" found %5d  stars to %5d ", doc->image.starCount,
                                doc->image.starCountBeforeFilter));
    const Count count = Score(dialog.margin);
    for (int side = 0; side < 2; ++side) {
      SCOPED_TRACE(side == 1 ? "bright side" : "dark side");
      ASSERT_GT(count.faintTotal[side], 20);
      // Flat, about two thirds of such stars stand out of the noise; one
      // level for the whole frame found almost none on the dark side.
      EXPECT_GE(count.faint[side], 0.55 * count.faintTotal[side]);
    }
    EXPECT_NEAR(count.faint[0] / static_cast<double>(count.faintTotal[0]),
                count.faint[1] / static_cast<double>(count.faintTotal[1]), 0.15);
    EXPECT_GT(count.found, 60);
    EXPECT_LT(count.spurious, 0.05 * count.found);
  }
}

}  // namespace
}  // namespace velmora::app::testing
