// The data unit of a FITS image as the reader decodes it: big-endian values
// of BITPIX turned into scaled pixel values (BSCALE, BZERO), and the load
// statistics gathered from those values row by row.
//
// FitsImage::LoadFits keeps the values as the image's float pixels. A
// caller that needs only what is derived from them (velmora-chain, which
// works on the display values alone) hands LoadFits a DataUnitReader of its
// own, reads the rows with the same decoder and statistics, and keeps
// nothing of the float values: every value it derives is the one the
// record's own pixels give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/large_buffer.h"
#include "image/display_value_counts.h"
#include "image/fits_load_settings.h"

namespace velmora::platform {
class ProgressScope;
}

namespace velmora::image {

class FitsImage;

// The reader's "Read error ! " for the file at path, with why when known:
// among many files opened at once, the message names the one that failed.
std::string ReadErrorText(const std::string& path, const std::string& why = "");

// Decodes the data unit's values of one image into its scaled pixel values.
class PixelDecoder {
 public:
  // pixelCount decides whether a table of every 16-bit value pays off.
  PixelDecoder(int bitpix, double bscale, double bzero, std::size_t pixelCount);
  std::size_t BytesPerPixel() const { return bytes_; }
  // n values from in (big-endian) into out.
  void Decode(const unsigned char* in, float* out, int n) const;

 private:
  int bitpix_;
  double bscale_, bzero_;
  std::size_t bytes_;
  std::vector<float> table_;  // BITPIX 8, and 16 for frames larger than it
};

// FitsImage::ComputeLoadStatistics over rows of pixel values given one by
// one, in increasing order: the same sums in the same order, so the same
// levels to the last bit.
class LoadStatistics {
 public:
  LoadStatistics(int width, int height);
  // Row `row` of the pixel values (width values); rows outside the
  // statistics' border are passed over.
  void AddRow(int row, const float* values);
  // The image's levels as ComputeLoadStatistics sets them (minLevel,
  // maxLevel, pixelSum, displayOffset, rawMean, meanLevel, saturation,
  // maxClip), from its saturation.
  void Finish(FitsImage& image) const;

 private:
  int width_, height_, borderX_, borderY_;
  float lo_[4], hi_[4];
  double pixelSum_ = 0;
  long long count_ = 0;
};

// The data unit of an accepted header read into a record: what LoadFits
// does once the header and its derived values are in. The record's own
// reading (its float pixels) is used when LoadFits is given none.
class DataUnitReader {
 public:
  virtual ~DataUnitReader() = default;
  // The data unit starts at dataOffset of file and holds at least
  // width x height values (LoadFits has checked the file's size). Steps
  // the progress once per row. False after a message.
  virtual bool Read(FitsImage& image, std::FILE* file, std::uint64_t dataOffset,
                    const std::string& path, platform::ProgressScope& progress,
                    const FitsLoadSettings& settings) = 0;
  // The display values of every pixel counted while reading, for a record
  // that keeps neither its pixels nor its display values; nothing when the
  // record keeps either.
  virtual const std::vector<DisplayValueCounts::Entry>* CountedDisplayValues() const {
    return nullptr;
  }
};

// Reads the data unit of `image` row band by row band: each call of
// `visit(firstRow, rows, values)` gets the scaled pixel values of `rows`
// whole rows from `firstRow` on. False (after a message naming path) when
// the file ends early or cannot be read.
template <typename Visit>
bool ReadDataUnitRows(const FitsImage& image, std::FILE* file, std::uint64_t dataOffset,
                      const std::string& path, Visit visit);

// The band reading behind ReadDataUnitRows, for any visitor.
class DataUnitRows {
 public:
  DataUnitRows(const FitsImage& image, std::FILE* file, std::uint64_t dataOffset,
               const std::string& path);
  // The next band's values, or nullptr at the end or after a failed read
  // (Failed() tells which; the message was shown).
  const float* Next(int& firstRow, int& rows);
  bool Failed() const { return failed_; }

 private:
  std::FILE* file_;
  std::string path_;
  int width_, height_;
  PixelDecoder decoder_;
  int rowsPerBand_;
  int next_ = 0;
  bool failed_ = false;
  common::LargeBuffer<unsigned char> bytes_;
  common::LargeBuffer<float> values_;
};

template <typename Visit>
bool ReadDataUnitRows(const FitsImage& image, std::FILE* file, std::uint64_t dataOffset,
                      const std::string& path, Visit visit) {
  DataUnitRows rows(image, file, dataOffset, path);
  int first = 0, count = 0;
  while (const float* values = rows.Next(first, count)) visit(first, count, values);
  return !rows.Failed();
}

}  // namespace velmora::image
