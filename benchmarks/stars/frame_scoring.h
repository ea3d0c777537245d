// Found stars of a sky generator's frame scored against its truth table, and
// source-extractor run on the same file: what the star finding benchmarks
// share.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/skygen/field.h"

namespace velmora::benchmarks {

struct Point {
  double x = 0, y = 0;
};

struct TrueSource {
  Point at;
  double snr = 0;
  bool star = false;  // a star or the moving object, not a hot pixel
};

struct Truth {
  int width = 0, height = 0;
  bool flip = false, mirror = false;
  std::vector<TrueSource> sources;
};

// The signal-to-noise ratio of each star measured in the optimal aperture of
// its Gaussian image: flux over the noise of 4 pi sigma^2 pixels of the sky
// where it stands.
Truth ReadTruth(const std::filesystem::path& path, const skygen::FieldDescription& field);

struct SnrBin {
  const char* name;
  double low, high;
};

struct BinScore {
  int wanted = 0, got = 0;
  double Percent() const { return wanted > 0 ? 100.0 * got / wanted : 0.0; }
};

struct FrameScore {
  std::vector<BinScore> bins;  // in the order of the bins asked for
  int counted = 0;             // found inside the scored area
  int spurious = 0;            // of them, with no true star within 1.5 pixels
  double SpuriousPercent() const { return counted > 0 ? 100.0 * spurious / counted : 0.0; }
};

// Completeness by SNR bin and false detections inside the area a search
// with this margin scans (8 pixels in from it, a bright star's radius).
FrameScore ScoreFound(const Truth& truth, const std::vector<Point>& found, int margin,
                      const std::vector<SnrBin>& bins);

// source-extractor with its default detection (1.5 sigma on the image
// filtered by a 3 x 3 pyramid, 5 pixels, background meshes of 64 pixels),
// one thread, in folder; its positions in the frame of the reader's pixels.
bool Extract(const std::filesystem::path& folder, const std::string& fits, const Truth& truth,
             std::vector<Point>& found, double& seconds);

}  // namespace velmora::benchmarks
