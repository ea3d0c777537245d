// The frame's reference pixel through the whole chain: the star list's chip
// line, counted from 0 like every pixel position the programs exchange,
// comes out of the plate reduction as the "Center" line of the astrometry
// result file and the "chip" record of the image's MPC file, which must name
// the header's reference value (CRVAL). The sample night's camera line
// names the same pixel (the frame's centre pixel as the reader takes it,
// where the generator puts the reference pixel): the "Axis" line and the
// "camera" record name CRVAL too.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/chain/chain_drive.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

double CardNumber(const std::string& fits, const std::string& keyword) {
  for (std::size_t at = 0; at + 80 <= fits.size(); at += 80) {
    if (fits.compare(at, keyword.size(), keyword) == 0 && fits[at + 8] == '=') {
      return std::stod(fits.substr(at + 10, 20));
    }
  }
  return std::nan("");
}

TEST(ReferencePixelChain, CenterLineNamesTheReferenceValue) {
  velmora::testing::ChainDrive chain;
  const auto frames = chain.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_02"});
  ASSERT_EQ(frames.size(), 1u);
  const auto run = chain.RunChain(frames);
  ASSERT_EQ(run.status, 0) << run.output;
  const fs::path night = chain.drive().root() / "night1";
  const std::string fits = ReadAll(night / "night1_02.fit");
  const double crval1 = CardNumber(fits, "CRVAL1"), crval2 = CardNumber(fits, "CRVAL2");
  ASSERT_FALSE(std::isnan(crval1) || std::isnan(crval2));

  const auto arcsecFromCrval = [&](const std::string& ra, const std::string& dec) {
    // "hh mm ss.sss" and "sdd mm ss.ss".
    const double raDeg = (std::stod(ra.substr(0, 2)) + std::stod(ra.substr(3, 2)) / 60 +
                          std::stod(ra.substr(6)) / 3600) *
                         15;
    double decDeg = std::stod(dec.substr(1, 2)) + std::stod(dec.substr(4, 2)) / 60 +
                    std::stod(dec.substr(7)) / 3600;
    if (dec[0] == '-') decDeg = -decDeg;
    return std::hypot((raDeg - crval1) * std::cos(crval2 * M_PI / 180), decDeg - crval2) * 3600;
  };
  std::istringstream result(ReadAll(night / "night1_02.ast1"));
  std::string line, center, axis;
  while (std::getline(result, line)) {
    if (line.rfind("Center", 0) == 0) center = line;
    if (line.rfind("Axis  ", 0) == 0) axis = line;
  }
  std::istringstream mpc(ReadAll(night / "night1_02.mpc"));
  std::string camera, chip;
  while (std::getline(mpc, line)) {
    if (line.rfind("camera", 0) == 0) camera = line;
    if (line.rfind("chip", 0) == 0) chip = line;
  }
  // The plate solution's own error is a few hundredths of an arcsecond; a
  // pixel taken one off would be 1.5" away.
  for (const std::string& l : {center, axis}) {
    ASSERT_GE(l.size(), 40u) << run.output;
    // Columns 15-26: "hh mm ss.sss"; 29-40: "sdd mm ss.ss".
    EXPECT_LT(arcsecFromCrval(l.substr(14, 12), l.substr(28, 12)), 0.15) << l;
  }
  for (const std::string& l : {camera, chip}) {
    ASSERT_GE(l.size(), 56u) << run.output;
    // Columns 33-44 and 45-56 of the MPC record.
    EXPECT_LT(arcsecFromCrval(l.substr(32, 12), l.substr(44, 12)), 0.15) << l;
  }
}

}  // namespace
