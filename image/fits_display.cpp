// Display conversion of a FitsImage: float pixels to the 16-bit display
// buffer, the histogram statistics of the display values and the 65,536-entry
// table from display value to palette index.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/large_buffer.h"
#include "common/row_bands.h"
#include "image/display_value_counts.h"
#include "image/fits_image.h"

namespace velmora::image {

void ScalePixels(const float* in, std::size_t n, float offset, float scale, uint16_t* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = ScaledDisplayValue(in[i], offset, scale);
}

namespace {

// The display buffer from the pixels and the backup from the display, in
// bands of rows on several threads (the first touch of fresh pages too).
void ScaleAndCopy(const float* in, std::size_t n, int width, float offset, float scale,
                  uint16_t* display, uint16_t* backup) {
  const std::size_t w = static_cast<std::size_t>(std::max(width, 1));
  const int rows = static_cast<int>((n + w - 1) / w);
  common::ForEachRowBand(0, rows, [&](int first, int end) {
    const std::size_t from = static_cast<std::size_t>(first) * w;
    const std::size_t count = std::min(n, static_cast<std::size_t>(end) * w) - from;
    ScalePixels(in + from, count, offset, scale, display + from);
    if (backup) std::memcpy(backup + from, display + from, count * sizeof(uint16_t));
  });
}

}  // namespace

void FitsImage::MakeDisplayBuffers() {
  if (allocated != 1) return;
  const std::size_t n = static_cast<std::size_t>(std::max(pixelCount, 0));
  if (displayBuffer.size() != n + 1) {
    common::ResizeLargeBuffer(displayBuffer, n + 1);
    common::ResizeLargeBuffer(backupBuffer, n + 1);
    ScaleAndCopy(pixels.data(), n, width, displayOffset, displayScale, displayBuffer.data(),
                 backupBuffer.data());
    displayBuffer[n] = backupBuffer[n] = 0;
    return;
  }
  if (backupBuffer.size() != n + 1) {
    common::ResizeLargeBuffer(backupBuffer, n + 1);
    std::memcpy(backupBuffer.data(), displayBuffer.data(), (n + 1) * sizeof(uint16_t));
  }
}

void FitsImage::ReadDisplayValues(int source, std::size_t first, std::size_t count,
                                  uint16_t* out) const {
  if (DisplayBuffersMade()) {
    const auto& values = source == 1 ? displayBuffer : backupBuffer;
    std::memcpy(out, values.data() + first, count * sizeof(uint16_t));
  } else {
    ScalePixels(pixels.data() + first, count, displayOffset, displayScale, out);
  }
}

void FitsImage::ScaleToDisplay() {
  if (!DisplayBuffersMade()) return;
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(pixelCount, 0)),
                                 std::min(pixels.size(), displayBuffer.size()));
  ScaleAndCopy(pixels.data(), n, width, displayOffset, displayScale, displayBuffer.data(), nullptr);
}

void FitsImage::SaveDisplayToBackup() {
  if (!DisplayBuffersMade()) return;
  const std::size_t n = static_cast<std::size_t>(std::max(pixelCount, 0));
  if (backupBuffer.size() < displayBuffer.size())
    common::ResizeLargeBuffer(backupBuffer, displayBuffer.size());
  std::memcpy(backupBuffer.data(), displayBuffer.data(),
              std::min(n, displayBuffer.size()) * sizeof(uint16_t));
}

void FitsImage::RestoreDisplayFromBackup() {
  if (!DisplayBuffersMade()) return;
  const std::size_t n = std::min({static_cast<std::size_t>(std::max(pixelCount, 0)),
                                   displayBuffer.size(), backupBuffer.size()});
  // Without a backup there is nothing to restore.
  if (n == 0) return;
  std::memcpy(displayBuffer.data(), backupBuffer.data(), n * sizeof(uint16_t));
}

void FitsImage::RefreshDisplay() {
  if (allocated == 0) return;
  common::LargeBuffer<uint16_t>().swap(displayBuffer);
  common::LargeBuffer<uint16_t>().swap(backupBuffer);
}

void FitsImage::DisplayToPixels() {
  // The inverse of the display convention d = (p - offset) * scale.
  if (displayScale == 0) return;
  MakeDisplayBuffers();
  for (int i = 0; i < pixelCount; ++i) pixels[i] = displayBuffer[i] / displayScale + displayOffset;
}

void FitsImage::ClearBorders(int rowsAtEnd, int rowsAtStart, int leftColumns, int rightColumns) {
  if (allocated == 0) return;
  MakeDisplayBuffers();
  auto clampTo = [](int v, int hi) { return std::clamp(v, 0, hi); };
  rowsAtStart = clampTo(rowsAtStart, height);
  rowsAtEnd = clampTo(rowsAtEnd, height);
  leftColumns = clampTo(leftColumns, width);
  rightColumns = clampTo(rightColumns, width);
  for (int row = 0; row < height; ++row) {
    uint16_t* p = displayBuffer.data() + static_cast<std::size_t>(row) * width;
    if (row < rowsAtStart || row >= height - rowsAtEnd) {
      std::fill(p, p + width, 0);
      continue;
    }
    std::fill(p, p + leftColumns, 0);
    std::fill(p + width - rightColumns, p + width, 0);
  }
}

float FitsImage::ComputeHistogramStats() {
  // Every statistic here depends on a pixel only through its display value,
  // so one pass counts the values and the rest works on the values that
  // occur, in ascending order.
  const std::size_t n = static_cast<std::size_t>(std::max(pixelCount, 0));
  DisplayValueCounts counts(allocated == 1 ? n : 0);
  if (allocated == 1) {
    // The values come a block at a time, from the display buffer or scaled
    // from the pixels while the buffer is not made.
    constexpr std::size_t kBlock = 4096;
    uint16_t block[kBlock];
    for (std::size_t at = 0; at < n; at += kBlock) {
      const std::size_t m = std::min(kBlock, n - at);
      ReadDisplayValues(1, at, m, block);
      counts.Add(block, m);
    }
  }
  return ComputeHistogramStats(counts.Occurring());
}

float FitsImage::ComputeHistogramStats(const std::vector<DisplayValueCounts::Entry>& occurring) {
  const std::size_t n = static_cast<std::size_t>(std::max(pixelCount, 0));
  const float b = maxLevel / 512.0f;
  const float l = maxLevel / 253.0f;
  int32_t local[540] = {};
  std::fill(levelHistogram.begin(), levelHistogram.end(), 0);
  double sum = 0;
  const float mean0 = meanLevel;
  for (const DisplayValueCounts::Entry& entry : occurring) {
    const uint32_t c = entry.count;
    const float d = static_cast<float>(entry.value);
    const float dev = d - mean0;
    sum += static_cast<double>(dev * dev) * c;
    if (b > 0) {
      const float k = d / b;
      if (k >= 1.0f) {
        local[std::min(static_cast<int>(k), 512)] += static_cast<int32_t>(c);
        levelHistogram[std::min(static_cast<int>(d / l), 255)] += static_cast<int32_t>(c);
      }
    }
  }
  for (int k = 3; k <= 509; ++k) {
    if (local[k] > 10 * local[k - 1] && local[k] > 10 * local[k + 1] && local[k] > 500)
      local[k] = 0;
  }
  // Bin 0 is never counted: it stands as the peak only when nothing is.
  int peak = 0;
  for (int k = 1; k <= 510; ++k) {
    if (local[k] > local[peak]) peak = k;
  }
  const int32_t peakCount = local[peak];
  const float g = static_cast<float>(peak) * b;

  const float s = n > 0 ? static_cast<float>(1.5 * std::sqrt(sum / static_cast<double>(n))) : 0.0f;
  sigma = s;
  const float m = meanLevel;
  const float g0 = g > 2 * m ? m : (2 * m + g) / 3;

  double nearSum = 0;
  double nearCount = 0;
  for (const DisplayValueCounts::Entry& entry : occurring) {
    if (std::fabs(g0 - static_cast<float>(entry.value)) < 0.5f * s) {
      nearSum += static_cast<double>(entry.value) * entry.count;
      nearCount += entry.count;
    }
  }
  // No value near the first guess (a uniform image has no spread): the
  // guess itself stands as the mean.
  meanLevel = nearCount > 0 ? static_cast<float>(nearSum / nearCount) : g0;
  backgroundLevel = meanLevel > 60000 ? meanLevel : 1.02f * meanLevel;

  // Logarithmic scale for drawing; with a peak of 0 or 1 count there is no
  // scale, and any counted bin is drawn full height.
  const float t = peakCount > 1 ? std::log(static_cast<float>(peakCount)) : 0.0f;
  for (int32_t& c : levelHistogram) {
    if (c <= 0) continue;
    c = t > 0 ? std::min(128, static_cast<int32_t>(std::log(static_cast<float>(c)) / t * 128))
              : 128;
  }

  sigma = maxLevel > 0 ? s / maxLevel : 0.0f;
  secondaryLevel = maxLevel * sigma / 6;
  if (static_cast<double>(backgroundLevel) + static_cast<double>(secondaryLevel) >=
      static_cast<double>(maxLevel)) {
    secondaryLevel = (maxLevel - backgroundLevel) * 0.5f;
  }
  BuildDisplayLut(stretchMode);
  return backgroundLevel;
}

void FitsImage::BuildDisplayLut(int mode) {
  std::fill(displayLut.begin(), displayLut.end(), 0);
  if (sigma > 0.01f) sigma = 0.01f;
  const int e = std::max(2, static_cast<int>(sigma * 253));
  const int o = 1 + static_cast<int>(backgroundLevel / 253);
  if (mode == kStretchLogistic) {
    blackLevel = 40;
    whiteLevel = 250;
  } else {
    blackLevel = std::max(0, o - e);
    whiteLevel = std::min(253, static_cast<int>(o + 1.5 * e));
  }
  if (mode == kStretchLinear) {
    const float r = (maxLevel - minLevel) / 252;
    for (int v = 0; v < kLutSize; ++v) {
      const float x = static_cast<float>(v);
      if (x >= maxLevel)
        displayLut[v] = 252;
      else if (x <= minLevel)
        displayLut[v] = 0;
      else
        displayLut[v] = static_cast<uint8_t>(std::min(252.0f, (x - minLevel) / r));
    }
    return;
  }
  const double u = std::max(10.0, static_cast<double>(backgroundLevel) * 0.5 / 3);
  const double t = bitpix == 8 ? 1.02 : static_cast<double>(maxLevel / 253.0f + 0.001f);
  const double top = maxLevel;
  const double bg = backgroundLevel;
  for (int c = 0; c < kLutSize; ++c) {
    double entry = top / (std::exp(-(c - bg) / u) + 1) / t;
    entry = std::min(255.0, std::max(0.0, entry));
    displayLut[c] = static_cast<uint8_t>(entry);
  }
}

}  // namespace velmora::image
