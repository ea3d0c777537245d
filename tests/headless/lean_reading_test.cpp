// velmora-chain's lean reading (the data unit streamed, no float frame and
// no picture) and its streamed star search against the desktop's image
// record: the same levels, the same display values, the same found stars
// and the same star match file, byte for byte, on frames of every encoding
// a camera or a processing tool writes, on one thread and on many.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "app/core/auto_matching.h"
#include "app/core/fits_load_settings_from.h"
#include "app/core/settings_record.h"
#include "app/headless/display_values_reader.h"
#include "image/display_bitmap.h"
#include "image/fits_image.h"
#include "platform/scripted_message_service.h"
#include "platform/win_file.h"
#include "stars/star_matcher.h"
#include "tests/common/threads_setting.h"
#include "tests/image/fits_fixture.h"
#include "tests/support/temp_drive.h"
#include "tools/skygen/field.h"
#include "tools/skygen/night.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A star field of the sky generator, 16-bit with BZERO 32768 as cameras
// write it, with its catalogue list and object list.
std::string Field(int width, int height, int stars) {
  return "name lean\nseed 4242\ncentre 07:21:10.250 +21:12:30.50\nscale 1.3\nrotation 12\n"
         "size " +
         std::to_string(width) + " " + std::to_string(height) +
         "\npixel_size 9.0\nfwhm 3.2\nsky 900\nbias 100\ngain 1.5\nread_noise 8.0\n"
         "zero_point 20.0\nsaturation 65535\nbitpix 16\nhot_pixels 4\nexposure 120\n"
         "start 2026-03-14T21:30:00.000\nframes 1\nstars " +
         std::to_string(stars) + "\nmagnitudes 10.0 15.5\nmargin 20\nmin_separation 8\n";
}

// The header cards and values of a FITS file of the generator (BITPIX 16).
struct Frame {
  std::vector<std::string> cards;  // without BITPIX, BZERO, BSCALE, END
  int width = 0, height = 0;
  std::vector<double> values;  // raw x BSCALE + BZERO
};

Frame ReadGenerated(const std::string& bytes) {
  Frame frame;
  std::size_t at = 0;
  double bzero = 0, bscale = 1;
  for (;; at += 80) {
    const std::string card = bytes.substr(at, 80);
    const std::string key = card.substr(0, 8);
    if (key == "END     ") break;
    const double value = std::atof(card.substr(10, 20).c_str());
    if (key == "NAXIS1  ") frame.width = static_cast<int>(value);
    if (key == "NAXIS2  ") frame.height = static_cast<int>(value);
    if (key == "BZERO   ") bzero = value;
    if (key == "BSCALE  ") bscale = value;
    if (key == "BITPIX  " || key == "BZERO   " || key == "BSCALE  " || key == "SIMPLE  " ||
        key == "NAXIS   " || key == "NAXIS1  " || key == "NAXIS2  ") {
      continue;
    }
    frame.cards.push_back(card);
  }
  const std::size_t data = (at / 2880 + 1) * 2880;
  for (std::size_t i = 0; i < static_cast<std::size_t>(frame.width) * frame.height; ++i) {
    const auto raw = static_cast<int16_t>((static_cast<uint8_t>(bytes[data + 2 * i]) << 8) |
                                          static_cast<uint8_t>(bytes[data + 2 * i + 1]));
    frame.values.push_back(raw * bscale + bzero);
  }
  return frame;
}

// How a frame's values are stored.
struct Encoding {
  const char* name;
  int bitpix;
  double bscale, bzero;
  // Changes to the values before they are stored (dead pixels, NaNs ...).
  std::function<void(Frame&)> damage;
};

std::string Encode(const Frame& frame, const Encoding& e) {
  using namespace testing;
  std::vector<std::string> cards;
  if (e.bitpix > 0) {
    cards.push_back(NumberCard("BZERO", std::to_string(e.bzero)));
    cards.push_back(NumberCard("BSCALE", std::to_string(e.bscale)));
  }
  cards.insert(cards.end(), frame.cards.begin(), frame.cards.end());
  auto raw = [&](double v) { return std::llround((v - e.bzero) / e.bscale); };
  auto clamp = [](long long v, long long lo, long long hi) {
    return std::min(std::max(v, lo), hi);
  };
  std::string data;
  for (double v : frame.values) {
    switch (e.bitpix) {
      case 8:
        PutBigEndian(data, static_cast<uint64_t>(clamp(raw(v), 0, 255)), 1);
        break;
      case 16:
        PutBigEndian(data,
                     static_cast<uint16_t>(static_cast<int16_t>(clamp(raw(v), -32768, 32767))), 2);
        break;
      case 32:
        PutBigEndian(data, static_cast<uint32_t>(static_cast<int32_t>(raw(v))), 4);
        break;
      case -32:
        data += FloatData({static_cast<float>(v)});
        break;
      default:  // -64
        data += DoubleData({v});
        break;
    }
  }
  return ImageFile(e.bitpix, frame.width, frame.height, cards, data);
}

void DeadColumnAndRow(Frame& frame) {
  for (int y = 0; y < frame.height; ++y) frame.values[y * frame.width + frame.width / 3] = 0;
  for (int x = 0; x < frame.width; ++x) frame.values[(frame.height / 2) * frame.width + x] = 0;
  frame.values[frame.width * 40 + 40] = 65000;  // a hot pixel
}

void NotANumberHere(Frame& frame) {
  for (int k = 0; k < 50; ++k) {
    frame.values[static_cast<std::size_t>(k) * 7919 % frame.values.size()] =
        std::numeric_limits<double>::quiet_NaN();
  }
  frame.values[100] = -500;  // below zero
}

// Both readings of one file, opened as velmora-chain opens a frame.
struct Readings {
  image::FitsImage record;  // the desktop's image record
  image::FitsImage lean;    // levels only
  stars::StreamedDetection detection;
};

// The display values the lean reading streams, gathered.
std::vector<uint16_t> StreamedValues(const stars::StreamedDetection& detection) {
  std::vector<uint16_t> values;
  EXPECT_TRUE(detection.rows([&](int first, int rows, const uint16_t* band) {
    EXPECT_EQ(static_cast<std::size_t>(first) * detection.width, values.size());
    values.insert(values.end(), band, band + static_cast<std::size_t>(rows) * detection.width);
  }));
  return values;
}

void ExpectSameLevels(const image::FitsImage& a, const image::FitsImage& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.pixelCount, b.pixelCount);
  EXPECT_EQ(a.bitpix, b.bitpix);
  EXPECT_EQ(a.minLevel, b.minLevel);
  EXPECT_EQ(a.maxLevel, b.maxLevel);
  EXPECT_EQ(a.maxClip, b.maxClip);
  EXPECT_EQ(a.displayOffset, b.displayOffset);
  EXPECT_EQ(a.displayScale, b.displayScale);
  EXPECT_EQ(a.rawMean, b.rawMean);
  EXPECT_EQ(a.meanLevel, b.meanLevel);
  EXPECT_EQ(a.pixelSum, b.pixelSum);
  EXPECT_EQ(a.saturation, b.saturation);
  EXPECT_EQ(a.backgroundLevel, b.backgroundLevel);
  EXPECT_EQ(a.sigma, b.sigma);
  EXPECT_EQ(a.secondaryLevel, b.secondaryLevel);
  EXPECT_EQ(a.blackLevel, b.blackLevel);
  EXPECT_EQ(a.whiteLevel, b.whiteLevel);
  EXPECT_EQ(a.levelHistogram, b.levelHistogram);
  EXPECT_EQ(a.displayLut, b.displayLut);
  EXPECT_EQ(a.headerText, b.headerText);
  EXPECT_EQ(a.raDeg, b.raDeg);
  EXPECT_EQ(a.mpcDate, b.mpcDate);
}

void ExpectSameStars(const image::FitsImage& a, const image::FitsImage& b) {
  ASSERT_EQ(a.starCount, b.starCount);
  EXPECT_EQ(a.starCountBeforeFilter, b.starCountBeforeFilter);
  for (int i = 0; i < a.starCount; ++i) {
    ASSERT_EQ(a.starX[i], b.starX[i]) << i;
    ASSERT_EQ(a.starY[i], b.starY[i]) << i;
    ASSERT_EQ(a.starFlux[i], b.starFlux[i]) << i;
    ASSERT_EQ(a.starLength[i], b.starLength[i]) << i;
    ASSERT_EQ(a.starWidth[i], b.starWidth[i]) << i;
    ASSERT_EQ(a.starAngle[i], b.starAngle[i]) << i;
  }
  EXPECT_EQ(a.shapeLength, b.shapeLength);
  EXPECT_EQ(a.shapeWidth, b.shapeWidth);
  EXPECT_EQ(a.shapeAngle, b.shapeAngle);
  EXPECT_EQ(a.starMaskLevel, b.starMaskLevel);
  EXPECT_EQ(a.starTrails.trailed, b.starTrails.trailed);
  EXPECT_EQ(a.starTrails.axis, b.starTrails.axis);
  EXPECT_EQ(a.starTrails.length, b.starTrails.length);
  EXPECT_EQ(a.starTrails.x, b.starTrails.x);
  EXPECT_EQ(a.starTrails.y, b.starTrails.y);
}

class LeanReading : public ::testing::Test {
 protected:
  LeanReading() { app::SetDefaultSettings(settings); }

  // Writes `bytes` as C:\<folder>\lean_01.fit with the night's lists.
  std::string Place(const std::string& folder, const std::string& bytes) {
    fs::create_directories(drive.root() / folder);
    for (const char* ext : {".gaia", ".xy"}) {
      const fs::path list = drive.root() / "night" / (std::string("lean_01") + ext);
      if (!fs::exists(list)) continue;
      fs::copy_file(list, drive.root() / folder / list.filename(),
                    fs::copy_options::overwrite_existing);
    }
    drive.Write(folder + "/lean_01.fit", bytes);
    return "C:\\" + folder + "\\lean_01.fit";
  }

  // The frame read both ways, its display values compared; then its stars
  // found and matched both ways, and the star match files compared. The
  // outcome of the matching.
  app::MatchOutcome Compare(const std::string& bytes) {
    const std::string recordPath = Place("record", bytes);
    const std::string leanPath = Place("lean", bytes);
    Readings r;
    image::FitsLoadSettings load = app::FitsLoadSettingsFrom(settings);
    EXPECT_TRUE(image::OpenImageWithoutPicture(r.record, recordPath, load, 0));
    load = app::FitsLoadSettingsFrom(settings);
    EXPECT_TRUE(chain::OpenDisplayValues(r.lean, leanPath, load, r.detection));
    ExpectSameLevels(r.record, r.lean);
    EXPECT_TRUE(r.lean.pixels.empty());         // no float frame
    EXPECT_TRUE(r.lean.displayBuffer.empty());  // and no picture
    r.record.MakeDisplayBuffers();
    const std::vector<uint16_t> displayed(r.record.displayBuffer.begin(),
                                          r.record.displayBuffer.begin() + r.record.pixelCount);
    EXPECT_TRUE(StreamedValues(r.detection) == displayed);
    r.record.RefreshDisplay();

    app::AutomaticStarFinding(r.record, {});
    r.detection.roundRows = roundRows;
    EXPECT_TRUE(app::AutomaticStarFindingOnStream(r.lean, {}, r.detection));
    ExpectSameStars(r.record, r.lean);
    EXPECT_TRUE(r.lean.displayBuffer.empty());

    auto match = [&](image::FitsImage& image) {
      stars::StarMatcher matcher([this] { return app::MatchSettingsFrom(settings); });
      matcher.AllocateWorkArrays();
      uint8_t turned = 0;
      return app::AutomaticMatching(image, matcher, turned, settings);
    };
    const app::MatchResult recordMatch = match(r.record);
    const app::MatchResult leanMatch = match(r.lean);
    EXPECT_EQ(recordMatch.outcome, leanMatch.outcome);
    EXPECT_EQ(recordMatch.kept, leanMatch.kept);
    EXPECT_EQ(recordMatch.starMatchFileWritten, leanMatch.starMatchFileWritten);
    EXPECT_EQ(drive.Read("record/lean_01.shf"), drive.Read("lean/lean_01.shf"));
    return leanMatch.outcome;
  }

  testing::TempDrive drive;
  platform::ScopedScriptedMessages messages;
  app::SettingsRecord settings;
  int roundRows = 0;  // of the streamed search (0: as memory allows)
};

// Every encoding of one field: the same found stars and star match file
// however the camera or a processing tool stored the values.
TEST_F(LeanReading, EveryEncodingGivesTheRecordsStarsAndStarMatchFile) {
  skygen::GenerateNight(skygen::ParseFieldDescription(Field(517, 389, 240)),
                        drive.root() / "night");
  const Frame frame = ReadGenerated(drive.Read("night/lean_01.fit"));
  ASSERT_EQ(frame.width, 517);
  const std::vector<Encoding> encodings = {
      {"16-bit, BZERO 32768", 16, 1, 32768, {}},
      {"16-bit, BSCALE 1.7, BZERO 1000.25", 16, 1.7, 1000.25, {}},
      {"16-bit, negative BSCALE", 16, -2.5, 40000, {}},
      {"16-bit, dead column and row", 16, 1, 32768, DeadColumnAndRow},
      {"32-bit", 32, 1, 0, {}},
      {"32-bit, BSCALE 0.01", 32, 0.01, -5, {}},
      {"real", -32, 1, 0, NotANumberHere},
      {"double", -64, 1, 0, {}},
  };
  // On one thread the search works through the frame in rounds of a few
  // rows, on many in one round of many bands: blobs cross their edges.
  for (const auto& [threads, rows] : {std::pair{"1", 7}, std::pair{"16", 0}}) {
    const testing::ThreadsSetting setting(threads);
    roundRows = rows;
    for (const Encoding& e : encodings) {
      SCOPED_TRACE(std::string(e.name) + " on " + threads + " thread(s)");
      Frame damaged = frame;
      if (e.damage) e.damage(damaged);
      EXPECT_EQ(Compare(Encode(damaged, e)), app::MatchOutcome::Accepted);
    }
  }
  // Stored as bytes, the stars mostly saturate: whatever is found, both
  // readings find it.
  Compare(Encode(frame, {"8-bit", 8, 40, 0, {}}));
}

// Frames smaller than the 16-bit table (scaled value by value), than the
// statistics' border, and one whose values exceed 16 bits (the top of the
// display becomes three times the mean).
TEST_F(LeanReading, SmallAndDeepFramesGiveTheRecordsLevelsAndStars) {
  skygen::GenerateNight(skygen::ParseFieldDescription(Field(201, 151, 60)), drive.root() / "night");
  Frame frame = ReadGenerated(drive.Read("night/lean_01.fit"));
  Compare(Encode(frame, {"16-bit below 65536 pixels", 16, 1, 32768, {}}));
  Frame deep = frame;
  for (double& v : deep.values) v *= 40;
  Compare(Encode(deep, {"32-bit beyond 16 bits", 32, 1, 0, {}}));

  Frame tiny;
  tiny.width = 21;
  tiny.height = 17;
  tiny.cards = testing::QuietCards();
  for (int i = 0; i < tiny.width * tiny.height; ++i) tiny.values.push_back(100 + (i * 37) % 900);
  const std::string recordPath = Place("record", Encode(tiny, {"tiny", 16, 1, 32768, {}}));
  const std::string leanPath = Place("lean", Encode(tiny, {"tiny", 16, 1, 32768, {}}));
  Readings r;
  image::FitsLoadSettings load = app::FitsLoadSettingsFrom(settings);
  ASSERT_TRUE(image::OpenImageWithoutPicture(r.record, recordPath, load, 0));
  ASSERT_TRUE(chain::OpenDisplayValues(r.lean, leanPath, load, r.detection));
  ExpectSameLevels(r.record, r.lean);
  app::AutomaticStarFinding(r.record, {});
  ASSERT_TRUE(app::AutomaticStarFindingOnStream(r.lean, {}, r.detection));
  ExpectSameStars(r.record, r.lean);
}

// A frame tracked on a fast mover: trails of 300 pixels, some of more
// pixels than a fill takes before it stops growing, which are taken whole,
// and a saturated disc of as many, which is no trail and is taken in parts
// as before. Both searches find the same stars and trails.
TEST_F(LeanReading, StarTrailsAndABigDiscGiveTheRecordsStars) {
  skygen::GenerateNight(
      skygen::ParseFieldDescription(Field(1100, 800, 90) + "star_trail 300 30\nbright_star 8.0\n"),
      drive.root() / "night");
  Frame frame = ReadGenerated(drive.Read("night/lean_01.fit"));
  for (int y = 520; y < 620; ++y) {
    for (int x = 150; x < 250; ++x) {
      if (std::hypot(x - 200, y - 570) < 45) frame.values[y * frame.width + x] = 60000;
    }
  }
  for (const auto& [threads, rows] : {std::pair{"1", 7}, std::pair{"16", 0}}) {
    SCOPED_TRACE(std::string("on ") + threads + " thread(s)");
    const testing::ThreadsSetting setting(threads);
    roundRows = rows;
    Compare(Encode(frame, {"16-bit, BZERO 32768", 16, 1, 32768, {}}));
  }
}

// A file cut short after it was opened fails the search, after the
// reader's message: no stars are found in what is left.
TEST_F(LeanReading, AFileCutAfterItsOpeningFailsTheSearch) {
  skygen::GenerateNight(skygen::ParseFieldDescription(Field(201, 151, 60)), drive.root() / "night");
  const std::string path = Place("lean", drive.Read("night/lean_01.fit"));
  image::FitsImage image;
  stars::StreamedDetection detection;
  image::FitsLoadSettings load = app::FitsLoadSettingsFrom(settings);
  ASSERT_TRUE(chain::OpenDisplayValues(image, path, load, detection));
  const fs::path file = drive.root() / "lean" / "lean_01.fit";
  fs::resize_file(file, fs::file_size(file) - 20000);
  const std::size_t before = messages->texts().size();
  EXPECT_FALSE(app::AutomaticStarFindingOnStream(image, {}, detection));
  EXPECT_GT(messages->texts().size(), before);
  EXPECT_EQ(image.starCount, 0);
}

// A file cut short is refused as the record refuses it, with its message.
TEST_F(LeanReading, ACutFileIsRefusedWithTheRecordsMessage) {
  Frame frame;
  frame.width = 64;
  frame.height = 48;
  frame.cards = testing::QuietCards();
  frame.values.assign(64 * 48, 500);
  std::string bytes = Encode(frame, {"16-bit", 16, 1, 32768, {}});
  const std::string path = Place("lean", bytes.substr(0, 2880 + 1000));
  image::FitsImage image;
  image::FitsLoadSettings load = app::FitsLoadSettingsFrom(settings);
  stars::StreamedDetection detection;
  EXPECT_FALSE(chain::OpenDisplayValues(image, path, load, detection));
  ASSERT_FALSE(messages->texts().empty());
  EXPECT_NE(messages->texts().back().find("FILE IS TRUNCATED"), std::string::npos);
  EXPECT_FALSE(image.HasBuffers());
}

}  // namespace
}  // namespace velmora
