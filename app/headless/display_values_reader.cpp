#include "app/headless/display_values_reader.h"

#include <unistd.h>

#include <algorithm>

#include "image/display_bitmap.h"
#include "platform/message_service.h"
#include "platform/progress.h"
#include "stars/sky_noise.h"

namespace velmora::chain {
namespace {

// The frame's display values, streamed from its file: the data unit read
// anew, band by band, and scaled as the record scales its pixels.
stars::DisplayRowStream DisplayRows(std::shared_ptr<std::FILE> file, std::uint64_t dataOffset,
                                    std::string path, const image::FitsImage& image) {
  return [file = std::move(file), dataOffset, path = std::move(path),
          &image](const stars::DisplayRowVisit& visit) {
    const float offset = image.displayOffset, scale = image.displayScale;
    std::vector<uint16_t> display;
    return image::ReadDataUnitRows(
        image, file.get(), dataOffset, path, [&](int first, int rows, const float* values) {
          display.resize(static_cast<std::size_t>(rows) * image.width);
          image::ScalePixels(values, display.size(), offset, scale, display.data());
          visit(first, rows, display.data());
        });
  };
}

}  // namespace

bool DisplayValuesReader::Read(image::FitsImage& image, std::FILE* file, std::uint64_t dataOffset,
                               const std::string& path, platform::ProgressScope& progress,
                               const image::FitsLoadSettings& settings) {
  // What the record's own reading sets before its statistics.
  if (image.bitpix == 8) image.saturation = 255;
  const std::size_t n = static_cast<std::size_t>(std::max(image.pixelCount, 0));
  // The values that tell the sky of the display values, kept as read until
  // the statistics give their display values.
  const std::size_t stride = stars::SkyNoiseStride(n);
  std::vector<float> skyValues;
  skyValues.reserve(n / stride + 1);
  image::LoadStatistics statistics(image.width, image.height);
  const bool counted = image::ReadDataUnitRows(
      image, file, dataOffset, path, [&](int first, int rows, const float* values) {
        for (int r = 0; r < rows; ++r) {
          statistics.AddRow(first + r, values + static_cast<std::size_t>(r) * image.width);
        }
        const std::size_t begin = static_cast<std::size_t>(first) * image.width;
        const std::size_t end = begin + static_cast<std::size_t>(rows) * image.width;
        for (std::size_t i = (begin + stride - 1) / stride * stride; i < end; i += stride) {
          skyValues.push_back(values[i - begin]);
        }
      });
  if (!counted) return false;
  statistics.Finish(image);
  // FinishLoadLevels leaves the offset and scale the display values are
  // made with.
  image.FinishLoadLevels(settings);
  image::DisplayValueCounts skyCounts(n / stride);
  {
    constexpr std::size_t kBlock = 4096;
    uint16_t block[kBlock];
    for (std::size_t at = 0; at < skyValues.size(); at += kBlock) {
      const std::size_t m = std::min(kBlock, skyValues.size() - at);
      image::ScalePixels(skyValues.data() + at, m, image.displayOffset, image.displayScale, block);
      skyCounts.Add(block, m);
    }
  }
  std::vector<float>().swap(skyValues);
  detection_ = stars::StreamedDetection();
  detection_.width = image.width;
  detection_.height = image.height;
  detection_.rawSky = stars::MeasureSkyNoise(skyCounts);

  // The search reads the file again: a handle of its own on the same file.
  const int kept = ::dup(::fileno(file));
  std::FILE* again = kept >= 0 ? ::fdopen(kept, "rb") : nullptr;
  if (again == nullptr) {
    if (kept >= 0) ::close(kept);
    platform::ShowMessage(image::ReadErrorText(path));
    return false;
  }
  detection_.rows =
      DisplayRows(std::shared_ptr<std::FILE>(again, std::fclose), dataOffset, path, image);
  // The display values, counted for the display statistics on their way
  // to the detection picture's sky map.
  image::DisplayValueCounts counts(n);
  const stars::DisplayRowStream frameRows = detection_.rows;
  detection_.rows = [&](const stars::DisplayRowVisit& visit) {
    return frameRows([&](int first, int rows, const uint16_t* values) {
      counts.Add(values, static_cast<std::size_t>(rows) * image.width);
      for (int r = 0; r < rows; ++r) progress.Step();
      visit(first, rows, values);
    });
  };
  const bool measured = stars::MeasureDetectionSky(detection_);
  detection_.rows = frameRows;
  if (!measured) return false;
  counted_ = counts.Occurring();
  // The record holds its levels alone: no float pixels, no display values.
  image.allocated = 1;
  image.newImage = 1;
  return true;
}

bool OpenDisplayValues(image::FitsImage& image, const std::string& path,
                       image::FitsLoadSettings& settings, stars::StreamedDetection& detection) {
  DisplayValuesReader reader;
  if (!image::OpenImageWithoutPicture(image, path, settings, 0, &reader)) return false;
  detection = reader.Detection();
  return true;
}

}  // namespace velmora::chain
