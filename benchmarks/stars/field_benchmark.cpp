// The automatic star search on frames of the sky generator against their
// truth tables, beside source-extractor on the same files: completeness by
// signal-to-noise ratio, false detections, and the search's time.
#include "benchmarks/stars/field_benchmark.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/auto_matching.h"
#include "benchmarks/stars/frame_scoring.h"
#include "image/display_bitmap.h"
#include "image/fits_image.h"
#include "image/fits_load_settings.h"
#include "tools/skygen/field.h"
#include "tools/skygen/night.h"

namespace velmora::benchmarks {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void Score(const char* name, const Truth& truth, const std::vector<Point>& found, int margin,
           double seconds) {
  const std::vector<SnrBin> bins = {
      {"SNR>=20", 20, 1e300}, {"10-20", 10, 20}, {"9-11", 9, 11}, {"5-10", 5, 10}};
  const FrameScore score = ScoreFound(truth, found, margin, bins);
  std::printf("  %-24s %7.3f s", name, seconds);
  for (size_t b = 0; b < bins.size(); ++b) {
    std::printf("  %s %5.1f %%", bins[b].name, score.bins[b].Percent());
  }
  std::printf("  found %5d, false %4d (%.1f %%)\n", score.counted, score.spurious,
              score.SpuriousPercent());
}

}  // namespace

int FieldsBenchmark(const std::string& folder, int runs) {
  const fs::path fields = fs::path(VELMORA_SOURCE_DIR) / "benchmarks/stars/fields";
  const fs::path drive = fs::absolute(folder);
  fs::create_directories(drive);
  setenv("VELMORA_DRIVE_C", drive.c_str(), 1);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fields)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const skygen::FieldDescription field = skygen::ReadFieldDescription(file.string());
    const std::string base = field.name + "_01";
    if (!fs::exists(drive / (base + ".fit"))) skygen::GenerateNight(field, drive);
    const Truth truth = ReadTruth(drive / (base + ".truth.csv"), field);
    std::printf("%s: %d x %d, %d stars of magnitude %.1f to %.1f, FWHM %.1f px\n",
                file.filename().c_str(), field.width, field.height, field.stars,
                field.magnitudeBright, field.magnitudeFaint, field.fwhm / field.scale);

    std::vector<double> times;
    image::FitsImage image;
    for (int run = 0; run < std::max(runs, 1); ++run) {
      image::FitsLoadSettings settings;
      if (!image::OpenImageWithoutPicture(image, "C:\\" + base + ".fit", settings, 0)) {
        std::printf("  cannot open the frame\n");
        return 1;
      }
      const auto start = Clock::now();
      app::AutomaticStarFinding(image, {});
      times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::vector<Point> found;
    for (int k = 0; k < image.starCount; ++k) found.push_back({image.starX[k], image.starY[k]});
    const int margin = std::min((image.width + image.height) / 80, 40);
    Score("automatic star search", truth, found, margin, times[times.size() / 2]);

    std::vector<Point> extracted;
    double seconds = 0;
    if (Extract(drive, base + ".fit", truth, extracted, seconds)) {
      Score("source-extractor", truth, extracted, margin, seconds);
    } else {
      std::printf("  source-extractor did not run\n");
    }
  }
  return 0;
}

}  // namespace velmora::benchmarks
