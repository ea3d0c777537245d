#include "app/headless/display_values_reader.h"

#include <algorithm>

#include "common/large_buffer.h"
#include "common/row_bands.h"
#include "image/display_bitmap.h"
#include "platform/progress.h"

namespace velmora::chain {

bool DisplayValuesReader::Read(image::FitsImage& image, std::FILE* file, std::uint64_t dataOffset,
                               const std::string& path, platform::ProgressScope& progress,
                               const image::FitsLoadSettings& settings) {
  // What the record's own reading sets before its statistics.
  if (image.bitpix == 8) image.saturation = 255;
  image::LoadStatistics statistics(image.width, image.height);
  const bool counted = image::ReadDataUnitRows(
      image, file, dataOffset, path, [&](int first, int rows, const float* values) {
        for (int r = 0; r < rows; ++r) {
          statistics.AddRow(first + r, values + static_cast<std::size_t>(r) * image.width);
        }
      });
  if (!counted) return false;
  statistics.Finish(image);
  // FinishLoadLevels leaves the offset and scale the display values are
  // made with.
  image.FinishLoadLevels(settings);
  const float offset = image.displayOffset, scale = image.displayScale;
  const std::size_t n = static_cast<std::size_t>(std::max(image.pixelCount, 0));
  common::ResizeLargeBuffer(image.displayBuffer, n + 1);
  image.displayBuffer[n] = 0;
  uint16_t* display = image.displayBuffer.data();
  const bool scaled = image::ReadDataUnitRows(
      image, file, dataOffset, path, [&](int first, int rows, const float* values) {
        const std::size_t at = static_cast<std::size_t>(first) * image.width;
        const std::size_t count = static_cast<std::size_t>(rows) * image.width;
        common::ForEachRowBand(0, rows, [&](int from, int to) {
          const std::size_t begin = static_cast<std::size_t>(from) * image.width;
          const std::size_t end = std::min(count, static_cast<std::size_t>(to) * image.width);
          for (std::size_t i = begin; i < end; ++i) {
            display[at + i] = image::ScaledDisplayValue(values[i], offset, scale);
          }
        });
        for (int r = 0; r < rows; ++r) progress.Step();
      });
  if (!scaled) return false;
  // The record's buffers are its display values; it has no float pixels.
  image.allocated = 1;
  image.newImage = 1;
  return true;
}

bool OpenDisplayValues(image::FitsImage& image, const std::string& path,
                       image::FitsLoadSettings& settings) {
  DisplayValuesReader reader;
  return image::OpenImageWithoutPicture(image, path, settings, 0, &reader);
}

}  // namespace velmora::chain
