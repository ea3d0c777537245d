// Spotwell as the batch files run it, from its inputs to its result files:
// the star match file or centroid result file (part 1; a first run when it
// holds the unmeasured flux 9999999.9), the object list (part 2, absent
// when empty), the centroid setup (part 3) and the frame (part 4; when
// empty, a small frame with stars where the seeds' lines put them). Frames
// that say they hold more than kPixelCap pixels are left out, and only the
// first kMeasuredLines lines of the input file after its header and the
// first kObjectLines of the object list are taken, with setups of at most
// 3 apertures of at most 6 pixels: every line is fitted in up to 50
// passes, so that a run stays fast. Lines and objects are taken with any
// trail Spotwell measures, up to its longest: Spotwell bounds each line's
// fit window (its aperture about its trail), and a line whose window it
// would measure is fuzzed whatever its length, width and radius, as is one
// beyond the bound, which it rejects at once. (The built-in setup has 21
// apertures: inputs without a setup are left out.)
// The readers' handling of any size and length is the
// spotwell_fits_reader and spotwell_input_reader targets'.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "centroid/setup_input.h"
#include "centroid/spotwell.h"
#include "fuzz/fits_size.h"
#include "fuzz/fuzz_input.h"

namespace {

constexpr double kPixelCap = 128 * 128;
constexpr int kSide = 96;
// The input file's header: the FITS file name, Exposure, Center, Axis,
// camera and chip.
constexpr std::size_t kHeaderLines = 6;
constexpr std::size_t kMeasuredLines = 3;
constexpr std::size_t kObjectLines = 1;
// A first run adds an object line for every aperture of the setup's range,
// each a trail fitted in every pass and its uncertainty scanned (a grown
// corpus ran ten times faster with 3 than with 7): setups of more
// apertures, or larger ones, are left to the spotwell_setup_reader target.
constexpr int kApertureCap = 3;
constexpr int kLargestAperture = 60;  // tenths of a pixel

// Whether the setup in the sandbox asks for more aperture work than a run
// of this target takes; a setup Spotwell refuses is run (it stops at once).
bool TooManyApertures() {
  try {
    std::ostringstream ignored;
    const velmora::spotwell::Settings settings = velmora::spotwell::ReadSetup(ignored);
    const int span = std::abs(settings.maxaper - settings.minaper);
    const int step = std::abs(settings.stepaper);
    const int apertures = step > 0 ? span / step + 1 : 1;
    return apertures > kApertureCap || settings.maxaper > kLargestAperture ||
           settings.minaper > kLargestAperture;
  } catch (const std::exception&) {
    return false;
  }
}

std::string Card(const std::string& key, const std::string& value) {
  char card[81];
  std::snprintf(card, sizeof card, "%-8s= %20s%50s", key.c_str(), value.c_str(), "");
  return std::string(card, 80);
}

// A 96 x 96 frame, 16 bits: sky, read noise and Gaussian stars (sigma 0.85
// pixels) at the positions of the seeds' lines, the moving object at the
// seeds' object list position.
std::string DefaultFrame() {
  struct Star {
    double x, y, flux;
  };
  const Star stars[] = {{2.45, 51.66, 180000}, {50.23, 60.15, 6500},  {30.73, 95.41, 29000},
                        {16.77, 33.49, 6000},  {41.91, 87.72, 12000}, {39.26, 24.21, 20000},
                        {82.43, 43.19, 15000}, {64.36, 40.01, 12000}, {69.72, 51.80, 33000},
                        {10.42, 65.97, 27000}, {36.81, 56.26, 6500},  {53.49, 43.42, 40000}};
  std::string header = Card("SIMPLE", "T") + Card("BITPIX", "16") + Card("NAXIS", "2") +
                       Card("NAXIS1", std::to_string(kSide)) +
                       Card("NAXIS2", std::to_string(kSide)) + Card("BZERO", "32768") +
                       Card("BSCALE", "1") + Card("GAIN", "1.5") +
                       Card("DATE-OBS", "'2026-03-14T21:30:00.000'") + Card("EXPTIME", "60.0");
  header += std::string("END") + std::string(77, ' ');
  header.resize(2880, ' ');
  std::string data;
  std::uint32_t noise = 12345;
  const double sigma = 0.85;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      double value = 900;
      for (const Star& s : stars) {
        const double r2 = (x - s.x) * (x - s.x) + (y - s.y) * (y - s.y);
        value += s.flux / (2 * M_PI * sigma * sigma) * std::exp(-r2 / (2 * sigma * sigma));
      }
      noise = noise * 1664525u + 1013904223u;
      value += (static_cast<double>(noise >> 8) / (1u << 24) - 0.5) * 20;
      const auto stored = static_cast<std::int16_t>(std::lround(std::min(value, 65535.0)) - 32768);
      data += static_cast<char>(static_cast<std::uint16_t>(stored) >> 8);
      data += static_cast<char>(static_cast<std::uint16_t>(stored) & 0xFF);
    }
  }
  data.resize((data.size() + 2879) / 2880 * 2880, '\0');
  return header + data;
}

// The run's working folder is the sandbox, as the batch files start
// Spotwell in the image's folder; the fuzzer's own folder is restored after.
struct InSandbox {
  std::filesystem::path previous = std::filesystem::current_path();
  InSandbox() { std::filesystem::current_path(velmora::fuzz::Sandbox()); }
  ~InSandbox() { std::filesystem::current_path(previous); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::vector<std::string> parts = fuzz::SplitParts(fuzz::AsText(data, size), 4);
  if (fuzz::ClaimedFitsPixels(parts[3]) > kPixelCap) return 0;
  static const std::string frame = DefaultFrame();
  const bool firstRun = parts[0].find("9999999.9") != std::string::npos;
  const std::string input = firstRun ? "tiny_01.shf" : "tiny_01.cnt";
  for (const char* earlier : {"tiny_01.shf", "tiny_01.cnt", "tiny_01.ast", "tiny_01.xy",
                              "CODE/centroid.setup", "pixel.mask"}) {
    fuzz::RemoveSandboxFile(earlier);
  }
  const std::string measured = fuzz::FirstLines(parts[0], kHeaderLines + kMeasuredLines);
  const std::string objects = fuzz::FirstLines(parts[1], kObjectLines);
  fuzz::WriteSandboxFile(input, measured);
  if (!objects.empty()) fuzz::WriteSandboxFile("tiny_01.xy", objects);
  if (!parts[2].empty()) fuzz::WriteSandboxFile("CODE/centroid.setup", parts[2]);
  fuzz::WriteSandboxFile("tiny_01.fit", parts[3].empty() ? frame : parts[3]);
  InSandbox folder;
  if (TooManyApertures()) return 0;
  std::ostringstream out, err;
  spotwell::RunSpotwell({input}, out, err);
  return 0;
}
