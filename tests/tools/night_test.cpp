#include "tools/skygen/night.h"

#include <gtest/gtest.h>

#include <cmath>

#include "skygen_probe.h"
#include "tools/skygen/field.h"
#include "tools/skygen/sky_math.h"

namespace velmora::skygen {
namespace {

namespace fs = std::filesystem;

const fs::path kSampleDescription = fs::path(VELMORA_SOURCE_DIR) / "samples/night1/field.txt";

// The sample night is generated once for all the tests of this file.
class SampleNight : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new probe::TempFolder;
    field_ = new FieldDescription(ReadFieldDescription(kSampleDescription.string()));
    written_ = GenerateNight(*field_, folder_->path());
  }
  static void TearDownTestSuite() {
    delete folder_;
    delete field_;
  }
  static fs::path File(int frame, const std::string& extension) {
    char name[32];
    std::snprintf(name, sizeof name, "night1_%02d", frame + 1);
    return folder_->path() / (name + extension);
  }

  static probe::TempFolder* folder_;
  static FieldDescription* field_;
  static std::vector<std::string> written_;
};
probe::TempFolder* SampleNight::folder_ = nullptr;
FieldDescription* SampleNight::field_ = nullptr;
std::vector<std::string> SampleNight::written_;

TEST_F(SampleNight, HoldsFourFramesWithTheirFiles) {
  ASSERT_EQ(written_.size(), 16u);
  for (int frame = 0; frame < 4; ++frame) {
    for (const char* extension : {".fit", ".gaia", ".xy", ".truth.csv"}) {
      EXPECT_TRUE(fs::is_regular_file(File(frame, extension))) << File(frame, extension);
    }
  }
  probe::FitsFile fits = probe::ReadFits(File(0, ".fit"));
  EXPECT_EQ(fits.width, 1024);
  EXPECT_EQ(fits.height, 1024);
  EXPECT_EQ(fits.bitpix, 16);
  probe::Truth truth = probe::ReadTruth(File(0, ".truth.csv"));
  EXPECT_NEAR(truth.Meta("scale_arcsec_per_pixel"), 1.5, 1e-9);
  size_t stars = truth.Kind("star").size();
  EXPECT_GE(stars, 280u);
  EXPECT_LE(stars, 320u);
  EXPECT_EQ(probe::Lines(probe::ReadFile(File(0, ".gaia"))).size(), 5 + stars);
}

TEST_F(SampleNight, HeadersAgreeWithTheTruthTables) {
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE(frame);
    probe::FitsFile fits = probe::ReadFits(File(frame, ".fit"));
    probe::Truth truth = probe::ReadTruth(File(frame, ".truth.csv"));
    EXPECT_EQ(fits.Value("DATE-OBS"), truth.meta.at("start_utc"));
    EXPECT_EQ(fits.Value("TIME-OBS"), truth.meta.at("start_utc").substr(11));
    EXPECT_EQ(fits.Number("EXPTIME"), 60.0);
    EXPECT_NEAR(fits.Number("CRVAL1"), truth.Meta("centre_ra_deg"), 1e-9);
    EXPECT_NEAR(fits.Number("CRVAL2"), truth.Meta("centre_dec_deg"), 1e-9);
    EXPECT_EQ(fits.Number("CRPIX1"), 513.0);
    EXPECT_EQ(fits.Value("OBJCTRA"), FormatRa(truth.Meta("centre_ra_deg"), ' '));
    EXPECT_EQ(fits.Value("OBJCTDEC"), FormatDec(truth.Meta("centre_dec_deg"), ' '));
    // The focal length and pixel size give the plate scale.
    EXPECT_NEAR(206.264806 * fits.Number("XPIXSZ") / fits.Number("FOCALLEN"), 1.5, 1e-5);
    double scale = std::hypot(fits.Number("CD1_1"), fits.Number("CD2_1")) * 3600;
    EXPECT_NEAR(scale, 1.5, 1e-9);
  }
}

// The truth tables agree with the images: every star that stands clearly
// above the noise has its brightest pixel within one pixel of its true
// position, and the saturated star's clipped core covers its position.
TEST_F(SampleNight, BrightestPixelsLieOnTheTruePositions) {
  const double noise =
      std::sqrt(field_->sky / field_->gain + std::pow(field_->readNoise / field_->gain, 2));
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE(frame);
    probe::FitsFile fits = probe::ReadFits(File(frame, ".fit"));
    probe::Truth truth = probe::ReadTruth(File(frame, ".truth.csv"));
    int checked = 0, saturated = 0;
    auto rows = truth.Kind("star");
    for (const auto* object : truth.Kind("object")) rows.push_back(object);
    for (const auto* row : rows) {
      double x = probe::Field(*row, "x"), y = probe::Field(*row, "y");
      if (x < 4 || y < 4 || x > 1019 || y > 1019) continue;
      int cx = static_cast<int>(std::lround(x)), cy = static_cast<int>(std::lround(y));
      if (row->at("saturated") == "1") {
        EXPECT_EQ(fits.at(cx, cy), 65535.0);
        ++saturated;
        continue;
      }
      if (probe::Field(*row, "peak_adu") < 10 * noise) continue;
      int bx = cx, by = cy;
      for (int j = cy - 3; j <= cy + 3; ++j) {
        for (int i = cx - 3; i <= cx + 3; ++i) {
          if (fits.at(i, j) > fits.at(bx, by)) bx = i, by = j;
        }
      }
      EXPECT_LE(std::hypot(bx - x, by - y), 1.0) << row->at("kind") << " " << row->at("id");
      ++checked;
    }
    EXPECT_GT(checked, 120);
    EXPECT_EQ(saturated, 1);
  }
}

TEST_F(SampleNight, ObjectMovesAtItsRateAndIsMarked) {
  const MovingObject& object = field_->objects.at(0);
  std::vector<SkyPosition> positions;
  std::vector<double> times;
  for (int frame = 0; frame < 4; ++frame) {
    probe::Truth truth = probe::ReadTruth(File(frame, ".truth.csv"));
    auto rows = truth.Kind("object");
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = *rows[0];
    positions.push_back({probe::Field(row, "ra_deg"), probe::Field(row, "dec_deg")});
    times.push_back(*ParseInstant(truth.meta.at("middle_utc")));
    char line[128];
    std::snprintf(line, sizeof line, "'     %s' %7.2f  %7.2f  ", object.name.c_str(),
                  probe::Field(row, "x"), probe::Field(row, "y"));
    std::string list = probe::ReadFile(File(frame, ".xy"));
    EXPECT_EQ(list.rfind(line, 0), 0u) << list;
    EXPECT_EQ(list.substr(list.size() - 3), " \r\n");
  }
  // At the middle of the first exposure the object stands where the
  // description puts it; then it moves 1 arcsecond per minute at 250 degrees.
  EXPECT_LT(SeparationArcsec(positions[0], object.position), 1e-5);
  for (int frame = 1; frame < 4; ++frame) {
    double minutes = (times[frame] - times[0]) / 60.0;
    EXPECT_NEAR(minutes, 4.0 * frame, 1e-6);
    EXPECT_NEAR(SeparationArcsec(positions[0], positions[frame]), object.rate * minutes, 1e-5);
    EXPECT_NEAR(PositionAngleDeg(positions[0], positions[frame]), 250.0, 1e-3);
  }
}

TEST_F(SampleNight, BuildOutputIsTheSameNight) {
  fs::path built = fs::path(VELMORA_BINARY_DIR) / "samples/night1";
  if (!fs::exists(built / "night1_01.fit")) GTEST_SKIP() << "the sample night is not built";
  for (const std::string& name : written_) {
    EXPECT_EQ(probe::ReadFile(built / name), probe::ReadFile(folder_->path() / name)) << name;
  }
}

}  // namespace
}  // namespace velmora::skygen
