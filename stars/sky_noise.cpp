#include "stars/sky_noise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "common/row_bands.h"

namespace velmora::stars {
namespace {

constexpr int kValues = 65536;
constexpr double kClipSigmas = 3;
constexpr double kQuartilesPerSigma = 1.3489795003921634;  // interquartile range of N(0, 1)
constexpr int kMaxClipRounds = 10;
constexpr size_t kSamples = size_t{1} << 20;
// A hot pixel stands this many sky scatters above its brightest neighbour
// and this many times as far above the sky: a star image, however sharp,
// lights its neighbours to a good fraction of its peak.
constexpr double kHotAboveNeighbours = 5;
constexpr double kHotRatio = 4;

// The value below which a fraction of the counts in [low, high] lies, each
// whole display value v standing for the interval [v, v + 1).
double Quantile(const std::vector<uint64_t>& counts, int low, int high, uint64_t total,
                double fraction) {
  const double wanted = fraction * static_cast<double>(total);
  double seen = 0;
  for (int v = low; v <= high; ++v) {
    const double c = static_cast<double>(counts[v]);
    if (c > 0 && seen + c >= wanted) return v + (wanted - seen) / c;
    seen += c;
  }
  return high + 1;
}

void RepairHotPixels(image::FitsImage& image, const SkyNoise& sky) {
  const int w = image.width, h = image.height;
  const auto& in = image.backupBuffer;  // the picture before repair
  uint16_t* out = image.displayBuffer.data();
  const double above = kHotAboveNeighbours * sky.scatter;
  // Every row reads the picture before repair alone: bands of rows run on
  // several threads.
  common::ForEachRowBand(1, h - 1, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const uint16_t* up = in.data() + static_cast<size_t>(y - 1) * w;
      const uint16_t* mid = up + w;
      const uint16_t* down = mid + w;
      for (int x = 1; x < w - 1; ++x) {
        const int c = mid[x];
        if (c - sky.level <= above) continue;  // most pixels: sky
        const int brightest = std::max({up[x - 1], up[x], up[x + 1], mid[x - 1], mid[x + 1],
                                        down[x - 1], down[x], down[x + 1]});
        if (c - brightest <= above || c - sky.level <= kHotRatio * (brightest - sky.level))
          continue;
        std::array<uint16_t, 8> n = {up[x - 1],  up[x],       up[x + 1], mid[x - 1],
                                     mid[x + 1], down[x - 1], down[x],   down[x + 1]};
        std::nth_element(n.begin(), n.begin() + 4, n.end());
        const int upper = n[4];
        const int lower = *std::max_element(n.begin(), n.begin() + 4);
        out[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>((upper + lower) / 2);
      }
    }
  });
}

// The 1-2-1 weighted mean of each pixel's 3 x 3 neighbourhood, rounded; the
// outermost rows and columns keep their values.
void Smooth(image::FitsImage& image) {
  const int w = image.width, h = image.height;
  const uint16_t* in = image.backupBuffer.data();
  uint16_t* out = image.displayBuffer.data();
  common::ForEachRowBand(1, h - 1, [&](int first, int end) {
    std::vector<uint32_t> sums(static_cast<size_t>(w));  // 1-2-1 along the columns
    uint32_t* rows = sums.data();
    for (int y = first; y < end; ++y) {
      const uint16_t* up = in + static_cast<size_t>(y - 1) * w;
      const uint16_t* mid = up + w;
      const uint16_t* down = mid + w;
      for (int x = 0; x < w; ++x) rows[x] = uint32_t{up[x]} + 2u * mid[x] + down[x];
      uint16_t* line = out + static_cast<size_t>(y) * w;
      for (int x = 1; x < w - 1; ++x) {
        line[x] = static_cast<uint16_t>((rows[x - 1] + 2u * rows[x] + rows[x + 1] + 8u) >> 4);
      }
    }
  });
}

}  // namespace

SkyNoise MeasureSkyNoise(const uint16_t* values, size_t count) {
  // About a million values tell the sky as well as all of them: a large
  // frame is sampled at an odd stride, so that the samples move across the
  // columns from row to row.
  const size_t stride = count > kSamples ? std::max<size_t>(count / kSamples, 1) | 1 : 1;
  std::vector<uint64_t> counts(kValues, 0);
  for (size_t i = 0; i < count; i += stride) ++counts[values[i]];
  SkyNoise sky;
  int low = 0, high = kValues - 1;
  for (int round = 0; round < kMaxClipRounds; ++round) {
    uint64_t total = 0;
    for (int v = low; v <= high; ++v) total += counts[v];
    if (total == 0) break;
    const double median = Quantile(counts, low, high, total, 0.5);
    const double spread =
        (Quantile(counts, low, high, total, 0.75) - Quantile(counts, low, high, total, 0.25)) /
        kQuartilesPerSigma;
    sky.level = median;
    // Display values are whole numbers: a scatter below one cannot be told.
    sky.scatter = std::max(spread, 1.0);
    const int newLow =
        std::max(0, static_cast<int>(std::floor(median - kClipSigmas * sky.scatter)));
    const int newHigh =
        std::min(kValues - 1, static_cast<int>(std::ceil(median + kClipSigmas * sky.scatter)));
    if (newLow == low && newHigh == high) break;
    low = newLow;
    high = newHigh;
  }
  return sky;
}

SkyNoise MeasureSkyNoise(const image::FitsImage& image) {
  if (!image.HasBuffers() || image.pixelCount <= 0) return {};
  const size_t n = std::min(static_cast<size_t>(image.pixelCount), image.displayBuffer.size());
  return MeasureSkyNoise(image.displayBuffer.data(), n);
}

SkyNoise MakeDetectionPicture(image::FitsImage& image) {
  // The detection picture is made in the display buffers, which a frame
  // that was never shown does not have yet.
  image.MakeDisplayBuffers();
  if (!image.HasBuffers() || image.width < 3 || image.height < 3) return MeasureSkyNoise(image);
  image.SaveDisplayToBackup();
  RepairHotPixels(image, MeasureSkyNoise(image));
  image.SaveDisplayToBackup();
  Smooth(image);
  image.SaveDisplayToBackup();
  return MeasureSkyNoise(image);
}

float DetectionLevelOffset(const image::FitsImage& image, const SkyNoise& sky) {
  const double level = sky.level + kDetectionSigmas * sky.scatter;
  return static_cast<float>(std::max(level - image.backgroundLevel, sky.scatter));
}

}  // namespace velmora::stars
