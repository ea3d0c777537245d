// The automatic matching on a frame of the sky generator with its catalogue
// list as written, turned just beyond the tolerance, and cut at a bright
// magnitude: matched, refused with the reason, matched from fainter stars.
#include "app/core/auto_matching.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "image/display_bitmap.h"
#include "image/fits_image.h"
#include "image/fits_load_settings.h"
#include "platform/scripted_message_service.h"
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

// The list's star lines rewritten: each line's pixel position turned by
// `turn` degrees about the list's camera centre (512, 512); lines of stars
// brighter than `cut` left out.
std::string Rewrite(const std::string& list, double turn, double cut) {
  std::istringstream in(list);
  std::string out, line;
  const double t = turn * M_PI / 180, c = std::cos(t), s = std::sin(t);
  while (std::getline(in, line)) {
    const bool star = line.size() > 70 && line[51] != ' ';
    if (star) {
      if (std::stod(line.substr(42, 5)) < cut) continue;
      const double x = std::stod(line.substr(52, 9)) - 512, y = std::stod(line.substr(61, 9)) - 512;
      char position[32];
      std::snprintf(position, sizeof position, " %8.2f %8.2f", c * x - s * y + 512,
                    s * x + c * y + 512);
      line.replace(52, 18, position);
    }
    out += line + "\n";
  }
  return out;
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
    double turn, cut;
    bool accepted;
    const char* reason;
  };
  const Case cases[] = {
      {"the list as written", 0, 0, true, ""},
      {"turned 2.4 degrees", 2.4, 0, false, "degrees, beyond the 2.00 allowed"},
      {"without stars brighter than 14.5", 0, 14.5, true, ""},
  };
  testing::TempDrive drive;
  skygen::GenerateNight(skygen::ParseFieldDescription(kField), drive.root());
  const std::string written = drive.Read("list_01.gaia");
  const auto truth = TruePositions(drive.Read("list_01.truth.csv"));
  ASSERT_GT(written.size(), 1000u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ScopedScriptedMessages messages;
    const std::string list = Rewrite(written, c.turn, c.cut);
    drive.Write("list_01.gaia", list);
    image::FitsImage image;
    image::FitsLoadSettings load;
    ASSERT_TRUE(image::OpenImageWithoutPicture(image, "C:\\list_01.fit", load, 0));
    app::AutomaticStarFinding(image, {});
    ASSERT_GT(image.starCount, 100);
    app::SettingsRecord settings;
    app::SetDefaultSettings(settings);
    stars::StarMatcher matcher([&settings] { return app::MatchSettingsFrom(settings); });
    uint8_t turned = 0;
    const app::MatchResult result = app::AutomaticMatching(image, matcher, turned, settings);
    EXPECT_EQ(result.outcome == app::MatchOutcome::Accepted, c.accepted)
        << app::FailedAutomaticStep(result) << " / "
        << (messages->texts().empty() ? "" : messages->texts().back());
    EXPECT_NE(result.reason.find(c.reason), std::string::npos) << "\"" << result.reason << "\"";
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

}  // namespace
}  // namespace velmora
