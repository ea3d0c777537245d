// The pixels of FitsImage::LoadFits: the data unit decoded by BITPIX, the
// load statistics and the display made from them.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "image/coord_text.h"
#include "image/fits_cards.h"
#include "image/fits_image.h"
#include "image/fits_reader_detail.h"
#include "image/fits_wcs.h"
#include "image/mpc_text.h"
#include "platform/message_service.h"
#include "platform/progress.h"
#include "platform/win_file.h"

namespace velmora::image {
namespace {

using platform::ShowMessage;

// Big-endian decoding of one row of pixels into floats.
template <typename Decode>
void DecodeRow(const unsigned char* in, float* out, int count, int bytes, Decode decode) {
  for (int i = 0; i < count; ++i) out[i] = decode(in + static_cast<std::size_t>(i) * bytes);
}

inline std::uint32_t Be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}
inline std::uint64_t Be64(const unsigned char* p) {
  return (std::uint64_t{Be32(p)} << 32) | Be32(p + 4);
}

// A scaled value as the reader keeps it: its sign and size as the file
// says (only the display clips); a value that is no finite number is 0.
inline float Scaled(double v) {
  if (!std::isfinite(v)) return 0.0f;
  return static_cast<float>(std::clamp(v, -double{FLT_MAX}, double{FLT_MAX}));
}

// Decodes n big-endian values of `bitpix` into scaled pixels. BITPIX 8 and
// 16 go through a table of every possible value.
void DecodePixels(const unsigned char* in, float* out, int n, int bitpix,
                  const std::vector<float>& table, double bs, double bz) {
  switch (bitpix) {
    case 8:
      for (int i = 0; i < n; ++i) out[i] = table[in[i]];
      break;
    case 16:
      if (table.empty()) {
        for (int i = 0; i < n; ++i) {
          const auto raw = static_cast<int16_t>((std::uint16_t{in[2 * i]} << 8) | in[2 * i + 1]);
          out[i] = Scaled(raw * bs + bz);
        }
        break;
      }
      for (int i = 0; i < n; ++i) out[i] = table[(std::size_t{in[2 * i]} << 8) | in[2 * i + 1]];
      break;
    case 32:
      DecodeRow(in, out, n, 4, [&](const unsigned char* p) {
        return Scaled(static_cast<int32_t>(Be32(p)) * bs + bz);
      });
      break;
    case -32:
      DecodeRow(in, out, n, 4, [&](const unsigned char* p) {
        if (p[0] == 0x7F) return 0.0f;
        float raw;
        std::uint32_t u = Be32(p);
        std::memcpy(&raw, &u, 4);
        return Scaled(raw * bs + bz);
      });
      break;
    case 64:
      DecodeRow(in, out, n, 8, [&](const unsigned char* p) {
        return Scaled(static_cast<double>(static_cast<int64_t>(Be64(p))) * bs + bz);
      });
      break;
    default:  // -64
      DecodeRow(in, out, n, 8, [&](const unsigned char* p) {
        double raw = 0;
        if (p[0] != 0x7F) {
          std::uint64_t u = Be64(p);
          std::memcpy(&raw, &u, 8);
        }
        return Scaled(raw * bs + bz);
      });
      break;
  }
}

}  // namespace

// The pixels of the data unit at dataOffset, decoded by BITPIX.
bool FitsImage::ReadPixels(std::FILE* file, std::uint64_t dataOffset, const std::string& path,
                           platform::ProgressScope& progress) {
  if (bitpix == 8) saturation = 255;
  if (fseeko(file, static_cast<off_t>(dataOffset), SEEK_SET) != 0) {
    ShowMessage("Read error ! ");
    return false;
  }
  const std::size_t bytes = static_cast<std::size_t>(std::abs(bitpix) / 8);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * bytes;
  // Several rows per read keep the calls few; the progress still steps once per row.
  // No more rows than the image has: the chunk is zero-filled when made.
  const int rowsPerChunk = static_cast<int>(std::clamp<std::size_t>(
      (1u << 22) / rowBytes, 1, static_cast<std::size_t>(std::max(height, 1))));
  std::vector<unsigned char> chunk(rowBytes * static_cast<std::size_t>(rowsPerChunk));
  const double bs = bscale, bz = bzero;
  // A table of every raw value pays off for frames of more pixels than it
  // has entries; smaller 16-bit frames are scaled pixel by pixel, alike.
  std::vector<float> lut16;
  const std::size_t tableSize = bitpix == 16 ? 65536 : 256;
  if (bitpix == 8 ||
      (bitpix == 16 && static_cast<std::size_t>(std::max(pixelCount, 0)) >= tableSize)) {
    lut16.resize(tableSize);
    for (int i = 0; i < static_cast<int>(lut16.size()); ++i) {
      if (bitpix == 8) {
        lut16[i] = static_cast<float>(i);
      } else {
        lut16[i] = Scaled(static_cast<int16_t>(static_cast<uint16_t>(i)) * bs + bz);
      }
    }
  }
  for (int row = 0; row < height; row += rowsPerChunk) {
    const int rows = std::min(rowsPerChunk, height - row);
    const std::size_t want = rowBytes * static_cast<std::size_t>(rows);
    if (std::fread(chunk.data(), 1, want, file) != want) {
      ShowMessage(path + "\n\n FILE IS TRUNCATED: image data incomplete ");
      return false;
    }
    float* out = pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
    DecodePixels(chunk.data(), out, rows * width, bitpix, lut16, bs, bz);
    for (int r = 0; r < rows; ++r) progress.Step();
  }
  return true;
}

// Levels of the loaded pixels and the display buffer made from them.
void FitsImage::FinishLoadDisplay(const FitsLoadSettings& settings) {
  ComputeLoadStatistics();
  if (minLevel == maxLevel) minLevel -= 1;
  if (maxLevel > 65535) maxLevel = 3 * rawMean;
  // Levels that do not span a range (a flat image, or a mean below the
  // minimum) get a range of one unit, so the scale stays finite.
  if (!(maxLevel > minLevel)) maxLevel = minLevel + 1;
  displayScale = 65535.0f / (maxLevel - minLevel);
  // The display values are the scaled pixels from here on: the display and
  // backup buffers are made when something works on them.
  RefreshDisplay();
  maxLevel = 65535;
  minLevel = 0;
  saturation = 65535;
  meanLevel = (rawMean - displayOffset) * displayScale;
  observatoryCode = settings.observatoryCode;
}

void FitsImage::ComputeLoadStatistics() {
  minLevel = 1.17e38f;
  maxLevel = 0;
  pixelSum = 0;
  long long count = 0;
  // The edges of a frame (overscan, a dark or hot first column) stay out of
  // the levels: an 11-pixel border, narrower on a frame too small to keep
  // most of its pixels inside one, so that even a 1 x 1 frame has levels.
  const int borderX = std::min(11, (width - 1) / 4);
  const int borderY = std::min(11, (height - 1) / 4);
  if (width > 0 && height > 0) {
    // Four lanes of running minimum, maximum and sum break the chains of
    // dependent operations; each row's sum is the sum of its lanes, so the
    // result is the same on every run.
    float lo[4] = {minLevel, minLevel, minLevel, minLevel}, hi[4] = {0, 0, 0, 0};
    const int first = borderX, last = width - 1 - borderX;
    for (int row = borderY; row <= height - 1 - borderY; ++row) {
      const float* p = pixels.data() + static_cast<std::size_t>(row) * width;
      double sum[4] = {0, 0, 0, 0};
      int counted[4] = {0, 0, 0, 0};
      auto take = [&](int lane, float v) {
        if (v > 0) {
          hi[lane] = std::max(hi[lane], v);
          lo[lane] = std::min(lo[lane], v);
          sum[lane] += v;
          ++counted[lane];
        }
      };
      int col = first;
      for (; col + 3 <= last; col += 4) {
        take(0, p[col]);
        take(1, p[col + 1]);
        take(2, p[col + 2]);
        take(3, p[col + 3]);
      }
      for (; col <= last; ++col) take(0, p[col]);
      pixelSum += (sum[0] + sum[1]) + (sum[2] + sum[3]);
      count += counted[0] + counted[1] + counted[2] + counted[3];
    }
    minLevel = std::min(std::min(lo[0], lo[1]), std::min(lo[2], lo[3]));
    maxLevel = std::max(std::max(hi[0], hi[1]), std::max(hi[2], hi[3]));
  }
  // No pixel above 0 inside the border: the levels start at 0 and the
  // mean is 0.
  if (count == 0) minLevel = 0;
  float m = maxLevel;
  if (saturation > 0 && saturation < m) m = maxLevel = static_cast<float>(saturation);
  displayOffset = minLevel;
  rawMean = meanLevel = count > 0 ? static_cast<float>(pixelSum / static_cast<double>(count)) : 0;
  saturation = m;
  maxClip = m;
  if (m > 65535 && minLevel < 1000) {
    maxLevel = 65535;
    meanLevel = 65535 / m * rawMean;
  }
}

}  // namespace velmora::image
