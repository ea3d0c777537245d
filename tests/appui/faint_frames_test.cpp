// Frames whose brightest star is of magnitude 16, with hot pixels: the
// automatic star finding and matching, "Align All" and the blink
// comparator's "Auto Align" all work on them and agree with the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/ui/catalog/catalog_commands.h"
#include "app/ui/star_tools/align_all_dialog.h"
#include "app/ui/star_tools/blink_dialog.h"
#include "app/ui/window/application.h"
#include "app/ui/window/image_document.h"
#include "app_fixture.h"
#include "tools/skygen/field.h"
#include "tools/skygen/night.h"
#include "tools/skygen/truth_table.h"

namespace fs = std::filesystem;

namespace velmora::app::testing {
namespace {

// Three frames of 1024 x 1024 pixels, dithered by a few pixels: 700 stars of
// magnitude 16 to 19.5 (the brightest at a signal-to-noise ratio of about
// 30), 40 hot pixels.
const char* const kField =
    "name faint\nseed 77\ncentre 10:12:34.567 +12:34:56.78\nscale 1.5\nrotation 0.6\n"
    "size 1024 1024\npixel_size 9.0\nfwhm 3.0\nsky 800\nbias 100\ngain 1.5\nread_noise 9.0\n"
    "zero_point 20.0\nsaturation 65535\nbitpix 16\nhot_pixels 40\nexposure 60\n"
    "start 2026-03-14T21:30:00.000\nframes 3\ninterval 240\ndither 6\nstars 700\n"
    "magnitudes 16.0 19.5\nmargin 20\nbright_star 0\n";

// The true positions of the catalogue stars on one frame, by list index.
std::vector<std::pair<double, double>> TruePositions(const fs::path& path) {
  std::vector<std::pair<double, double>> positions;
  skygen::TruthTable truth = skygen::ReadTruthTable(path);
  for (auto& row : truth.rows) {
    if (row["kind"] != "star") continue;
    positions.emplace_back(std::stod(row["x"]), std::stod(row["y"]));
  }
  return positions;
}

class FaintFrames : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    fs::create_directories(drive.root() / "faint");
    skygen::GenerateNight(skygen::ParseFieldDescription(kField), drive.root() / "faint");
    for (int k = 1; k <= 3; ++k) {
      const std::string base = "faint_0" + std::to_string(k);
      truth.push_back(TruePositions(drive.root() / "faint" / (base + ".truth.csv")));
      ImageDocument* doc =
          app->OpenDocumentFile(QString::fromStdString("C:\\faint\\" + base + ".fit"));
      ASSERT_NE(doc, nullptr);
      docs.push_back(doc);
    }
  }

  // The shift that lays frame k's stars onto frame 0's, over the stars in
  // the frame.
  std::pair<double, double> TrueShift(int k) const {
    double sx = 0, sy = 0;
    int n = 0;
    for (size_t i = 0; i < truth[0].size(); ++i) {
      const auto [x, y] = truth[0][i];
      if (x < 0 || y < 0 || x > 1023 || y > 1023) continue;
      sx += x - truth[k][i].first;
      sy += y - truth[k][i].second;
      ++n;
    }
    return {sx / n, sy / n};
  }

  std::vector<std::vector<std::pair<double, double>>> truth;
  std::vector<ImageDocument*> docs;
};

TEST_F(FaintFrames, AutomaticMatchingLaysTheCatalogueOnTheStars) {
  app->automaticProcessing = 1;
  for (size_t k = 0; k < docs.size(); ++k) {
    SCOPED_TRACE(k);
    ImageDocument& doc = *docs[k];
    OnStarFinding(doc);
    EXPECT_GT(doc.image.starCount, 40);
    OnMatching(doc);
    ASSERT_EQ(doc.catalogOverlay, 1) << app->automaticFailure;
    EXPECT_TRUE(fs::exists(drive.root() / "faint" / ("faint_0" + std::to_string(k + 1) + ".shf")));
    const stars::StarMatcher& m = doc.starMatcher;
    ASSERT_EQ(static_cast<size_t>(m.catalogStarCount), truth[k].size());
    double worst = 0;
    for (int i = 0; i < m.catalogStarCount; ++i) {
      const auto [x, y] = truth[k][static_cast<size_t>(i)];
      if (x < 0 || y < 0 || x > 1023 || y > 1023) continue;
      worst = std::max(worst, std::hypot(m.workX[i] - x, m.workY[i] - y));
    }
    EXPECT_LT(worst, 1.0);
  }
  app->automaticProcessing = 0;
}

TEST_F(FaintFrames, AlignAllAndAutoAlignFindTheDither) {
  AlignAllDialog align;
  ASSERT_TRUE(align.OnInitDialog());
  align.AlignAllByStarPatterns();
  for (int k = 1; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(align.entries[k].shiftX, TrueShift(k).first, 0.1);
    EXPECT_NEAR(align.entries[k].shiftY, TrueShift(k).second, 0.1);
  }

  BlinkDialog blink(*docs[0]);
  ASSERT_TRUE(blink.OnInitDialog());
  blink.AutoAlign();
  EXPECT_TRUE(blink.aligned);
  for (int k = 1; k < 3; ++k) {
    SCOPED_TRACE(k);
    // Whole pixels: the nearest to the shift, or the other side of a half.
    EXPECT_LE(std::fabs(blink.frames[k].shiftX - TrueShift(k).first), 0.6);
    EXPECT_LE(std::fabs(blink.frames[k].shiftY - TrueShift(k).second), 0.6);
  }
  blink.OnOK();
  for (const std::string& text : messages->texts())
    EXPECT_EQ(text.find("Alignment failed"), std::string::npos) << text;
}

}  // namespace
}  // namespace velmora::app::testing
