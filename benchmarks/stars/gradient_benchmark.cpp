// Star finding on frames whose sky rises across the frame by 0 to 16 times
// the sky's noise per pixel, against their truth tables, beside
// source-extractor on the same files: completeness by signal-to-noise
// ratio and false detections, for the automatic search (velmora-chain and
// the desktop's automatic star finding) and for the star finding dialog's
// search with and without "Optimize Background".
#include "benchmarks/stars/gradient_benchmark.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/auto_matching.h"
#include "benchmarks/stars/frame_scoring.h"
#include "image/display_bitmap.h"
#include "image/fits_image.h"
#include "image/fits_load_settings.h"
#include "stars/sky_noise.h"
#include "stars/star_alignment.h"
#include "stars/star_mask.h"
#include "tools/skygen/field.h"
#include "tools/skygen/night.h"

namespace velmora::benchmarks {
namespace {

namespace fs = std::filesystem;

// The faint field of the fields benchmark (4096 x 4096 pixels, stars of
// magnitude 16 to 19.5, FWHM 2 pixels, hot pixels) under a sky that rises
// across it towards position angle 30 degrees.
const char* const kFieldFile = "benchmarks/stars/fields/faint.txt";

const double kGradients[] = {0, 1, 2, 4, 16};  // sky noise per pixel, across the frame

const std::vector<SnrBin> kBins = {{"5-7", 5, 7},   {"7-10", 7, 10},   {"10-14", 10, 14},
                                   {"7-14", 7, 14}, {"14-20", 14, 20}, {">=20", 20, 1e300}};

void Print(const char* name, const FrameScore& score) {
  std::printf("  %-34s", name);
  for (const BinScore& bin : score.bins) std::printf(" %6.1f", bin.Percent());
  std::printf("   %6d %5d %5.1f %%\n", score.counted, score.spurious, score.SpuriousPercent());
}

std::vector<Point> FoundStars(const image::FitsImage& image) {
  std::vector<Point> found;
  for (int k = 0; k < image.starCount; ++k) found.push_back({image.starX[k], image.starY[k]});
  return found;
}

// The search the star finding dialog runs when it opens (and on "Find
// Again"): its margin, the detection level its slider starts at, its
// minimum length search from the image's Min. Length.
void DialogSearch(image::FitsImage& image, bool optimizeBackground) {
  const int margin = std::min((image.width + image.height) / 100, 30);
  const float detection = stars::DetectionLevelOffset(image, stars::PrepareDetectionPicture(image));
  const float levelOffset = static_cast<int>(3.0f * detection) / 3.0f;
  stars::PrepareDetectionPicture(image);
  stars::CutStarMask(image, margin, levelOffset, optimizeBackground);
  const double kept =
      stars::SearchMinimumStarLength(image, margin, margin, image.minStarLength, 1).keptLength;
  image.shapeFilterEnabled = 1;
  if (kept > 0) stars::RunStarFindingTrial(image, margin, margin, kept, 1);
  image.shapeFilterEnabled = 1;
}

// The automatic search as it was with one level for the whole frame: the
// frame's sky (the robust median and scatter of all its values) plus three
// scatters, the walks stopping at that level.
void GlobalLevelSearch(image::FitsImage& image) {
  const int margin = std::min((image.width + image.height) / 80, 40);
  stars::PrepareDetectionPicture(image);
  const stars::SkyNoise sky = stars::MeasureSkyNoise(image);
  const float offset = stars::DetectionLevelOffset(image, sky);
  image.shapeFilterEnabled = 1;
  image.RemoveBrightPixelsInSelection(10);
  image.ZeroBelowBackgroundLevel(offset);
  image.starMaskLevels = image::LevelGrid();
  image.starMaskLevel = image.backgroundLevel + offset;
  image.SaveDisplayToBackup();
  image.ErodeDisplay();
  image.RestoreDisplayFromBackup();
  image.FillZeroPixels();
  image.RestoreDisplayFromBackup();
  const stars::MinimumLengthSearch search =
      stars::SearchMinimumStarLength(image, margin, margin, 10, 1);
  if (search.keptLength > 0)
    stars::RunStarFindingTrial(image, search.candidates, search.keptLength, 1);
}

}  // namespace

int GradientBenchmark(const std::string& folder) {
  const fs::path drive = fs::absolute(folder);
  fs::create_directories(drive);
  setenv("VELMORA_DRIVE_C", drive.c_str(), 1);
  skygen::FieldDescription field =
      skygen::ReadFieldDescription((fs::path(VELMORA_SOURCE_DIR) / kFieldFile).string());
  const double noise =
      std::sqrt(field.sky * field.gain + field.readNoise * field.readNoise) / field.gain;
  std::printf(
      "%d x %d, %d stars of magnitude %.1f to %.1f, FWHM %.1f px, sky %.0f ADU (noise %.1f ADU "
      "a pixel); completeness in %% by SNR, then found, false, false %%\n",
      field.width, field.height, field.stars, field.magnitudeBright, field.magnitudeFaint,
      field.fwhm / field.scale, field.sky, noise);
  std::printf("  %-34s", "SNR");
  for (const SnrBin& bin : kBins) std::printf(" %6s", bin.name);
  std::printf("   %6s %5s %7s\n", "found", "false", "false");
  const int margin = std::min((field.width + field.height) / 80, 40);
  for (const double sigmas : kGradients) {
    field.name = "faintgradient" + std::to_string(static_cast<int>(sigmas));
    field.skyGradient = sigmas * noise;
    field.skyGradientAngle = 30;
    const std::string base = field.name + "_01";
    if (!fs::exists(drive / (base + ".fit"))) skygen::GenerateNight(field, drive);
    const Truth truth = ReadTruth(drive / (base + ".truth.csv"), field);
    std::printf("gradient of %.0f sigma (%.0f ADU) across the frame\n", sigmas, field.skyGradient);

    const auto open = [&](image::FitsImage& image) {
      image::FitsLoadSettings settings;
      return image::OpenImageWithoutPicture(image, "C:\\" + base + ".fit", settings, 0);
    };
    image::FitsImage image;
    if (!open(image)) {
      std::printf("  cannot open the frame\n");
      return 1;
    }
    app::AutomaticStarFinding(image, {});
    Print("automatic (chain, desktop auto)", ScoreFound(truth, FoundStars(image), margin, kBins));
    image::FitsImage globalImage;
    open(globalImage);
    GlobalLevelSearch(globalImage);
    Print("one level for the frame (before)",
          ScoreFound(truth, FoundStars(globalImage), margin, kBins));
    for (const bool optimize : {false, true}) {
      image::FitsImage dialogImage;
      open(dialogImage);
      DialogSearch(dialogImage, optimize);
      Print(optimize ? "dialog, Optimize Background" : "dialog",
            ScoreFound(truth, FoundStars(dialogImage), margin, kBins));
    }
    std::vector<Point> extracted;
    double seconds = 0;
    if (Extract(drive, base + ".fit", truth, extracted, seconds)) {
      Print("source-extractor", ScoreFound(truth, extracted, margin, kBins));
    } else {
      std::printf("  source-extractor did not run\n");
    }
  }
  return 0;
}

}  // namespace velmora::benchmarks
