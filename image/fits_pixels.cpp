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
#include "image/fits_data_unit.h"
#include "image/fits_image.h"
#include "image/fits_reader_detail.h"
#include "image/fits_wcs.h"
#include "image/mpc_text.h"
#include "platform/message_service.h"
#include "platform/progress.h"
#include "platform/stop_request.h"
#include "platform/win_file.h"

namespace velmora::image {

using platform::ShowMessage;

// The pixels of the data unit at dataOffset, decoded by BITPIX.
bool FitsImage::ReadPixels(std::FILE* file, std::uint64_t dataOffset, const std::string& path,
                           platform::ProgressScope& progress) {
  if (bitpix == 8) saturation = 255;
  if (fseeko(file, static_cast<off_t>(dataOffset), SEEK_SET) != 0) {
    ShowMessage(ReadErrorText(path));
    return false;
  }
  const PixelDecoder decoder(bitpix, bscale, bzero,
                             static_cast<std::size_t>(std::max(pixelCount, 0)));
  const std::size_t rowBytes = static_cast<std::size_t>(width) * decoder.BytesPerPixel();
  // Several rows per read keep the calls few; the progress still steps once per row.
  // No more rows than the image has: the chunk is zero-filled when made.
  const int rowsPerChunk = static_cast<int>(std::clamp<std::size_t>(
      (1u << 22) / rowBytes, 1, static_cast<std::size_t>(std::max(height, 1))));
  std::vector<unsigned char> chunk(rowBytes * static_cast<std::size_t>(rowsPerChunk));
  for (int row = 0; row < height; row += rowsPerChunk) {
    // A stopped read leaves no image; the one who stopped it needs no message.
    if (platform::StopRequested()) return false;
    const int rows = std::min(rowsPerChunk, height - row);
    const std::size_t want = rowBytes * static_cast<std::size_t>(rows);
    if (std::fread(chunk.data(), 1, want, file) != want) {
      ShowMessage(path + "\n\n FILE IS TRUNCATED: image data incomplete ");
      return false;
    }
    float* out = pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
    decoder.Decode(chunk.data(), out, rows * width);
    for (int r = 0; r < rows; ++r) progress.Step();
  }
  return true;
}

// Levels of the loaded pixels and the display buffer made from them.
void FitsImage::FinishLoadDisplay(const FitsLoadSettings& settings) {
  ComputeLoadStatistics();
  FinishLoadLevels(settings);
  // The display values are the scaled pixels from here on: the display and
  // backup buffers are made when something works on them.
  RefreshDisplay();
}

void FitsImage::FinishLoadLevels(const FitsLoadSettings& settings) {
  if (minLevel == maxLevel) minLevel -= 1;
  if (maxLevel > 65535) maxLevel = 3 * rawMean;
  // Levels that do not span a range (a flat image, or a mean below the
  // minimum) get a range of one unit, so the scale stays finite.
  if (!(maxLevel > minLevel)) maxLevel = minLevel + 1;
  displayScale = 65535.0f / (maxLevel - minLevel);
  maxLevel = 65535;
  minLevel = 0;
  saturation = 65535;
  meanLevel = (rawMean - displayOffset) * displayScale;
  observatoryCode = settings.observatoryCode;
}

void FitsImage::ComputeLoadStatistics() {
  LoadStatistics statistics(width, height);
  if (pixels.size() >= static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0)) {
    for (int row = 0; row < height; ++row) {
      statistics.AddRow(row, pixels.data() + static_cast<std::size_t>(row) * width);
    }
  }
  statistics.Finish(*this);
}

}  // namespace velmora::image
