#include "image/fits_data_unit.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/large_buffer.h"
#include "image/fits_image.h"
#include "platform/message_service.h"

namespace velmora::image {
namespace {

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

// The edges of a frame (overscan, a dark or hot first column) stay out of
// the statistics: an 11-pixel border, narrower on a frame too small to keep
// most of its pixels inside one, so that even a 1 x 1 frame has levels.
int StatisticsBorder(int extent) { return std::min(11, (extent - 1) / 4); }

}  // namespace

std::string ReadErrorText(const std::string& path, const std::string& why) {
  return path + "\n\n Read error ! " + (why.empty() ? "" : "\n\n " + why + " ");
}

PixelDecoder::PixelDecoder(int bitpix, double bscale, double bzero, std::size_t pixelCount)
    : bitpix_(bitpix),
      bscale_(bscale),
      bzero_(bzero),
      bytes_(static_cast<std::size_t>(std::abs(bitpix) / 8)) {
  // A table of every raw value pays off for frames of more pixels than it
  // has entries; smaller 16-bit frames are scaled pixel by pixel, alike.
  const std::size_t tableSize = bitpix == 16 ? 65536 : 256;
  if (bitpix == 8 || (bitpix == 16 && pixelCount >= tableSize)) {
    table_.resize(tableSize);
    for (int i = 0; i < static_cast<int>(table_.size()); ++i) {
      if (bitpix == 8) {
        table_[i] = static_cast<float>(i);
      } else {
        table_[i] = Scaled(static_cast<int16_t>(static_cast<uint16_t>(i)) * bscale + bzero);
      }
    }
  }
}

void PixelDecoder::Decode(const unsigned char* in, float* out, int n) const {
  DecodePixels(in, out, n, bitpix_, table_, bscale_, bzero_);
}

LoadStatistics::LoadStatistics(int width, int height)
    : width_(width),
      height_(height),
      borderX_(StatisticsBorder(width)),
      borderY_(StatisticsBorder(height)) {
  for (int lane = 0; lane < 4; ++lane) {
    lo_[lane] = 1.17e38f;
    hi_[lane] = 0;
  }
}

void LoadStatistics::AddRow(int row, const float* p) {
  if (width_ <= 0 || height_ <= 0) return;
  if (row < borderY_ || row > height_ - borderY_ - 1) return;
  // Four lanes of running minimum, maximum and sum break the chains of
  // dependent operations; each row's sum is the sum of its lanes, so the
  // result is the same on every run.
  const int first = borderX_, last = width_ - borderX_ - 1;
  double sum[4] = {0, 0, 0, 0};
  int counted[4] = {0, 0, 0, 0};
  auto take = [&](int lane, float v) {
    if (v > 0) {
      hi_[lane] = std::max(hi_[lane], v);
      lo_[lane] = std::min(lo_[lane], v);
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
  pixelSum_ += (sum[0] + sum[1]) + (sum[2] + sum[3]);
  count_ += counted[0] + counted[1] + counted[2] + counted[3];
}

void LoadStatistics::Finish(FitsImage& image) const {
  image.minLevel = std::min(std::min(lo_[0], lo_[1]), std::min(lo_[2], lo_[3]));
  image.maxLevel = std::max(std::max(hi_[0], hi_[1]), std::max(hi_[2], hi_[3]));
  image.pixelSum = pixelSum_;
  // No pixel above 0 inside the border: the levels start at 0 and the
  // mean is 0.
  if (count_ == 0) image.minLevel = 0;
  float m = image.maxLevel;
  if (image.saturation > 0 && image.saturation < m) {
    m = image.maxLevel = static_cast<float>(image.saturation);
  }
  image.displayOffset = image.minLevel;
  image.rawMean = image.meanLevel =
      count_ > 0 ? static_cast<float>(pixelSum_ / static_cast<double>(count_)) : 0;
  image.saturation = m;
  image.maxClip = m;
  if (m > 65535 && image.minLevel < 1000) {
    image.maxLevel = 65535;
    image.meanLevel = 65535 / m * image.rawMean;
  }
}

DataUnitRows::DataUnitRows(const FitsImage& image, std::FILE* file, std::uint64_t dataOffset,
                           const std::string& path)
    : file_(file),
      path_(path),
      width_(std::max(image.width, 0)),
      height_(std::max(image.height, 0)),
      decoder_(image.bitpix, image.bscale, image.bzero,
               static_cast<std::size_t>(std::max(image.pixelCount, 0))) {
  // A band of about a megabyte of values stays in the cache while the
  // caller works on it; neither buffer is cleared first (both are written
  // whole before they are read).
  const std::size_t rowValues = std::max<std::size_t>(static_cast<std::size_t>(width_), 1);
  rowsPerBand_ = static_cast<int>(std::clamp<std::size_t>(
      (std::size_t{1} << 18) / rowValues, 1, static_cast<std::size_t>(std::max(height_, 1))));
  common::ResizeLargeBuffer(bytes_, rowValues * decoder_.BytesPerPixel() * rowsPerBand_);
  common::ResizeLargeBuffer(values_, rowValues * rowsPerBand_);
  if (fseeko(file_, static_cast<off_t>(dataOffset), SEEK_SET) != 0) {
    platform::ShowMessage(ReadErrorText(path));
    failed_ = true;
  }
}

const float* DataUnitRows::Next(int& firstRow, int& rows) {
  if (failed_ || next_ >= height_) return nullptr;
  rows = std::min(rowsPerBand_, height_ - next_);
  const std::size_t values = static_cast<std::size_t>(width_) * static_cast<std::size_t>(rows);
  const std::size_t want = values * decoder_.BytesPerPixel();
  if (std::fread(bytes_.data(), 1, want, file_) != want) {
    platform::ShowMessage(path_ + "\n\n FILE IS TRUNCATED: image data incomplete ");
    failed_ = true;
    return nullptr;
  }
  decoder_.Decode(bytes_.data(), values_.data(), static_cast<int>(values));
  firstRow = next_;
  next_ += rows;
  return values_.data();
}

}  // namespace velmora::image
