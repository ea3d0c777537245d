// Frames taken while tracking a fast mover: every star drawn out into a
// trail of hundreds of pixels. The program measures them at the apertures
// the setup takes, in both runs, and finds them where they are.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "centroid/columns.h"
#include "centroid/fit_models.h"
#include "centroid/setup_input.h"
#include "fixtures.h"
#include "temp_drive.h"

namespace velmora::spotwell {
namespace {

using namespace testing;

const std::string kSetup = SetupText(300, 1);

// Measures the star match file shf on the drive's m1.fit in both runs,
// with apertures to radius 6; returns the second run's result lines.
std::vector<std::string> MeasureInBothRuns(velmora::testing::TempDrive& drive,
                                           const std::string& shf) {
  drive.Write("m1.shf", shf);
  drive.Write("CODE/centroid.setup", SetupText(60, 1));
  for (const char* input : {"m1.shf", "m1.cnt"}) {
    const RunOutput r = RunSpotwellProcess({input});
    EXPECT_EQ(r.status, 0) << input << r.err;
  }
  return SplitRecords(drive.Read("m1.ast"));
}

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
// alike on both sides. (Their ends place each centre to 0.4 pixel: the
// trails are as faint as a standard may be.)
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
      stars.push_back({rows ? along : across, rows ? across : along, 2.0e4, 0.85, kLength, angle});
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
    const std::vector<std::string> ast = MeasureInBothRuns(drive, shf);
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

// A long trail's centre along it rests on its two ends. Where they are too
// faint to place it, or where another star's trail runs past one of them
// side by side, the centre lies pixels along the trail from the star, and
// such stars, kept as standards, shifted the plate along the trails. They
// are no standards now; the trails of bright stars, alone or with a
// neighbour beyond reach across, still are, where they are.
TEST(SpotwellLongTrails, TrailsWhoseEndsCannotPlaceTheirCentreAreNoStandards) {
  constexpr int kW = 1500, kH = 1000;
  constexpr double kLength = 300.0, kAngle = 20.0, kSigma = 0.85;
  struct Case {
    const char* what;
    double x, y, magnitude;
    const char* reject;  // none: a standard within 0.3 pixel of the star
  };
  // Trails of 300 pixels on a sky of 900 counts (a pixel's noise about 25):
  // a star of magnitude 12 has a peak of about 250 counts, one of 14.3
  // about 30, its ends placing its centre to about 0.8 pixel. The faint
  // star alongside the star of magnitude 12.5 lies half a pixel from it
  // across and 150 pixels along; those of the wide pair lie 12 pixels
  // apart.
  const double c = std::cos(kAngle * M_PI / 180), s = std::sin(kAngle * M_PI / 180);
  auto beside = [&](double x, double along, double across) { return x + along * c - across * s; };
  auto beside_y = [&](double y, double along, double across) { return y + along * s + across * c; };
  const char* faint = "  reject - trail ends too faint";
  const Case cases[] = {
      {"bright, alone", 260.3, 180.6, 12.0, nullptr},
      {"bright, alone", 880.7, 170.2, 12.2, nullptr},
      {"bright, alone", 1180.2, 560.9, 12.1, nullptr},
      {"bright, alone", 700.6, 880.3, 12.4, nullptr},
      {"side by side", 300.4, 420.3, 12.5, "  reject - neighbour trail alongside"},
      {"side by side", beside(300.4, 150.0, 0.5), beside_y(420.3, 150.0, 0.5), 14.5, faint},
      {"wide pair", 330.1, 760.8, 12.3, nullptr},
      {"wide pair", beside(330.1, 150.0, 12.0), beside_y(760.8, 150.0, 12.0), 12.3, nullptr},
      {"faint", 820.6, 420.4, 14.3, faint},
      {"faint", 840.2, 640.7, 14.2, faint},
      {"faint", 1160.8, 300.1, 14.4, faint},
      {"faint", 1230.3, 820.5, 14.3, faint},
  };
  velmora::testing::TempDrive drive;
  std::vector<SynthStar> stars;
  for (const Case& k : cases)
    stars.push_back(
        {k.x, k.y, std::pow(10.0, -0.4 * (k.magnitude - 25.0)), kSigma, kLength, kAngle});
  const SynthImage im = MakeSynthImage(kW, kH, 900, stars, 1.5, 31);
  drive.Write("m1.fit", FitsBytes(16, kW, kH, im.pixels, {Card("GAIN", "1.5")}));
  std::string shf = "m1.fit\r\n";
  for (size_t n = 0; n < std::size(cases); ++n) {
    std::string line = StarMatchLine(
        CataloguePrefix(std::to_string(700000000001LL + n), 3, 10 + static_cast<int>(n), 1.5, '+',
                        12, 30, 1.0, static_cast<int>(n) + 1),
        cases[n].x + 0.4, cases[n].y - 0.3, kLength + 2, 2.0, kAngle);
    OverwriteColumns(line, 42, 47, FormatReal(cases[n].magnitude, 6, 2));
    shf += line + "\r\n";
  }
  const std::vector<std::string> ast = MeasureInBothRuns(drive, shf);
  const std::string log = drive.Read("m1.cnt.log") + drive.Read("m1.ast.log");
  for (size_t n = 0; n < std::size(cases); ++n) {
    const Case& k = cases[n];
    const std::string id = std::to_string(700000000001LL + n);
    SCOPED_TRACE(std::string(k.what) + " star " + id);
    const std::string* line = FindLine(ast, id);
    if (k.reject == nullptr) {
      ASSERT_NE(line, nullptr) << "no standard:\n" << log;
      const double dx = *ReadReal(*line, 53, 61) - k.x, dy = *ReadReal(*line, 62, 70) - k.y;
      EXPECT_LT(std::fabs(dx * c + dy * s), 0.3) << "along the trail: " << *line;
      EXPECT_LT(std::fabs(dy * c - dx * s), 0.1) << "across the trail: " << *line;
      continue;
    }
    // No standard: rejected (a faint trail's length may be the reason
    // given first), or never measured.
    EXPECT_TRUE(line == nullptr || IsUnmeasured(*line)) << "a standard: " << *line;
    if (k.reject != faint) {
      EXPECT_NE(log.find(id.substr(0, 12) + common::FitTo(k.reject, 40)), std::string::npos) << log;
    }
  }
}

// A second run starts from the first run's result, where every line that
// run put back at its expected place unmeasured carries the first run's
// mean shape and no flux. On a frame where most lines are such, the
// statistics of its first pass kept only those copies of one length, with
// no spread at all, and set aside as "too long or short" trails measured a
// pixel or less from it. Only measured shapes judge trails now; the bright
// ones are standards where they are.
TEST(SpotwellLongTrails, TrailsAreJudgedByMeasuredShapesNotByCopiesOfTheMeanShape) {
  constexpr int kW = 1500, kH = 1300;
  constexpr double kLength = 300.0, kAngle = 20.0, kSigma = 0.85;
  velmora::testing::TempDrive drive;
  // Twelve trails of magnitude 12.0-14.2 in the upper rows; the lines put
  // back lie on the empty sky below them.
  std::vector<SynthStar> stars;
  std::vector<double> magnitudes;
  for (int n = 0; n < 12; ++n) {
    magnitudes.push_back(12.0 + 0.2 * n);
    stars.push_back({250.3 + 400.0 * (n % 3) + 0.17 * n, 120.6 + 210.0 * (n / 3) - 0.23 * n,
                     std::pow(10.0, -0.4 * (magnitudes[n] - 25.0)), kSigma, kLength, kAngle});
  }
  const SynthImage im = MakeSynthImage(kW, kH, 900, stars, 1.5, 41);
  drive.Write("m1.fit", FitsBytes(16, kW, kH, im.pixels, {Card("GAIN", "1.5")}));
  auto prefix = [](int n) {
    return CataloguePrefix(std::to_string(800000000001LL + n), 3, 10 + n % 50, 1.5, '+', 12, 30,
                           1.0, n + 1);
  };
  std::string shf = "m1.fit\r\n";
  for (size_t n = 0; n < stars.size(); ++n)
    shf += StarMatchLine(prefix(static_cast<int>(n)), stars[n].x + 0.4, stars[n].y - 0.3,
                         kLength + 2, 2.0, kAngle) +
           "\r\n";
  drive.Write("m1.shf", shf);
  drive.Write("CODE/centroid.setup", SetupText(60, 1));
  RunOutput first = RunSpotwellProcess({"m1.shf"});
  ASSERT_EQ(first.status, 0) << first.err;
  // The first run's mean shape, on twenty lines it put back.
  const std::vector<std::string> stats = SplitRecords(drive.Read("m1.stats"));
  ASSERT_GE(stats.size(), 3u);
  const double mean_length = *ReadReal(stats[0], 1, 6), mean_width = *ReadReal(stats[1], 1, 6),
               mean_angle = *ReadReal(stats[2], 1, 6);
  std::string cnt = drive.Read("m1.cnt");
  for (int n = 0; n < 20; ++n) {
    std::string line =
        StarMatchLine(prefix(20 + n), 180.5 + 120.0 * (n % 10), 1080.5 + 120.0 * (n / 10),
                      mean_length, mean_width, mean_angle);
    OverwriteColumns(line, 71, 81, std::string(11, ' '));
    cnt += line + "\r\n";
  }
  drive.Write("m1.cnt", cnt);
  RunOutput second = RunSpotwellProcess({"m1.cnt"});
  ASSERT_EQ(second.status, 0) << second.err;
  const std::string log = drive.Read("m1.ast.log");
  EXPECT_EQ(log.find("  reject - trail too long or short"), std::string::npos) << log;
  const std::vector<std::string> ast = SplitRecords(drive.Read("m1.ast"));
  const double c = std::cos(kAngle * M_PI / 180), s = std::sin(kAngle * M_PI / 180);
  for (size_t n = 0; n < stars.size(); ++n) {
    if (magnitudes[n] > 12.7) continue;  // fainter ends place their centres less well
    SCOPED_TRACE("star of magnitude " + std::to_string(magnitudes[n]));
    const std::string* line = FindLine(ast, std::to_string(800000000001LL + n));
    ASSERT_NE(line, nullptr) << "no standard:\n" << log;
    const double dx = *ReadReal(*line, 53, 61) - stars[n].x;
    const double dy = *ReadReal(*line, 62, 70) - stars[n].y;
    EXPECT_LT(std::fabs(dx * c + dy * s), 0.3) << "along the trail: " << *line;
    EXPECT_LT(std::fabs(dy * c - dx * s), 0.1) << "across the trail: " << *line;
  }
}

}  // namespace
}  // namespace velmora::spotwell
