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

}  // namespace
}  // namespace velmora::spotwell
