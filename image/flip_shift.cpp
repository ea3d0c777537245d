// Geometric operations on the float pixels: vertical flip, horizontal
// mirror, rotation by 180 degrees (each carrying the marked objects and the
// marker with the pixels) and the sub-pixel translation used to bring images
// onto a reference.
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "image/fits_image.h"
#include "image/fits_wcs.h"
#include "platform/progress.h"

namespace velmora::image {
namespace {

// Marked positions count a pixel's centre at index + 0.5 (pixel i spans
// i to i + 1), so the centre of pixel i, which goes to index size - 1 - i,
// goes to size - position.
double Reflect(double position, int size) { return size - position; }

// The angle of a box seen in a mirror; an angle of 0 stays 0, not -0,
// which the object list file would show as "-0.0".
double MirroredAngle(double angle) { return 0.0 - angle; }

int MarkedRows(const FitsImage& image) {
  return std::clamp(image.markedCount, 0, kMaxMarkedObjects);
}

// The source offsets of the n sub-samples of one axis, with how many
// sub-samples share each: sample k reads offset truncate(c * (k / n + a)).
// A whole-pixel shift gives one offset, a fractional one two.
std::map<long long, int> SubSampleOffsets(double shift, int n) {
  const double direction = shift >= 0 ? -1 : 1;
  // Any shift beyond the image reads only the fill value; a bound keeps the
  // offsets representable (and a NaN shift counts as beyond the image).
  double amount = std::fabs(shift);
  if (!(amount < 1e9)) amount = 1e9;
  std::map<long long, int> offsets;
  for (int k = 0; k < n; ++k) {
    ++offsets[static_cast<long long>(
        std::trunc(direction * (static_cast<double>(k) / n + amount)))];
  }
  return offsets;
}

}  // namespace

// The object list file is not rewritten here: it belongs with the FITS file
// on disk, which still holds the unflipped image until the image is saved.
void FitsImage::FlipVertical() {
  if (allocated != 1) return;
  rowsReversed ^= 1;
  for (int i = 0, j = height - 1; i < j; ++i, --j) {
    std::swap_ranges(pixels.begin() + static_cast<size_t>(i) * width,
                     pixels.begin() + static_cast<size_t>(i + 1) * width,
                     pixels.begin() + static_cast<size_t>(j) * width);
  }
  RefreshDisplay();
  for (int i = 0; i < MarkedRows(*this); ++i) {
    markedY[i] = Reflect(markedY[i], height);
    markedAngle[i] = MirroredAngle(markedAngle[i]);
  }
  markerY = Reflect(markerY, height);
  FollowPixelGridChange(RowsReversed(height));
}

void FitsImage::MirrorHorizontal() {
  if (allocated != 1) return;
  columnsReversed ^= 1;
  for (int y = 0; y < height; ++y) {
    const auto row = pixels.begin() + static_cast<size_t>(y) * width;
    std::reverse(row, row + width);
  }
  RefreshDisplay();
  for (int i = 0; i < MarkedRows(*this); ++i) {
    markedX[i] = Reflect(markedX[i], width);
    markedAngle[i] = MirroredAngle(markedAngle[i]);
  }
  markerX = Reflect(markerX, width);
  FollowPixelGridChange(ColumnsReversed(width));
}

void FitsImage::Rotate180() {
  if (allocated != 1) return;
  rowsReversed ^= 1;
  columnsReversed ^= 1;
  std::reverse(pixels.begin(), pixels.begin() + pixelCount);
  RefreshDisplay();
  for (int i = 0; i < MarkedRows(*this); ++i) {
    markedX[i] = Reflect(markedX[i], width);
    markedY[i] = Reflect(markedY[i], height);
  }
  markerX = Reflect(markerX, width);
  markerY = Reflect(markerY, height);
  FollowPixelGridChange(TurnedBy180(width, height));
}

void FitsImage::MarkedObjectInFile(int i, double& x, double& y, double& angle) const {
  x = columnsReversed ? Reflect(markedX[i], width) : markedX[i];
  y = rowsReversed ? Reflect(markedY[i], height) : markedY[i];
  angle = (rowsReversed ^ columnsReversed) ? MirroredAngle(markedAngle[i]) : markedAngle[i];
}

void FitsImage::ShiftImageSubpixel(double dx, double dy, int subSamples) {
  if (allocated != 1) return;
  const int n = std::max(subSamples, 1);
  // Samples from outside the image read the sky level, in pixel units.
  const double fill = displayScale != 0
                          ? backgroundLevel / static_cast<double>(displayScale) + displayOffset
                          : displayOffset;
  const auto rowOffsets = SubSampleOffsets(dy, n);
  const auto columnOffsets = SubSampleOffsets(dx, n);
  const double samples = static_cast<double>(n) * n;
  common::LargeBuffer<float> result(pixels.size(), 0.0f);
  {
    platform::ProgressScope progress("Shift image..", height);
    for (int i = 0; i < height; ++i) {
      progress.Step();
      for (int j = 0; j < width; ++j) {
        double sum = 0;
        for (const auto& [rowOffset, rowCount] : rowOffsets) {
          const long long row = i + rowOffset;
          for (const auto& [columnOffset, columnCount] : columnOffsets) {
            const long long column = j + columnOffset;
            const bool inside = row >= 0 && row < height && column >= 0 && column < width;
            const double value = inside ? pixels[static_cast<size_t>(row * width + column)] : fill;
            sum += value * rowCount * columnCount;
          }
        }
        result[static_cast<size_t>(i) * width + j] = static_cast<float>(sum / samples);
      }
    }
  }
  pixels.swap(result);
  // The picture moved by the mean of the sample offsets (a whole or a
  // fractional pixel, as the sampling reaches it).
  auto moved = [&](const std::map<long long, int>& offsets) {
    double sum = 0;
    for (const auto& [offset, count] : offsets) sum += static_cast<double>(offset) * count;
    return -sum / n;
  };
  FollowPixelGridChange(Shifted(moved(columnOffsets), moved(rowOffsets)));
  RefreshDisplay();
  ComputeHistogramStats();
}

}  // namespace velmora::image
