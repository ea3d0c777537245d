// Pixel accessors, local background and box means, and the cleaning of the
// display buffer before star finding (background clearing, erosion, zero
// filling, bright, dark and dead pixel repair), plus the hot-pixel removal
// on the float pixels.
//
// Every walk stays inside the image whatever the selection box holds: the
// box is clamped to the image first, and neighbourhood walks keep one pixel
// away from the edges they read across.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "common/row_bands.h"
#include "image/fits_image.h"
#include "image/float_sort.h"
#include "image/mask_row_filters.h"
#include "platform/message_service.h"
#include "platform/progress.h"

namespace velmora::image {
namespace {

constexpr const char* kNoImage = "No image !";

bool CheckImage(const FitsImage& image) {
  if (image.HasBuffers()) return true;
  platform::ShowMessage(kNoImage);
  return false;
}

// The same for an operation on the display and backup buffers, which are
// made for it when the display values still follow the pixels.
bool CheckDisplayImage(FitsImage& image) {
  if (!CheckImage(image)) return false;
  image.MakeDisplayBuffers();
  return true;
}

// Rows top .. bottom - 1 and columns left .. right - 1 of the image.
struct Area {
  int top = 0, bottom = 0, left = 0, right = 0;
  int Rows() const { return std::max(bottom - top, 0); }
};

// The selection box clamped to the image, or the whole image when there is
// no selection (the four bounds add up to 0). Row bounds count in buffer
// order: selectionTop is the lower row index.
Area SelectionArea(const FitsImage& image) {
  if (image.selectionLeft + image.selectionRight + image.selectionTop + image.selectionBottom ==
      0) {
    return {0, image.height, 0, image.width};
  }
  Area a;
  a.top = std::clamp(image.selectionTop, 0, image.height);
  a.bottom = std::clamp(image.selectionBottom, 0, image.height);
  a.left = std::clamp(image.selectionLeft, 0, image.width);
  a.right = std::clamp(image.selectionRight, 0, image.width);
  return a;
}

// The eight neighbours of index i (width w) in a fixed order:
// UL, U, UR, L, R, DL, D, DR. U is the previous buffer row.
template <typename T>
std::array<float, 8> Neighbours(const T* buffer, int i, int w) {
  return {static_cast<float>(buffer[i - w - 1]), static_cast<float>(buffer[i - w]),
          static_cast<float>(buffer[i - w + 1]), static_cast<float>(buffer[i - 1]),
          static_cast<float>(buffer[i + 1]),     static_cast<float>(buffer[i + w - 1]),
          static_cast<float>(buffer[i + w]),     static_cast<float>(buffer[i + w + 1])};
}

std::array<float, 8> SortedNeighbours(std::array<float, 8> values) {
  QuickSortFloats(values.data(), 0, 7);
  return values;
}

// Bright, dark and dead pixel repair over the interior rows firstRow ..
// lastRow and columns firstColumn .. lastColumn (both inclusive, at least
// one pixel from every edge): reads the backup buffer, writes the display
// buffer, then saves the display into the backup.
void RepairPixels(FitsImage& image, int firstRow, int lastRow, int firstColumn, int lastColumn,
                  float high, float low, const char* caption, int range) {
  firstRow = std::max(firstRow, 1);
  firstColumn = std::max(firstColumn, 1);
  lastRow = std::min(lastRow, image.height - 2);
  lastColumn = std::min(lastColumn, image.width - 2);
  platform::ProgressScope progress(caption, range);
  const RepairArea area{image.width, firstColumn, lastColumn, high, low};
  const size_t w = static_cast<size_t>(image.width);
  if (firstColumn > lastColumn) {
    // nothing to repair
  } else {
    common::ForEachRowBand(firstRow, lastRow + 1, [&](int bandFirst, int bandEnd) {
      RepairRoom room(image.width);
      for (int y = bandFirst; y < bandEnd; ++y) {
        const uint16_t* row = image.backupBuffer.data() + y * w;
        RepairRow(area, room, row - w, row, row + w, image.displayBuffer.data() + y * w);
      }
    });
  }
  for (int y = firstRow; y <= lastRow; ++y) progress.Step();
  image.SaveDisplayToBackup();
}

// The selection variants: the selection when it spans at least one row and
// column, else the image less `margin` on every side (and the selection is
// cleared). Everything outside the area is set to 0 in the display buffer.
void RepairInSelectionOrMargin(FitsImage& image, int margin) {
  Area a = SelectionArea(image);
  const bool hasSelection =
      image.selectionLeft + image.selectionRight + image.selectionTop + image.selectionBottom !=
          0 &&
      a.right - a.left >= 1 && a.bottom - a.top >= 1;
  if (!hasSelection) {
    margin = std::max(margin, 0);
    a.top = std::min(margin, image.height);
    a.left = std::min(margin, image.width);
    a.bottom = std::max(image.height - margin, a.top);
    a.right = std::max(image.width - margin, a.left);
    image.selectionLeft = image.selectionBottom = image.selectionRight = image.selectionTop = 0;
  }
  image.ClearBorders(image.height - a.bottom, a.top, a.left, image.width - a.right);
  RepairPixels(image, a.top + 1, a.bottom - 2, a.left + 1, a.right - 2, 1.05f, 0.95f, "Clear pixel",
               a.Rows() + 1);
}

// Start and end (exclusive) of one side of the local background box: it
// starts c - 1 before the centre, is pushed back inside when start + 2c
// reaches the extent, and is cut to the image when the image is smaller.
std::pair<int, int> BoxSpan(int centre, int c, int extent, int length) {
  int start = std::max(0, centre - c + 1);
  if (start + 2 * c >= extent) start = extent - 2 * c;
  start = std::max(start, 0);
  return {start, std::min(start + length, extent)};
}

// Display values that count as sky for a background level.
struct SkyRange {
  float low, high;
  explicit SkyRange(const FitsImage& image)
      : low(0.3f * image.backgroundLevel),
        high(std::min(image.maxLevel, 1.4f * image.backgroundLevel)) {}
  bool Contains(float v) const { return v >= low && v <= high; }
};

// The global background level for every pixel.
struct GlobalSky {
  float level;
  void BeginRow(int) {}
  float At(int) const { return level; }
  void Zeroed(int, int, float) {}
};

// EstimateLocalBackground with half-size 5 for every pixel of a walk, at a
// few operations a pixel: column sums over the box rows, made once a row,
// and a window sliding along the row. Pixels the walk sets to 0 are taken
// out of the sums at once, so every estimate sees the buffer exactly as the
// pixel-by-pixel estimate would (the sums are of integers, so exact).
class LocalSky {
 public:
  explicit LocalSky(const FitsImage& image)
      : image_(image), sky_(image), sum_(image.width), count_(image.width) {}

  void BeginRow(int y) {
    rows_ = BoxSpan(y, kHalf, image_.height, 2 * kHalf - 1);
    std::fill(sum_.begin(), sum_.end(), 0.0);
    std::fill(count_.begin(), count_.end(), 0);
    for (int row = rows_.first; row < rows_.second; ++row) {
      const uint16_t* line = image_.displayBuffer.data() + static_cast<size_t>(row) * image_.width;
      for (int x = 0; x < image_.width; ++x) {
        if (sky_.Contains(line[x])) {
          sum_[x] += line[x];
          ++count_[x];
        }
      }
    }
    windowBegin_ = windowEnd_ = 0;
    windowSum_ = 0;
    windowCount_ = 0;
  }

  float At(int x) {
    const auto [begin, end] = BoxSpan(x, kHalf, image_.width, 2 * kHalf);
    if (windowEnd_ <= begin) {
      windowBegin_ = windowEnd_ = begin;
      windowSum_ = 0;
      windowCount_ = 0;
    }
    for (; windowEnd_ < end; ++windowEnd_) {
      windowSum_ += sum_[windowEnd_];
      windowCount_ += count_[windowEnd_];
    }
    for (; windowBegin_ < begin; ++windowBegin_) {
      windowSum_ -= sum_[windowBegin_];
      windowCount_ -= count_[windowBegin_];
    }
    return windowCount_ > 0 ? static_cast<float>(windowSum_ / windowCount_)
                            : image_.backgroundLevel;
  }

  void Zeroed(int x, int y, float old) {
    if (y < rows_.first || y >= rows_.second) return;
    const double change = sky_.Contains(old) ? -old : 0.0;  // 0 adds nothing to a sum
    const int countChange = (sky_.Contains(0) ? 1 : 0) - (sky_.Contains(old) ? 1 : 0);
    sum_[x] += change;
    count_[x] += countChange;
    if (x >= windowBegin_ && x < windowEnd_) {
      windowSum_ += change;
      windowCount_ += countChange;
    }
  }

 private:
  static constexpr int kHalf = 5;
  const FitsImage& image_;
  SkyRange sky_;
  std::pair<int, int> rows_;
  std::vector<double> sum_;
  std::vector<int> count_;
  int windowBegin_ = 0, windowEnd_ = 0;
  double windowSum_ = 0;
  int windowCount_ = 0;
};

// Background clearing over the plain walk: rows top .. bottom - 2 and
// columns left .. right - 2 of the selection or the image, in place.
template <typename Sky>
void ZeroBelow(FitsImage& image, float threshold, Sky sky) {
  if (!CheckImage(image)) return;
  const Area a = SelectionArea(image);
  platform::ProgressScope progress("Clear Background", a.Rows());
  for (int y = a.top; y <= a.bottom - 2; ++y) {
    progress.Step();
    sky.BeginRow(y);
    for (int x = a.left; x <= a.right - 2; ++x) {
      const int i = y * image.width + x;
      const float b = sky.At(x);
      const float old = image.displayBuffer[i];
      if (old - (b + threshold) <= 0) {
        image.displayBuffer[i] = 0;
        sky.Zeroed(x, y, old);
      }
    }
  }
}

// The interior walk of the neighbourhood filters: rows top + 1 .. bottom - 2
// and columns left + 1 .. right - 2 of the selection or the image, calling
// filter(row, out, first, last) for each row with the first and last
// column of the walk: row in the display buffer (the rows above and below
// it a width away), out the same row of the backup buffer. The filters
// read one buffer and write the other, so the rows are independent: bands
// of them run on several threads.
template <typename Filter>
void FilterInteriorRows(FitsImage& image, Filter filter) {
  const Area a = SelectionArea(image);
  platform::ProgressScope progress("Erosion ", a.Rows() + 1);
  const int first = std::max(a.left + 1, 1);
  const int last = std::min(a.right - 2, image.width - 2);
  const int top = std::max(a.top + 1, 1), bottom = std::min(a.bottom - 2, image.height - 2);
  const size_t w = static_cast<size_t>(image.width);
  if (first > last) {
    // no interior
  } else {
    common::ForEachRowBand(top, bottom + 1, [&](int bandFirst, int bandEnd) {
      for (int y = bandFirst; y < bandEnd; ++y) {
        filter(image.displayBuffer.data() + y * w, image.backupBuffer.data() + y * w, first, last);
      }
    });
  }
  for (int y = top; y <= bottom; ++y) progress.Step();
}

}  // namespace

int FitsImage::DisplayValueAt(int column, int row) const {
  const long long i = static_cast<long long>(row) * width + column;
  if (allocated != 1 || i < 0 || i >= pixelCount) return 0;
  if (!DisplayBuffersMade()) {
    return ScaledDisplayValue(pixels[static_cast<size_t>(i)], displayOffset, displayScale);
  }
  return displayBuffer[static_cast<size_t>(i)];
}

float FitsImage::PixelValueAt(int column, int row) const {
  const long long i = static_cast<long long>(row) * width + column;
  if (allocated != 1 || i < 0 || i >= pixelCount) return 0;
  return pixels[static_cast<size_t>(i)];
}

bool FitsImage::SetDisplayValue(int column, int row, uint16_t value) {
  const long long i = static_cast<long long>(row) * width + column;
  if (allocated != 1 || i < 0 || i >= pixelCount) return false;
  MakeDisplayBuffers();
  displayBuffer[static_cast<size_t>(i)] = value;
  return true;
}

bool FitsImage::SetPixelValue(int column, int row, float value) {
  const long long i = static_cast<long long>(row) * width + column;
  if (allocated != 1 || i < 0 || i >= pixelCount) return false;
  pixels[static_cast<size_t>(i)] = value;
  return true;
}

double FitsImage::EstimateLocalBackground(int x, int y, int c) const {
  const float bg = backgroundLevel;
  if (c > 20 || c <= 0 || allocated != 1) return bg;
  // 2c columns by 2c - 1 rows, pushed inside the image near the right and
  // upper edges; an image smaller than the box is taken whole.
  const auto [x0, x1] = BoxSpan(x, c, width, 2 * c);
  const auto [y0, y1] = BoxSpan(y, c, height, 2 * c - 1);
  const SkyRange sky(*this);
  double sum = 0;
  int count = 0;
  std::vector<uint16_t> line(static_cast<size_t>(std::max(x1 - x0, 0)));
  for (int row = y0; row < y1; ++row) {
    ReadDisplayValues(1, static_cast<size_t>(row) * width + x0, line.size(), line.data());
    for (int column = x0; column < x1; ++column) {
      const float v = line[static_cast<size_t>(column - x0)];
      if (sky.Contains(v)) {
        sum += v;
        ++count;
      }
    }
  }
  return count > 0 ? static_cast<float>(sum / count) : bg;
}

double FitsImage::EstimateLocalBackgroundAt(int index) const {
  if (width <= 0) return backgroundLevel;
  return EstimateLocalBackground(index % width, index / width, 5);
}

double FitsImage::LocalBoxMean(int x, int y, int c) const {
  if (allocated != 1 || c <= 0) return 0;
  c = std::min(c, width + height);  // a larger box holds no more of the image
  const float floor = 0.25f * secondaryLevel;
  const int x0 = std::max(x - c, 0), x1 = std::min(x + c, width);
  const int y0 = std::max(y - c, 0), y1 = std::min(y + c, height);
  double sum = 0;
  int count = 0;
  for (int row = y0; row < y1; ++row) {
    for (int column = x0; column < x1; ++column) {
      const float v = pixels[static_cast<size_t>(row) * width + column];
      if (v > floor) {
        sum += v;
        ++count;
      }
    }
  }
  return count > 0 ? sum / count : 0;
}

void FitsImage::ZeroBelowLocalBackground(float threshold) {
  MakeDisplayBuffers();
  ZeroBelow(*this, threshold, LocalSky(*this));
}

void FitsImage::ZeroBelowBackgroundLevel(float threshold) {
  MakeDisplayBuffers();
  ZeroBelow(*this, threshold, GlobalSky{backgroundLevel});
}

// The plain walk of ZeroBelow with a level for every pixel; each row reads
// and writes its own values alone, so bands of rows run on several threads.
void FitsImage::ZeroBelowLevels(const LevelGrid& levels) {
  MakeDisplayBuffers();
  if (!CheckImage(*this)) return;
  const Area a = SelectionArea(*this);
  platform::ProgressScope progress("Clear Background", a.Rows());
  const int left = a.left, end = std::max(a.right - 1, a.left);
  common::ForEachRowBand(a.top, std::max(a.bottom - 1, a.top), [&](int first, int last) {
    std::vector<float> cut(static_cast<size_t>(end - left));
    for (int y = first; y < last; ++y) {
      levels.FillRow(y, left, end, cut.data());
      ZeroRowBelow(displayBuffer.data() + static_cast<size_t>(y) * width + left, cut.data(),
                   end - left);
    }
  });
  for (int y = a.top; y < a.bottom; ++y) progress.Step();
}

void FitsImage::ErodeDisplay() {
  if (!CheckDisplayImage(*this)) return;
  const int w = width;
  FilterInteriorRows(*this, [w](const uint16_t* mid, uint16_t* out, int first, int last) {
    ErodeRow(mid - w, mid, mid + w, out, first, last);
  });
  RestoreDisplayFromBackup();
}

void FitsImage::FillZeroPixels() {
  if (!CheckDisplayImage(*this)) return;
  const int w = width;
  FilterInteriorRows(*this, [w](const uint16_t* mid, uint16_t* out, int first, int last) {
    FillZeroRow(mid - w, mid, mid + w, out, first, last);
  });
}

void FitsImage::RemoveBrightPixels(int columnMargin, int rowMargin) {
  if (!CheckDisplayImage(*this)) return;
  const int cm = std::clamp(columnMargin, 0, width), rm = std::clamp(rowMargin, 0, height);
  ClearBorders(rm, rm, cm, cm);
  RepairPixels(*this, rm + 1, height - rm - 2, cm + 1, width - cm - 2, 1.5f, 0.5f, "Clear pixels",
               height);
}

void FitsImage::RemoveBrightPixelsInSelection(int margin) {
  if (!CheckDisplayImage(*this)) return;
  RepairInSelectionOrMargin(*this, margin);
}

void FitsImage::RemoveBrightPixelsFixedMargin() {
  if (!CheckDisplayImage(*this)) return;
  RepairInSelectionOrMargin(*this, 4);
}

void FitsImage::RemoveHotPixels(int columnMargin, int rowMargin) {
  if (!CheckImage(*this)) return;
  const int cm = std::max(columnMargin, 0), rm = std::max(rowMargin, 0);
  {
    platform::ProgressScope progress("Clear pixels", height);
    float* p = pixels.data();
    for (int y = rm + 1; y <= height - rm - 2; ++y) {
      progress.Step();
      for (int x = cm + 1; x <= width - cm - 2; ++x) {
        const int i = y * width + x;
        const auto s = SortedNeighbours(Neighbours(p, i, width));
        const double e = 0.25 * (static_cast<double>(s[2]) + s[3] + s[4] + s[5]);
        // Measured from the neighbours' level and scaled by its size, so a
        // sky below 0 (over-subtracted dark) is tested the same way as one
        // above: 6 % above it is hot, half of it below is cold.
        const double c = p[i];
        const double spread = std::fabs(e);
        if (c > e + 0.06 * spread || c < e - 0.5 * spread) p[i] = static_cast<float>(e);
      }
    }
  }
  RefreshDisplay();
}

}  // namespace velmora::image
