// The automatic matching on a frame of the sky generator with its catalogue
// list as written, turned, scaled or shifted beyond the tolerances, and cut
// at a bright magnitude: matched, refused with the reason and the setting
// that would mend it, matched from fainter stars.
#include "app/core/auto_matching.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "image/display_bitmap.h"
#include "image/fits_image.h"
#include "image/fits_load_settings.h"
#include "platform/scripted_message_service.h"
#include "tests/support/star_list_rewrite.h"
#include "tests/support/temp_drive.h"
#include "tools/skygen/field.h"
#include "tools/skygen/night.h"

namespace velmora {
namespace {

const char* const kField =
    "name list\nseed 515\ncentre 10:12:34.567 +12:34:56.78\nscale 1.5\nrotation 0.6\n"
    "size 1024 1024\npixel_size 9.0\nfwhm 3.0\nsky 800\nbias 100\ngain 1.5\nread_noise 9.0\n"
    "zero_point 20.0\nsaturation 65535\nbitpix 16\nhot_pixels 20\nexposure 60\n"
    "start 2026-03-14T21:30:00.000\nframes 1\nstars 1500\nmagnitudes 11.0 18.5\nmargin 30\n"
    "bright_star 9.5\n";

using Rewriting = testing::StarListRewriting;

std::string Rewrite(const std::string& list, const Rewriting& r) {
  return testing::RewriteStarList(list, r);
}

// The true positions of the frame's stars by their running number.
std::map<int, std::pair<double, double>> TruePositions(const std::string& table) {
  std::istringstream in(table);
  std::map<int, std::pair<double, double>> positions;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("star,", 0) != 0) continue;
    std::vector<std::string> cells;
    std::stringstream cellStream(line);
    for (std::string cell; std::getline(cellStream, cell, ',');) cells.push_back(cell);
    positions[std::stoi(cells[2])] = {std::stod(cells[3]), std::stod(cells[4])};
  }
  return positions;
}

// The running numbers of a list's star lines, in order.
std::vector<int> RunningNumbers(const std::string& list) {
  std::istringstream in(list);
  std::vector<int> numbers;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > 70 && line[51] != ' ') numbers.push_back(std::stoi(line.substr(48, 4)));
  }
  return numbers;
}

TEST(AutomaticMatching, SolvesRefusesNearMissesWithTheReasonAndSolvesWithoutBrightStars) {
  struct Case {
    const char* name;
    Rewriting list;
    bool accepted;
    std::vector<std::string> reason;  // parts of it
    bool forcedRotation = false;      // Force CCD Rotation 90 with the orientation from the WCS
  };
  const Case cases[] = {
      {"the list as written", {}, true, {}},
      {"turned 2.4 degrees",
       {2.4},
       false,
       {"turned by 2.40 degrees, beyond the 2.00 allowed", "a Max Tilt of at least 2.5"}},
      {"turned 3.5 degrees", {3.5}, false, {"turned by 3.50 degrees, beyond the 2.00 allowed"}},
      {"scaled 3.5 %",
       {0.2, 1.035},
       false,
       {"scaled by 3.50 %, beyond the 2.00 % allowed", "Force Pixel Size",
        "Dimention Error of at least 0.036"}},
      {"turned 3.5 degrees and scaled 3.5 %: both settings named",
       {3.5, 1.035},
       false,
       {"turned by 3.50 degrees, beyond the 2.00 allowed, and scaled by 3.50 %, beyond the 2.00 % "
        "allowed; it needs each of these in the setup: a Max Tilt of at least 3.6 or Force CCD "
        "Rotation set to",
        "; and a Dimention Error of at least 0.036 or Force Pixel Size of "}},
      {"pointed 6 minutes of arc off (240 pixels)",
       {0.2, 1, 240, 20},
       false,
       {"shifted by 240 pixels, beyond the 200 allowed", "Max Shift ( pixel ) of at least 241"}},
      {"pointed 360 pixels off", {0, 1, -30, 360}, false, {"shifted by 360 pixels"}},
      {"turned a quarter, Force CCD Rotation set but overridden",
       {90},
       false,
       {"turned by 90.00 degrees", "Force CCD Rotation (+90.0 degrees) is not used",
        "\"Default = WCS\""},
       true},
      {"without stars brighter than 14.5", {0, 1, 0, 0, 14.5}, true, {}},
      // Seen the other way round than its list: never taken, and the
      // orientation that takes it named.
      {"mirrored",
       {.mirror = true},
       false,
       {"the stars fit the list only mirrored (its columns reversed); the image is mirrored "
        "against its list: the Default Orientation \"Mirror ( Est  = Right )\" in the setup (in "
        "place of \"Default = WCS\") takes it, with the image opened again and its catalogue list "
        "made again"}},
      // Mirrored and turned by a half is flipped; what turn is left (the
      // list's own 0.6 degrees counted twice) is told when it passes the tilt.
      {"flipped, and turned 10 degrees",
       {.turn = 190, .mirror = true},
       false,
       {"the stars fit the list only flipped (its rows reversed) and turned by 8.",
        " degrees; the image is flipped against its list: the Default Orientation \"Flip    ( "
        "Nord = Down )\" in the setup"}},
  };
  testing::TempDrive drive;
  skygen::GenerateNight(skygen::ParseFieldDescription(kField), drive.root());
  const std::string written = drive.Read("list_01.gaia");
  const auto truth = TruePositions(drive.Read("list_01.truth.csv"));
  ASSERT_GT(written.size(), 1000u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ScopedScriptedMessages messages;
    const std::string list = Rewrite(written, c.list);
    drive.Write("list_01.gaia", list);
    image::FitsImage image;
    image::FitsLoadSettings load;
    ASSERT_TRUE(image::OpenImageWithoutPicture(image, "C:\\list_01.fit", load, 0));
    app::AutomaticStarFinding(image, {});
    ASSERT_GT(image.starCount, 100);
    app::SettingsRecord settings;
    app::SetDefaultSettings(settings);
    settings.defaultOrientation = 1;
    if (c.forcedRotation) {
      settings.forceRotation = 1;
      settings.forcedRotation = 90;
    }
    stars::StarMatcher matcher([&settings] { return app::MatchSettingsFrom(settings); });
    uint8_t turned = 0;
    const app::MatchResult result = app::AutomaticMatching(image, matcher, turned, settings);
    EXPECT_EQ(result.outcome == app::MatchOutcome::Accepted, c.accepted)
        << app::FailedAutomaticStep(result) << " / "
        << (messages->texts().empty() ? "" : messages->texts().back());
    for (const std::string& part : c.reason) {
      EXPECT_NE(result.reason.find(part), std::string::npos) << "\"" << result.reason << "\"";
    }
    EXPECT_EQ(result.reason.find("inf"), std::string::npos) << result.reason;
    if (!c.accepted) {
      EXPECT_EQ(app::FailedAutomaticStep(result),
                "catalogue matching: matching error few positive: " + result.reason);
      continue;
    }
    EXPECT_TRUE(result.starMatchFileWritten);
    // The list's stars inside the frame lie on their true places.
    const std::vector<int> numbers = RunningNumbers(list);
    ASSERT_EQ(numbers.size(), static_cast<size_t>(matcher.catalogStarCount));
    double worst = 0;
    for (int k = 0; k < matcher.catalogStarCount; ++k) {
      const auto [x, y] = truth.at(numbers[static_cast<size_t>(k)]);
      if (x < 0 || y < 0 || x > 1023 || y > 1023) continue;
      worst = std::max(worst, std::hypot(matcher.workX[k] - x, matcher.workY[k] - y));
    }
    EXPECT_LT(worst, 1.0) << "shift " << matcher.shiftX << ", " << matcher.shiftY << " rotation "
                          << matcher.rotation << " scale error " << matcher.scaleError;
  }
}

// Matching that cannot start says why: no list and nothing to fetch it
// with, a lookup that made none, a list whose star lines are too short to
// hold a star (refused by name before any matching).
TEST(AutomaticMatching, WithoutAUsableListSaysWhy) {
  testing::TempDrive drive;
  skygen::GenerateNight(skygen::ParseFieldDescription(kField), drive.root());
  const std::string written = drive.Read("list_01.gaia");
  std::string shortLines;
  {
    std::istringstream in(written);
    for (std::string line; std::getline(in, line);) {
      if (line.size() > 70 && line[51] != ' ') line.resize(70);
      shortLines += line + "\n";
    }
  }
  struct Case {
    const char* name;
    const char* list;  // nullptr: none
    bool fetcher;
    std::string reason;
    int lookups;
  };
  const std::string tooShort =
      "the star list C:\\list_01.gaia cannot be used: its line 6 is a star line of 70 "
      "characters, and a star line holds 80 or more (the pixel position in columns 53-70)";
  const Case cases[] = {
      {"no list", nullptr, false, "the star list C:\\list_01.gaia was not found", 0},
      {"no list, and the lookup failed", nullptr, true,
       "the star list C:\\list_01.gaia was not found, and the GAIA lookup made none", 1},
      // Named in the reason, without a message of its own in the middle of
      // a run, and never looked up again over the list that is there.
      {"star lines of 70 characters", "short", false, tooShort, 0},
      {"star lines of 70 characters, with a lookup at hand", "short", true, tooShort, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ScopedScriptedMessages messages;
    std::filesystem::remove(drive.root() / "list_01.gaia");
    if (c.list) drive.Write("list_01.gaia", shortLines);
    image::FitsImage image;
    image::FitsLoadSettings load;
    ASSERT_TRUE(image::OpenImageWithoutPicture(image, "C:\\list_01.fit", load, 0));
    app::AutomaticStarFinding(image, {});
    app::SettingsRecord settings;
    app::SetDefaultSettings(settings);
    stars::StarMatcher matcher([&settings] { return app::MatchSettingsFrom(settings); });
    uint8_t turned = 0;
    int fetched = 0;
    const app::MatchResult result = app::AutomaticMatching(
        image, matcher, turned, settings,
        c.fetcher ? std::function<bool()>([&fetched] { return ++fetched, false; })
                  : std::function<bool()>());
    EXPECT_EQ(result.outcome, app::MatchOutcome::NoCatalogList);
    EXPECT_EQ(result.reason, c.reason);
    EXPECT_EQ(app::FailedAutomaticStep(result),
              "catalogue matching: no catalogue star list: " + c.reason);
    EXPECT_EQ(fetched, c.lookups);
    EXPECT_TRUE(messages->texts().empty()) << messages->texts().front();
  }
}

}  // namespace
}  // namespace velmora
