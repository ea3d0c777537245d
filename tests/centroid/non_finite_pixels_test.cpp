// Frames with pixels that hold no finite number (a flat field with a zero
// pixel makes them): they are bad pixels from the reading on, kept out of
// every sky and aperture, and a line whose sums still give no SNR is
// rejected by name while the run goes on.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "centroid/columns.h"
#include "centroid/setup_input.h"
#include "fixtures.h"
#include "temp_drive.h"

namespace velmora::spotwell {
namespace {

using namespace testing;

const std::string kSetup = SetupText(40, 10);

constexpr int kW = 60, kH = 60;
constexpr double kObjectX = 30.3, kObjectY = 29.8;

SynthImage Frame() {
  return MakeSynthImage(kW, kH, 1000, {{15.2, 44.6, 30000, 1.2}, {kObjectX, kObjectY, 30000, 1.2}},
                        2.0, 23);
}

void Prepare(const velmora::testing::TempDrive& drive, const std::string& fits) {
  drive.Write("CODE/centroid.setup", kSetup);
  drive.Write("m1.fit", fits);
  drive.Write(
      "m1.shf",
      "m1.fit\r\n" +
          StarMatchLine(CataloguePrefix("100000000001", 1, 2, 3.0, '+', 4, 5, 6.0, 1), 15.5, 44.4) +
          "\r\n");
  drive.Write("m1.xy", "\"Comet 1\"    30.30    29.80  0.0  0.0  0.0 \r\n");
}

std::vector<std::string> ObjectLines(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& l : SplitRecords(text))
    if (l.rfind("Comet 1", 0) == 0) lines.push_back(l);
  return lines;
}

TEST(SpotwellNonFinitePixels, ANonFinitePixelNearTheObjectIsABadPixelAndTheObjectIsMeasured) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    int bitpix;
    double value;  // of the pixel at (33, 31), as the file holds it
    double bscale;
  };
  const Case cases[] = {
      {"+inf", -32, kInf, 1.0},
      {"-inf", -32, -kInf, 1.0},
      {"NaN", -32, std::numeric_limits<double>::quiet_NaN(), 1.0},
      // Finite in the file, beyond single precision once scaled.
      {"scaled beyond single precision", -32, 1.0e10, 1.0e30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    velmora::testing::TempDrive drive;
    SynthImage im = Frame();
    for (double& v : im.pixels) v /= c.bscale;
    im.pixels[static_cast<size_t>(31) * kW + 33] = c.value;
    std::vector<std::string> cards = {Card("GAIN", "2.0")};
    if (c.bscale != 1.0) cards.push_back(Card("BSCALE", FormatNumber("%.1E", c.bscale)));
    Prepare(drive, FitsBytes(c.bitpix, kW, kH, im.pixels, cards));
    const RunOutput r = RunSpotwellProcess({"m1.shf"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> objects = ObjectLines(drive.Read("m1.cnt"));
    ASSERT_EQ(objects.size(), 3u) << drive.Read("m1.cnt.log");
    for (const std::string& line : objects) {
      EXPECT_NEAR(*ReadReal(line, 53, 61), kObjectX, 0.2) << line;
      EXPECT_NEAR(*ReadReal(line, 62, 70), kObjectY, 0.2) << line;
      EXPECT_TRUE(ReadReal(line, 124, 131).has_value()) << line;
    }
    // The bad pixel list names it.
    EXPECT_NE(drive.Read("m1.bp").find("   33   31\r\n"), std::string::npos) << drive.Read("m1.bp");
    EXPECT_EQ(RunSpotwellProcess({"m1.cnt"}).status, 0);
    EXPECT_EQ(ObjectLines(drive.Read("m1.ast")).size(), 3u) << drive.Read("m1.ast.log");
  }
}

// Values near the largest single-precision number are finite, but their
// sums are not: the object's lines are rejected with the reason, the star
// is measured and the run goes on to its result.
TEST(SpotwellNonFinitePixels, AnObjectLineWhoseSumsGiveNoSnrIsRejectedByName) {
  velmora::testing::TempDrive drive;
  SynthImage im = Frame();
  im.pixels[static_cast<size_t>(30) * kW + 30] = 3.0e38;
  im.pixels[static_cast<size_t>(30) * kW + 31] = 3.0e38;
  Prepare(drive, FitsBytes(-32, kW, kH, im.pixels, {Card("GAIN", "2.0")}));
  const RunOutput r = RunSpotwellProcess({"m1.shf"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("the flux and noise sums of its aperture give no SNR - line rejected"),
            std::string::npos)
      << r.err;
  const std::vector<std::string> logged = ObjectLines(drive.Read("m1.cnt.log"));
  ASSERT_EQ(logged.size(), 3u);
  for (const std::string& line : logged)
    EXPECT_EQ(Columns(line, 13, 52), common::FitTo("  reject - SNR cannot be formed", 40)) << line;
  EXPECT_NE(drive.Read("m1.cnt").find("100000000001"), std::string::npos) << drive.Read("m1.cnt");
}

}  // namespace
}  // namespace velmora::spotwell
