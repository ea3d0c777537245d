#include "stars/sky_noise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "common/rows_in_place.h"
#include "image/display_value_counts.h"
#include "platform/stop_request.h"
#include "stars/detection_rows.h"
#include "stars/sky_map.h"

namespace velmora::stars {
namespace {

constexpr int kValues = 65536;
constexpr double kClipSigmas = 3;
constexpr double kQuartilesPerSigma = 1.3489795003921634;  // interquartile range of N(0, 1)
constexpr int kMaxClipRounds = 10;
constexpr size_t kSamples = size_t{1} << 20;
using Counts = std::vector<image::DisplayValueCounts::Entry>;

// The counts of the values, with the running total that the quantiles look
// up: prefix[e] counts the values of the entries before e.
struct CumulativeCounts {
  explicit CumulativeCounts(const Counts& c) : counts(c), prefix(c.size() + 1, 0) {
    for (size_t e = 0; e < c.size(); ++e) prefix[e + 1] = prefix[e] + c[e].count;
  }
  // The value below which a fraction of the counts of the entries first to
  // last - 1 lies, each whole display value v standing for the interval
  // [v, v + 1); `high` + 1 when the counts fall short.
  double Quantile(size_t first, size_t last, int high, double fraction) const {
    const double total = static_cast<double>(prefix[last] - prefix[first]);
    const double wanted = fraction * total;
    // The first entry whose values bring the count up to `wanted`.
    const auto reached = std::lower_bound(
        prefix.begin() + static_cast<std::ptrdiff_t>(first) + 1,
        prefix.begin() + static_cast<std::ptrdiff_t>(last) + 1, wanted,
        [&](uint64_t seen, double w) { return static_cast<double>(seen - prefix[first]) < w; });
    if (reached == prefix.begin() + static_cast<std::ptrdiff_t>(last) + 1) return high + 1;
    const size_t e = static_cast<size_t>(reached - prefix.begin()) - 1;
    const double seen = static_cast<double>(prefix[e] - prefix[first]);
    return counts[e].value + (wanted - seen) / counts[e].count;
  }
  const Counts& counts;
  std::vector<uint64_t> prefix;
};

void RepairHotPixels(image::FitsImage& image, const SkyNoise& sky) {
  // Every row is repaired from the picture before repair alone.
  const HotPixelRow repair(image.width, sky);
  common::FilterRowsInPlace(image.displayBuffer.data(), image.width, 1, image.height - 1, [&] {
    return [&repair, w = image.width](const uint16_t* mid, uint16_t* out, int) {
      repair(mid - w, mid, mid + w, out);
    };
  });
}

// The 1-2-1 weighted mean of each pixel's 3 x 3 neighbourhood, rounded; the
// outermost rows and columns keep their values.
void Smooth(image::FitsImage& image) {
  common::FilterRowsInPlace(image.displayBuffer.data(), image.width, 1, image.height - 1, [&] {
    return [smooth = SmoothRow(image.width), w = image.width](const uint16_t* mid, uint16_t* out,
                                                              int) mutable {
      smooth(mid - w, mid, mid + w, out);
    };
  });
}

}  // namespace

size_t SkyNoiseStride(size_t count) {
  // About a million values tell the sky as well as all of them: a large
  // frame is sampled at an odd stride, so that the samples move across the
  // columns from row to row.
  return count > kSamples ? std::max<size_t>(count / kSamples, 1) | 1 : 1;
}

SkyNoise MeasureSkyNoise(const uint16_t* values, size_t count) {
  const size_t stride = SkyNoiseStride(count);
  image::DisplayValueCounts valueCounts(count / stride);
  valueCounts.Add(values, count, stride);
  return MeasureSkyNoise(valueCounts);
}

SkyNoise MeasureSkyNoise(image::DisplayValueCounts& valueCounts) {
  const Counts& counts = valueCounts.Occurring();
  const CumulativeCounts cumulative(counts);
  SkyNoise sky;
  int low = 0, high = kValues - 1;
  for (int round = 0; round < kMaxClipRounds; ++round) {
    // The entries of the values from low to high.
    const auto byValue = [](const image::DisplayValueCounts::Entry& e, int v) {
      return e.value < v;
    };
    const size_t first = static_cast<size_t>(
        std::lower_bound(counts.begin(), counts.end(), low, byValue) - counts.begin());
    const size_t last = static_cast<size_t>(
        std::lower_bound(counts.begin(), counts.end(), high + 1, byValue) - counts.begin());
    if (cumulative.prefix[last] == cumulative.prefix[first]) break;
    const double median = cumulative.Quantile(first, last, high, 0.5);
    const double spread = (cumulative.Quantile(first, last, high, 0.75) -
                           cumulative.Quantile(first, last, high, 0.25)) /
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
  // that was never shown does not have yet. Both steps work in place.
  image.MakeDisplayBuffers();
  if (!image.HasBuffers() || image.width < 3 || image.height < 3) return MeasureSkyNoise(image);
  // A stopped run drops the picture: its steps end between them.
  if (platform::StopRequested()) return {};
  RepairHotPixels(image, MeasureSkyNoise(image));
  if (platform::StopRequested()) return {};
  Smooth(image);
  if (platform::StopRequested()) return {};
  image.SaveDisplayToBackup();
  image.detectionSky = MeasureSkyMap(image, false);
  return FrameSky(image.detectionSky);
}

float DetectionLevelOffset(const image::FitsImage& image, const SkyNoise& sky) {
  const double level = sky.level + kDetectionSigmas * sky.scatter;
  return static_cast<float>(std::max(level - image.backgroundLevel, sky.scatter));
}

}  // namespace velmora::stars
