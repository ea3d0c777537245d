// A minimal FITS writer for test fixtures, independent of the program's own
// writer so that a writer fault cannot hide a reader fault.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::testing {

struct TestFitsSpec {
  int width = 8;
  int height = 6;
  int bitpix = 16;  // 8, 16, 32, -32 or -64
  double bzero = 0;
  double bscale = 1;
  std::vector<double> values;       // physical values, row 0 first; empty: a ramp
  std::vector<std::string> cards;   // extra header cards, e.g. "DATE-OBS= '2024-03-01'"
};

// The bytes of a FITS file for spec.
std::string MakeTestFits(const TestFitsSpec& spec);
void WriteTestFits(const std::filesystem::path& path, const TestFitsSpec& spec);

}  // namespace velmora::testing
