// Frames taken while tracking a fast mover: every star drawn out into a
// trail of hundreds of pixels. The program measures them at the apertures
// the setup takes, in both runs, and finds them where they are.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "centroid/columns.h"
#include "centroid/setup_input.h"
#include "fixtures.h"
#include "temp_drive.h"

namespace velmora::spotwell {
namespace {

using namespace testing;

const std::string kSetup = SetupText(300, 1);

TEST(SpotwellLongTrails, TrailsOfHundredsOfPixelsAreMeasuredWhereTheyAre) {
  struct Case {
    double length, radius;
  };
  // 300 pixels at the usual aperture; the longest trail the star finder
  // takes at that aperture and at the widest the setup takes.
  const Case cases[] = {{300.0, 7.0}, {499.0, 7.0}, {499.0, 30.0}};
  constexpr int kW = 1200, kH = 800;
  constexpr double kAngle = 20.0;
  for (const Case& c : cases) {
    SCOPED_TRACE("trail " + std::to_string(c.length) + " radius " + std::to_string(c.radius));
    velmora::testing::TempDrive drive;
    std::vector<SynthStar> stars;
    for (int n = 0; n < 4; ++n)
      stars.push_back({300.3 + 600.0 * (n % 2) + 0.13 * n, 200.6 + 400.0 * (n / 2) - 0.21 * n,
                       2.0e6 * (1.0 + 0.2 * n), 1.2, c.length, kAngle});
    const SynthImage im = MakeSynthImage(kW, kH, 1000, stars, 2.0, 17);
    drive.Write("m1.fit", FitsBytes(-32, kW, kH, im.pixels, {Card("GAIN", "2.0")}));
    // The star finder's typical shape: a little off in length and angle,
    // each star given a pixel or so from its place.
    std::string shf = "m1.fit\r\n";
    for (int n = 0; n < 4; ++n) {
      std::string line = StarMatchLine(CataloguePrefix(std::to_string(500000000001LL + n), 3,
                                                       10 + n, 1.5, '+', 12, 30, 1.0, n + 1),
                                       stars[n].x + 0.8, stars[n].y - 0.6,
                                       std::round(c.length - 2.0), 3.0, kAngle + 0.4);
      OverwriteColumns(line, 119, 123, FormatReal(c.radius, 5, 1));
      shf += line + "\r\n";
    }
    drive.Write("m1.shf", shf);
    drive.Write("CODE/centroid.setup", kSetup);
    for (const char* input : {"m1.shf", "m1.cnt"}) {
      const RunOutput r = RunSpotwellProcess({input});
      ASSERT_EQ(r.status, 0) << input << r.err;
      EXPECT_EQ(r.err.find("fit window too large"), std::string::npos) << r.err;
    }
    const std::vector<std::string> ast = SplitRecords(drive.Read("m1.ast"));
    for (int n = 0; n < 4; ++n) {
      const std::string* line = FindLine(ast, std::to_string(500000000001LL + n));
      ASSERT_NE(line, nullptr) << "star " << n << " is no standard:\n" << drive.Read("m1.ast.log");
      EXPECT_NEAR(*ReadReal(*line, 53, 61), stars[n].x, 0.3) << *line;
      EXPECT_NEAR(*ReadReal(*line, 62, 70), stars[n].y, 0.3) << *line;
      EXPECT_NEAR(*ReadReal(*line, 82, 88), c.length, 2.0) << *line;
      EXPECT_NEAR(*ReadReal(*line, 95, 102), kAngle, 0.2) << *line;
      EXPECT_EQ(Columns(*line, 119, 123), FormatReal(c.radius, 5, 1)) << *line;
    }
  }
}

// Along a faint trail the misfit hardly changes as its centre slides: the
// fit stopped where its first steps, all towards larger columns and rows,
// had taken it (a pixel and more along 150-pixel trails of SNR 10, the
// same way on every trail). The trails' centres scatter about the truth
// alike on both sides.
TEST(SpotwellLongTrails, FaintTrailsAreMeasuredWithoutADriftAlongThem) {
  constexpr int kW = 1400, kH = 1100, kColumns = 6, kRows = 8;
  constexpr double kLength = 150.0;
  for (const double angle : {0.0, 90.0}) {
    SCOPED_TRACE("trails at " + std::to_string(angle) + " degrees");
    velmora::testing::TempDrive drive;
    std::vector<SynthStar> stars;
    const bool rows = angle == 0.0;
    for (int n = 0; n < kColumns * kRows; ++n) {
      const double across = 60.0 + 130.0 * (n / kColumns) + 0.37 * n;
      const double along = 110.0 + 200.0 * (n % kColumns) + 0.29 * n;
      stars.push_back({rows ? along : across, rows ? across : along, 1.6e4, 0.85, kLength, angle});
    }
    const SynthImage im = MakeSynthImage(rows ? kW : kH, rows ? kH : kW, 900, stars, 1.5, 23);
    drive.Write("m1.fit", FitsBytes(16, im.nx, im.ny, im.pixels, {Card("GAIN", "1.5")}));
    std::string shf = "m1.fit\r\n";
    for (size_t n = 0; n < stars.size(); ++n) {
      shf += StarMatchLine(CataloguePrefix(std::to_string(600000000001LL + n), 3, 10, 1.5, '+', 12,
                                           30, 1.0, static_cast<int>(n) + 1),
                           stars[n].x, stars[n].y, kLength + 2, 4.5, angle) +
             "\r\n";
    }
    drive.Write("m1.shf", shf);
    drive.Write("CODE/centroid.setup", SetupText(60, 1));
    for (const char* input : {"m1.shf", "m1.cnt"}) {
      const RunOutput r = RunSpotwellProcess({input});
      ASSERT_EQ(r.status, 0) << input << r.err;
    }
    const std::vector<std::string> ast = SplitRecords(drive.Read("m1.ast"));
    double sum = 0;
    int measured = 0;
    for (size_t n = 0; n < stars.size(); ++n) {
      const std::string* line = FindLine(ast, std::to_string(600000000001LL + n));
      if (line == nullptr) continue;
      const double x = *ReadReal(*line, 53, 61), y = *ReadReal(*line, 62, 70);
      sum += rows ? x - stars[n].x : y - stars[n].y;
      ++measured;
    }
    ASSERT_GE(measured, kColumns * kRows * 3 / 4) << drive.Read("m1.ast.log");
    EXPECT_LT(std::fabs(sum / measured), 0.25) << "mean offset along the trails";
  }
}

}  // namespace
}  // namespace velmora::spotwell
