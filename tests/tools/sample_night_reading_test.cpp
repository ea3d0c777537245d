// The sample night as the system reads it: the FITS reader derives the
// field from the headers, the object list comes back with the object, and
// the matcher loads the catalogue star list, all agreeing with the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "catalog/catalog_query.h"
#include "centroid/spotwell.h"
#include "image/coord_text.h"
#include "image/fits_image.h"
#include "pipeline/star_match_file.h"
#include "platform/scripted_message_service.h"
#include "skygen_probe.h"
#include "stars/star_matcher.h"
#include "temp_drive.h"
#include "tools/skygen/field.h"
#include "tools/skygen/night.h"
#include "tools/skygen/outputs.h"

namespace velmora::skygen {
namespace {

namespace fs = std::filesystem;

class SampleNightReading : public ::testing::Test {
 protected:
  void GenerateSample() {
    FieldDescription field =
        ReadFieldDescription((fs::path(VELMORA_SOURCE_DIR) / "samples/night1/field.txt").string());
    GenerateNight(field, drive_.root() / "night");
  }

  testing::TempDrive drive_;
  platform::ScopedScriptedMessages messages_;
};

TEST_F(SampleNightReading, ReaderDerivesTheFieldOfEveryFrame) {
  GenerateSample();
  for (int frame = 1; frame <= 4; ++frame) {
    SCOPED_TRACE(frame);
    std::string base = "night1_0" + std::to_string(frame);
    probe::Truth truth = probe::ReadTruth(drive_.root() / "night" / (base + ".truth.csv"));
    probe::FitsFile fits = probe::ReadFits(drive_.root() / "night" / (base + ".fit"));

    image::FitsLoadSettings settings;
    image::FitsImage image;
    ASSERT_TRUE(image.LoadFits("C:\\night\\" + base + ".fit", settings));
    EXPECT_TRUE(messages_->texts().empty()) << messages_->texts().front();

    EXPECT_EQ(image.width, 1024);
    EXPECT_EQ(image.height, 1024);
    EXPECT_EQ(image.dateObs, truth.meta.at("start_utc").substr(0, 10));
    EXPECT_EQ(image.timeObs, truth.meta.at("start_utc").substr(11, 11));
    EXPECT_EQ(image.exposure, 60.0);
    EXPECT_EQ(image.centreX, truth.Meta("centre_pixel"));
    // The centre as the reader keeps it (single-precision text parsing).
    EXPECT_NEAR(image.raDeg, truth.Meta("centre_ra_deg"), 0.1 / 3600);
    EXPECT_NEAR(image.decDeg, truth.Meta("centre_dec_deg"), 0.1 / 3600);
    EXPECT_NEAR(image.scaleX, 1.5, 1e-6);
    EXPECT_NEAR(image.scaleY, 1.5, 1e-6);
    EXPECT_NEAR(image.positionAngle, truth.Meta("reader_rotation_deg"), 0.01);
    EXPECT_EQ(image.flipX, 0);
    EXPECT_EQ(image.flipY, 0);
    for (auto [x, y] : {std::pair{0, 0}, {511, 700}, {1023, 1023}, {300, 12}}) {
      EXPECT_EQ(image.pixels[static_cast<size_t>(y) * 1024 + x], fits.at(x, y));
    }

    ASSERT_EQ(image.ReadObjectListFile(), 0);
    ASSERT_EQ(image.markedCount, 1);
    const auto& object = *truth.Kind("object").at(0);
    EXPECT_EQ(image.markedName[0], "     " + object.at("id"));
    EXPECT_NEAR(image.markedX[0], probe::Field(object, "x"), 0.005 + 1e-9);
    EXPECT_NEAR(image.markedY[0], probe::Field(object, "y"), 0.005 + 1e-9);
  }
}

TEST_F(SampleNightReading, MatcherLoadsTheCatalogueStarList) {
  GenerateSample();
  probe::Truth truth = probe::ReadTruth(drive_.root() / "night" / "night1_02.truth.csv");
  auto stars = truth.Kind("star");
  stars::StarMatcher matcher([] { return stars::MatchSettings{}; });
  ASSERT_EQ(matcher.LoadCatalogList("C:\\night\\night1_02", true), 0);
  EXPECT_TRUE(messages_->texts().empty());
  ASSERT_EQ(matcher.catalogStarCount, static_cast<int>(stars.size()));
  EXPECT_EQ(matcher.cameraX, 512.0);
  EXPECT_EQ(matcher.cameraY, 512.0);
  EXPECT_NEAR(matcher.centreRa * 57.2957795130823, truth.Meta("centre_ra_deg"), 1e-4);
  EXPECT_NEAR(matcher.centreDec * 57.2957795130823, truth.Meta("centre_dec_deg"), 1e-4);
  // Turned by the reader's rotation about the camera position, the listed
  // positions land within the distortion of the true pixels.
  double r = -truth.Meta("reader_rotation_deg") / 57.2957795130823;
  for (size_t i = 0; i < stars.size(); ++i) {
    const auto& star = *stars[i];
    EXPECT_NEAR(matcher.raRad[i] * 57.2957795130823, probe::Field(star, "ra_deg"), 1e-5);
    EXPECT_NEAR(matcher.decRad[i] * 57.2957795130823, probe::Field(star, "dec_deg"), 1e-5);
    double dx = matcher.sourceX[i] - 512, dy = matcher.sourceY[i] - 512;
    double x = 512 + std::cos(r) * dx - std::sin(r) * dy;
    double y = 512 + std::sin(r) * dx + std::cos(r) * dy;
    // The distortion, left out of the prediction, reaches 1.4 pixels in the
    // corners beyond the frame.
    EXPECT_LT(std::hypot(x - probe::Field(star, "x"), y - probe::Field(star, "y")), 1.5)
        << star.at("id");
  }
}

// The star match file made from a frame's list carries the list's header
// and star identifications to the centroid program.
TEST_F(SampleNightReading, StarMatchFileCarriesTheListToTheCentroidProgram) {
  GenerateSample();
  image::FitsLoadSettings settings;
  image::FitsImage image;
  ASSERT_TRUE(image.LoadFits("C:\\night\\night1_01.fit", settings));
  stars::StarMatcher matcher([] { return stars::MatchSettings{}; });
  ASSERT_EQ(matcher.LoadCatalogList("C:\\night\\night1_01", true), 0);
  probe::Truth truth = probe::ReadTruth(drive_.root() / "night" / "night1_01.truth.csv");
  auto stars = truth.Kind("star");
  ASSERT_EQ(matcher.catalogStarCount, static_cast<int>(stars.size()));
  // A perfect match: every star at its true position.
  int inside = 0;
  for (size_t i = 0; i < stars.size(); ++i) {
    matcher.workX[i] = static_cast<float>(probe::Field(*stars[i], "x"));
    matcher.workY[i] = static_cast<float>(probe::Field(*stars[i], "y"));
    matcher.enabled[i] = 1;
    inside += matcher.workX[i] > 0 && matcher.workX[i] < 1024 && matcher.workY[i] > 0 &&
              matcher.workY[i] < 1024;
  }
  ASSERT_TRUE(pipeline::WriteStarMatchFile(image, matcher));

  std::string text = probe::ReadFile(drive_.root() / "night" / "night1_01.shf");
  auto lines = probe::Lines(text);
  auto list = probe::Lines(probe::ReadFile(drive_.root() / "night" / "night1_01.gaia"));
  ASSERT_EQ(lines.size(), 6u + inside);
  for (std::string& line : lines) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
  }
  EXPECT_EQ(lines[0], "night1_01.fit");
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(lines[1 + i], list[i]);
  size_t next = 6;
  for (size_t i = 0; i < stars.size(); ++i) {
    if (!(matcher.workX[i] > 0 && matcher.workX[i] < 1024 && matcher.workY[i] > 0 &&
          matcher.workY[i] < 1024)) {
      continue;
    }
    const std::string& line = lines[next++];
    EXPECT_EQ(line.size(), 123u);
    EXPECT_EQ(line.substr(0, 52), list[5 + i].substr(0, 52));
    EXPECT_NEAR(std::stod(line.substr(52, 9)), probe::Field(*stars[i], "x"), 0.006);
    EXPECT_NEAR(std::stod(line.substr(61, 9)), probe::Field(*stars[i], "y"), 0.006);
    EXPECT_EQ(line.substr(70, 11), "  9999999.9");
  }
}

// The centroid program measures the frame's stars and its object where the
// truth table puts them: both count pixels from 0 at the first pixel's centre.
TEST_F(SampleNightReading, CentroidProgramMeasuresTheTruePositions) {
  FieldDescription field =
      ReadFieldDescription((fs::path(VELMORA_SOURCE_DIR) / "samples/night1/field.txt").string());
  field.frames = 1;
  GenerateNight(field, drive_.root());
  image::FitsLoadSettings settings;
  image::FitsImage image;
  ASSERT_TRUE(image.LoadFits("C:\\night1_01.fit", settings));
  stars::StarMatcher matcher([] { return stars::MatchSettings{}; });
  ASSERT_EQ(matcher.LoadCatalogList("C:\\night1_01", true), 0);
  probe::Truth truth = probe::ReadTruth(drive_.root() / "night1_01.truth.csv");
  auto stars = truth.Kind("star");
  for (size_t i = 0; i < stars.size(); ++i) {
    // The matcher's positions are good to a few tenths of a pixel.
    matcher.workX[i] = static_cast<float>(probe::Field(*stars[i], "x") + 0.3);
    matcher.workY[i] = static_cast<float>(probe::Field(*stars[i], "y") - 0.2);
    matcher.enabled[i] = 1;
  }
  // The typical star the star finder reports on these frames, several times
  // wider than the stars (sigma 0.85).
  image.shapeWidth = image.shapeLength = 5.0f;
  ASSERT_TRUE(pipeline::WriteStarMatchFile(image, matcher));
  drive_.Write("CODE/centroid.setup",
               ".FALSE.   verbose\r\n1.5       inner\r\n3.5       outer\r\n1.5       gain\r\n"
               "0.0       wrap\r\n3.0       snr\r\n10.0      chauvenet\r\n20        min\r\n"
               "40        max\r\n1         step\r\n");

  std::ostringstream out, err;
  ASSERT_EQ(spotwell::RunSpotwell({"night1_01.shf"}, out, err), 0) << err.str();
  auto results = probe::Lines(probe::ReadFile(drive_.root() / "night1_01.cnt"));
  auto number = [](const std::string& line, size_t first, size_t last) {
    return std::strtod(line.substr(first - 1, last - first + 1).c_str(), nullptr);
  };
  // Every bright star is measured in this first run, from the finder's
  // width: none rejected, none moved off its star.
  int bright = 0, compared = 0;
  double sumX = 0, sumY = 0;
  for (const auto* star : stars) {
    double x = probe::Field(*star, "x"), y = probe::Field(*star, "y");
    if (x < 10 || y < 10 || x > 1013 || y > 1013 || star->at("saturated") == "1" ||
        probe::Field(*star, "peak_adu") < 1000) {
      continue;
    }
    ++bright;
    std::string id = star->at("id").substr(6, 12);
    for (const std::string& line : results) {
      if (line.rfind(id, 0) != 0 || line.size() < 140) continue;
      EXPECT_EQ(line[53], ' ') << "moved: " << line;
      EXPECT_NEAR(number(line, 53, 61), x, 0.08) << line;
      EXPECT_NEAR(number(line, 62, 70), y, 0.08) << line;
      EXPECT_GE(number(line, 89, 94), 1.0) << line;
      sumX += number(line, 53, 61) - x, sumY += number(line, 62, 70) - y;
      ++compared;
      break;
    }
  }
  EXPECT_GT(bright, 30);
  EXPECT_EQ(compared, bright);
  EXPECT_NEAR(sumX / compared, 0.0, 0.01);  // no half-pixel convention offset
  EXPECT_NEAR(sumY / compared, 0.0, 0.01);
  const auto& object = *truth.Kind("object").at(0);
  bool objectMeasured = false;
  for (const std::string& line : results) {
    if (line.rfind("     " + object.at("id"), 0) != 0 || line.size() < 140) continue;
    EXPECT_NEAR(number(line, 53, 61), probe::Field(object, "x"), 0.15) << line;
    EXPECT_NEAR(number(line, 62, 70), probe::Field(object, "y"), 0.15) << line;
    objectMeasured = true;
  }
  EXPECT_TRUE(objectMeasured);
}

// The catalogue list beside each frame is the list the system's extraction
// writes for that frame from a catalogue answer holding the same stars.
TEST_F(SampleNightReading, CatalogueListIsTheOneTheExtractionWrites) {
  GenerateSample();
  image::FitsLoadSettings settings;
  image::FitsImage image;
  ASSERT_TRUE(image.LoadFits("C:\\night\\night1_03.fit", settings));
  probe::Truth truth = probe::ReadTruth(drive_.root() / "night" / "night1_03.truth.csv");

  // The record as the extraction command fills it from the image.
  catalog::CatalogQuery query;
  query.image = &image;
  query.centreRaText = image::FormatRaSexagesimal(image::ParseRaText(image.raWorkText));
  query.centreDecText = image::FormatDecSexagesimal(image::ParseDecFixedColumns(image.decWorkText));
  query.dateText = image.dateObs;
  query.timeText = image.timeObs;
  char exposure[16];
  std::snprintf(exposure, sizeof exposure, "%05.1f", image.exposure);
  query.exposureText = exposure;
  query.plateScale = image.scaleX;
  query.cameraX = image.centreX;
  query.cameraY = image.centreY;
  query.TakeAxisFromImage(image);

  // The catalogue answer: the stars at the catalogue epoch with their
  // proper motions, as the TAP service gives them.
  std::string answer = "source_id,ra,dec,pmra,pmdec,phot_g_mean_mag\n";
  for (const auto* star : truth.Kind("star")) {
    answer += star->at("id") + "," + star->at("ra_j2016_deg") + "," + star->at("dec_j2016_deg") +
              "," + star->at("pmra_mas_yr") + "," + star->at("pmdec_mas_yr") + "," +
              star->at("mag") + "\n";
  }
  std::string systemList, error;
  ASSERT_EQ(query.BuildGaiaStarList(answer, image.centreX, image.centreY, 3, systemList, error),
            static_cast<int>(truth.Kind("star").size()))
      << error;

  auto ours = probe::Lines(probe::ReadFile(drive_.root() / "night" / "night1_03.gaia"));
  auto theirs = probe::Lines(systemList);
  ASSERT_EQ(ours.size(), theirs.size());
  auto number = [](const std::string& line, size_t first, size_t last) {
    return std::strtod(line.substr(first, last - first + 1).c_str(), nullptr);
  };
  // The header: the reader keeps the centre through single-precision
  // texts, so its last digit of RA seconds may differ.
  for (size_t i : {0, 3, 4}) EXPECT_EQ(ours[i], theirs[i]);
  for (size_t i : {1, 2}) {
    EXPECT_EQ(ours[i].substr(0, 20), theirs[i].substr(0, 20));
    EXPECT_NEAR(number(ours[i], 20, 25), number(theirs[i], 20, 25), 0.005);
    EXPECT_EQ(ours[i].substr(26), theirs[i].substr(26));
  }
  // The stars: the same identifiers, positions, magnitudes and numbers; the
  // predicted pixels agree up to one shift, which comes from the centre the
  // extraction reads back from its text with 0.01 s of RA.
  double shiftX = 0, shiftY = 0;
  for (size_t i = 5; i < ours.size(); ++i) {
    shiftX += number(theirs[i], 52, 60) - number(ours[i], 52, 60);
    shiftY += number(theirs[i], 61, 69) - number(ours[i], 61, 69);
  }
  shiftX /= static_cast<double>(ours.size() - 5);
  shiftY /= static_cast<double>(ours.size() - 5);
  EXPECT_LT(std::hypot(shiftX, shiftY), 0.2);
  for (size_t i = 5; i < ours.size(); ++i) {
    SCOPED_TRACE(ours[i]);
    EXPECT_EQ(ours[i].substr(0, 12), theirs[i].substr(0, 12));
    // The extraction moves the stars to the start of the exposure, this
    // list to its middle: the positions agree to about the last digit.
    EXPECT_EQ(ours[i].substr(12, 8), theirs[i].substr(12, 8));
    EXPECT_NEAR(number(ours[i], 20, 25), number(theirs[i], 20, 25), 0.0015);
    EXPECT_EQ(ours[i].substr(26, 9), theirs[i].substr(26, 9));
    EXPECT_NEAR(number(ours[i], 35, 39), number(theirs[i], 35, 39), 0.015);
    EXPECT_EQ(ours[i].substr(40, 13), theirs[i].substr(40, 13));
    EXPECT_NEAR(number(ours[i], 52, 60) + shiftX, number(theirs[i], 52, 60), 0.015);
    EXPECT_NEAR(number(ours[i], 61, 69) + shiftY, number(theirs[i], 61, 69), 0.015);
  }
}

// The orientation the reader takes from the CD matrix is the one the
// catalogue list was predicted with, for turned and mirrored fields too.
TEST_F(SampleNightReading, ReaderOrientationIsTheListsOrientation) {
  struct Case {
    double rotation;
    bool mirror;
  };
  const Case cases[] = {{0.6, false},   {-35.0, false}, {178.0, false},
                        {120.0, false}, {-20.0, true},  {60.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    FieldDescription field = ParseFieldDescription(
        "name turned\ncentre 200.0 -30.0\nsize 64 48\nstars 3\n"
        "start 2026-01-01T00:00:00\nrotation " +
        std::to_string(c.rotation) + "\nmirror " + (c.mirror ? "yes" : "no") + "\n");
    GenerateNight(field, drive_.root() / "turned");
    image::FitsLoadSettings settings;
    image::FitsImage image;
    ASSERT_TRUE(image.LoadFits("C:\\turned\\turned_01.fit", settings));
    Plate plate;
    plate.rotation = c.rotation;
    plate.mirror = c.mirror;
    ReaderOrientation expected = OrientationOf(plate);
    EXPECT_EQ(image.flipX, expected.flip ? 1 : 0);
    EXPECT_EQ(image.flipY, expected.mirror ? 1 : 0);
    EXPECT_NEAR(std::remainder(image.positionAngle - expected.rotation, 360.0), 0.0, 1e-4);
  }
}

}  // namespace
}  // namespace velmora::skygen
