// An object bright enough that its SNR reaches 100000 (a long exposure, a
// stack with its summed gain): its SNR is written with fewer decimals, so
// that the result record still reads and the frame is measured; one no
// columns can hold is rejected by name while the run goes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "centroid/columns.h"
#include "centroid/setup_input.h"
#include "fixtures.h"
#include "temp_drive.h"

namespace velmora::spotwell {
namespace {

using namespace testing;

constexpr int kW = 170, kH = 170;
constexpr double kObjectX = 85.3, kObjectY = 84.8;

void Prepare(const velmora::testing::TempDrive& drive, double object_flux, int bitpix) {
  const SynthImage im = MakeSynthImage(
      kW, kH, 1000, {{40.2, 64.6, 30000, 1.2}, {kObjectX, kObjectY, object_flux, 6.0}}, 100.0, 23);
  drive.Write("CODE/centroid.setup", SetupText(200, 30));
  drive.Write("m1.fit", FitsBytes(bitpix, kW, kH, im.pixels, {Card("GAIN", "100.0")}));
  drive.Write(
      "m1.shf",
      "m1.fit\r\n" +
          StarMatchLine(CataloguePrefix("100000000001", 1, 2, 3.0, '+', 4, 5, 6.0, 1), 40.5, 64.4) +
          "\r\n");
  drive.Write("m1.xy", "\"Comet 1\"    85.30    84.80  0.0  0.0  0.0 \r\n");
}

std::vector<std::string> ObjectLines(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& l : SplitRecords(text))
    if (l.rfind("Comet 1", 0) == 0) lines.push_back(l);
  return lines;
}

TEST(SpotwellBrightObject, AnSnrOf100000OrMoreIsWrittenWithFewerDecimalsAndBothRunsGoOn) {
  velmora::testing::TempDrive drive;
  Prepare(drive, 1.5e8, -32);
  const RunOutput first = RunSpotwellProcess({"m1.shf"});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::vector<std::string> measured = ObjectLines(drive.Read("m1.cnt"));
  ASSERT_EQ(measured.size(), 7u) << drive.Read("m1.cnt.log");
  bool bright = false;
  for (const std::string& line : measured) {
    const std::optional<double> snr = ReadReal(line, 124, 131);
    ASSERT_TRUE(snr.has_value()) << line;
    EXPECT_EQ(Columns(line, 124, 131).find('*'), std::string::npos) << line;
    EXPECT_NEAR(*ReadReal(line, 53, 61), kObjectX, 0.2) << line;
    if (*snr >= 100000.0) {
      bright = true;
      EXPECT_EQ(Columns(line, 130, 130), ".") << line;  // one decimal
    }
  }
  EXPECT_TRUE(bright) << drive.Read("m1.cnt");
  const RunOutput second = RunSpotwellProcess({"m1.cnt"});
  ASSERT_EQ(second.status, 0) << second.err;
  for (const std::string& line : ObjectLines(drive.Read("m1.ast")))
    EXPECT_TRUE(ReadReal(line, 124, 131).has_value()) << line;
}

// Not even whole units fit eight columns: the object's lines are rejected
// with the reason, the star is measured and the run writes its result.
TEST(SpotwellBrightObject, AnSnrNoColumnsHoldIsRejectedByName) {
  velmora::testing::TempDrive drive;
  Prepare(drive, 1.0e15, -32);
  const RunOutput r = RunSpotwellProcess({"m1.shf"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("does not fit the columns of its record - line rejected"), std::string::npos)
      << r.err;
  const std::vector<std::string> logged = ObjectLines(drive.Read("m1.cnt.log"));
  ASSERT_FALSE(logged.empty());
  for (const std::string& line : logged)
    EXPECT_EQ(Columns(line, 13, 52), common::FitTo("  reject - SNR too large to be written", 40))
        << line;
  EXPECT_NE(drive.Read("m1.cnt").find("100000000001"), std::string::npos) << drive.Read("m1.cnt");
}

}  // namespace
}  // namespace velmora::spotwell
