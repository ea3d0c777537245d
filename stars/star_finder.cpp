#include "stars/star_finder.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/message_service.h"
#include "platform/progress.h"
#include "platform/stop_request.h"
#include "stars/angles.h"

namespace velmora::stars {
namespace {

constexpr int kLongestWalk = 50;
// A blob at least this many times longer than wide is a star trail.
constexpr double kTrailElongation = 3;
// The longest star trail found, in pixels of its length less its width: a
// trail of 500 pixels of motion, as Spotwell measures them.
constexpr double kLongestTrail = 500;
// The most pixels a star trail taken whole may hold (500 pixels long and
// 100 wide, where the width walks end).
constexpr int kMaxTrailPixels = 60000;

// One pending pixel of the fill. The fill is written as a loop over an
// explicit stack so that its depth never depends on the blob; `stage` says
// which neighbour the pixel visits next, giving the order up, down, left,
// then the run to the right.
struct FillFrame {
  int column;
  int row;
  int stage;
};

// The mask of a search as the record keeps it: its backup buffer, whose
// pixels a fill clears as it takes them.
class BackupMask {
 public:
  explicit BackupMask(FitsImage& image)
      : values_(image.backupBuffer.data()), width_(static_cast<size_t>(image.width)) {}
  uint16_t At(size_t pixel) const { return values_[pixel]; }
  void Take(size_t pixel) { values_[pixel] = 0; }
  void GiveBack(size_t pixel, uint16_t value) { values_[pixel] = value; }
  // Calls visit(column) for each pixel of row y between columns first and
  // last that is not taken when its turn comes.
  template <typename Visit>
  void ForEachUntaken(int y, int first, int last, Visit visit) {
    const size_t rowStart = static_cast<size_t>(y) * width_;
    for (int c = first; c <= last; ++c) {
      if (At(rowStart + c) != 0) visit(c);
    }
  }

 private:
  uint16_t* values_;
  size_t width_;
};

// Every pixel a fill takes is stored, beyond the 5999 a blob may hold too:
// a star trail taken whole (TakeWholeTrail) is measured on all of them.
void StoreBlobPixel(FitsImage& image, int column, int row, uint16_t value) {
  const size_t n = static_cast<size_t>(image.blobPixelCount);
  if (n >= image.blobPixelX.size()) {
    const size_t size = std::max<size_t>(2 * n, kMaxBlobPixels);
    image.blobPixelX.resize(size);
    image.blobPixelY.resize(size);
    image.blobPixelValue.resize(size);
  }
  image.blobPixelX[n] = column;
  image.blobPixelY[n] = row;
  image.blobPixelValue[n] = static_cast<float>(value);
}

bool OutsideMargins(const FitsImage& image, int column, int row) {
  return column <= image.fillMarginX || row < image.fillMarginY ||
         column >= image.width - image.fillMarginX || row >= image.height - image.fillMarginY;
}

template <typename Mask>
void FillWithStack(FitsImage& image, Mask& maskPixels, int column, int row,
                   std::vector<FillFrame>& stack) {
  stack.clear();
  stack.push_back({column, row, 0});
  while (!stack.empty()) {
    FillFrame& frame = stack.back();
    const int c = frame.column;
    const int r = frame.row;
    switch (frame.stage) {
      case 0: {
        if (OutsideMargins(image, c, r)) {
          image.blobInside = 0;
          stack.pop_back();
          continue;
        }
        const size_t pixel = static_cast<size_t>(r) * image.width + c;
        const uint16_t mask = maskPixels.At(pixel);
        if (mask == 0) {
          stack.pop_back();
          continue;
        }
        StoreBlobPixel(image, c, r, mask);
        maskPixels.Take(pixel);
        ++image.blobPixelCount;
        if (image.blobPixelCount >= kBlobGrowthStop) {
          stack.pop_back();
          continue;
        }
        frame.stage = 1;
        stack.push_back({c, r - 1, 0});
        continue;
      }
      case 1:
        frame.stage = 2;
        stack.push_back({c, r + 1, 0});
        continue;
      case 2:
        frame.stage = 3;
        stack.push_back({c - 1, r, 0});
        continue;
      default:
        // The right neighbour continues in the same frame, as a loop would.
        frame.column = c + 1;
        frame.stage = 0;
        continue;
    }
  }
}

// How many times longer than wide the first n stored pixels lie: the
// square root of the ratio of the larger to the smaller second moment
// about their centre (a bar of length l and width w gives l / w).
double Elongation(const FitsImage& image, int n) {
  if (n < 2) return 1;
  double sx = 0, sy = 0;
  for (int k = 0; k < n; ++k) {
    sx += image.blobPixelX[k];
    sy += image.blobPixelY[k];
  }
  const double mx = sx / n, my = sy / n;
  double xx = 0, yy = 0, xy = 0;
  for (int k = 0; k < n; ++k) {
    const double dx = image.blobPixelX[k] - mx, dy = image.blobPixelY[k] - my;
    xx += dx * dx;
    yy += dy * dy;
    xy += dx * dy;
  }
  const double half = (xx + yy) / 2;
  const double root = std::sqrt(std::max(half * half - (xx * yy - xy * xy), 0.0));
  const double smaller = half - root;
  return smaller > 0 ? std::sqrt((half + root) / smaller) : INFINITY;
}

bool IsStarTrail(const FitsImage& image, int n) { return Elongation(image, n) >= kTrailElongation; }

// A fill stopped at its growth stop leaves the rest of its blob in the
// mask, where later fills find it as further blobs: a star trail of a
// frame tracked on a fast mover, which holds a few thousand pixels, would
// become a part off its centre and pieces. So the rest is taken too; a
// blob that is then a star trail (at most kMaxTrailPixels) is one blob of
// all its pixels, and any other is given back to the mask, leaving the
// part the fill took. True when the blob was taken whole as a trail.
template <typename Mask>
bool TakeWholeTrail(FitsImage& image, Mask& mask, std::vector<size_t>& added) {
  const int taken = image.blobPixelCount;
  const uint8_t inside = image.blobInside;
  added.clear();
  bool tooLarge = false;
  for (int k = 0; k < image.blobPixelCount && !tooLarge; ++k) {
    const int c = image.blobPixelX[k], r = image.blobPixelY[k];
    for (const auto& [column, row] : {std::pair{c, r - 1}, {c, r + 1}, {c - 1, r}, {c + 1, r}}) {
      if (OutsideMargins(image, column, row)) {
        image.blobInside = 0;
        continue;
      }
      const size_t pixel = static_cast<size_t>(row) * image.width + column;
      const uint16_t value = mask.At(pixel);
      if (value == 0) continue;
      if (image.blobPixelCount >= kMaxTrailPixels) {
        tooLarge = true;
        break;
      }
      StoreBlobPixel(image, column, row, value);
      mask.Take(pixel);
      added.push_back(pixel);
      ++image.blobPixelCount;
    }
  }
  if (!tooLarge && IsStarTrail(image, image.blobPixelCount)) return true;
  for (size_t k = 0; k < added.size(); ++k) {
    mask.GiveBack(added[k], static_cast<uint16_t>(image.blobPixelValue[taken + k]));
  }
  image.blobPixelCount = taken;
  image.blobInside = inside;
  return false;
}

// The level a walk stops at: the one the mask was cut at, there (at the
// nearest pixel of the image for a walk past a row's end). Twice the
// background (0 on the display scale is the frame's faintest pixel, not
// the sky) would stand above the whole of a faint star.
float WalkLevel(const FitsImage& image, int column, int row) {
  if (!image.starMaskLevels.Empty()) {
    return image.starMaskLevels.At(std::clamp(column, 0, image.width - 1),
                                   std::clamp(row, 0, image.height - 1));
  }
  return image.starMaskLevel > 0 ? image.starMaskLevel : 2.0f * image.backgroundLevel;
}

// Steps taken from the centre until the display value (values(column,
// row)) is no longer above the walk level, or 51 when the first 50 all are.
template <typename Values>
int WalkSteps(const FitsImage& image, const Values& values, double cx, double cy, double stepX,
              double stepY) {
  int s = 1;
  for (; s <= kLongestWalk; ++s) {
    const int column = static_cast<int>(std::trunc(cx + s * stepX));
    const int row = static_cast<int>(std::trunc(cy + s * stepY));
    // A walk that leaves the buffer stops there, whatever the level.
    const long long index = static_cast<long long>(row) * image.width + column;
    if (index < 0 || index >= image.pixelCount) break;
    if (!(static_cast<float>(values(column, row)) > WalkLevel(image, column, row))) break;
  }
  return s;
}

}  // namespace

int DisplayValueAt(const FitsImage& image, int column, int row) {
  const long long index = static_cast<long long>(row) * image.width + column;
  if (index < 0 || index >= image.pixelCount) return 0;
  if (static_cast<size_t>(index) >= image.displayBuffer.size()) return 0;
  return image.displayBuffer[static_cast<size_t>(index)];
}

void FloodFillBlob(FitsImage& image, int column, int row) {
  std::vector<FillFrame> stack;
  BackupMask mask(image);
  FillWithStack(image, mask, column, row, stack);
}

namespace {

// The scan of ScanBlobs over one kind of mask.
template <typename Mask, typename Take>
void ScanBlobsOf(FitsImage& image, Mask& mask, int marginX, int marginY, Take& take) {
  const int lastRow = image.height - marginY - 2;
  platform::ProgressScope progress("Finding stars", std::max(lastRow - marginY, 1));
  std::vector<FillFrame> stack;
  stack.reserve(1024);
  std::vector<size_t> added;
  for (int r = marginY + 1; r <= lastRow; ++r) {
    // A stopped search leaves its caller a part of the stars, which it drops.
    if (platform::StopRequested()) break;
    // A pixel taken by an earlier fill of the row is passed over.
    const auto fill = [&](int c) {
      image.blobPixelCount = 0;
      image.blobInside = 1;
      FillWithStack(image, mask, c, r, stack);
      const bool wholeTrail =
          image.blobPixelCount >= kBlobGrowthStop && TakeWholeTrail(image, mask, added);
      const int n = image.blobPixelCount;
      if (n >= kMinBlobPixels && (n <= kMaxBlobPixels || wholeTrail) && image.blobInside == 1)
        take(n);
    };
    mask.ForEachUntaken(r, marginX + 1, image.width - marginX - 2, fill);
    progress.Step();
  }
}

// The scan of a search: every blob within the margins is filled (and so
// taken from the mask); take(n) is called for each of 6 to 5999 pixels
// that stays inside the margins. False without buffers ("No image !").
template <typename Mask, typename Take>
bool ScanBlobs(FitsImage& image, Mask& mask, int marginX, int marginY, Take take) {
  if (!image.HasBuffers()) {
    platform::ShowMessage("No image !");
    return false;
  }
  // A negative margin would let the scan and the fill leave the buffer.
  marginX = std::max(marginX, 0);
  marginY = std::max(marginY, 0);
  image.fillMarginX = marginX;
  image.fillMarginY = marginY;
  ScanBlobsOf(image, mask, marginX, marginY, take);
  return true;
}

// The display values the width and length walks read.
struct DisplayValues {
  const FitsImage& image;
  int operator()(int column, int row) const { return DisplayValueAt(image, column, row); }
};

// The values of a sparse mask, as DisplayValueAt reads a buffer.
struct SparseValues {
  const FitsImage& image;
  const SparseStarMask& mask;
  int operator()(int column, int row) const {
    const long long index = static_cast<long long>(row) * image.width + column;
    if (index < 0 || index >= image.pixelCount) return 0;
    return mask.ValueAt(static_cast<size_t>(index));
  }
};

template <typename Values>
bool MeasureBlobShapeOn(FitsImage& image, int pixelCount, const Values& values);

// FindStarCandidates over one mask, its walks reading `values`.
template <typename Mask, typename Values>
void CollectCandidates(FitsImage& image, Mask& mask, const Values& values, int marginX, int marginY,
                       StarCandidates& candidates) {
  candidates = StarCandidates();
  image.starCount = 0;
  image.starCountBeforeFilter = 0;
  ScanBlobs(image, mask, marginX, marginY, [&](int n) {
    // Measured in the list's first entry, which the selection rewrites.
    if (!MeasureBlobShapeOn(image, n, values)) return;
    candidates.x.push_back(image.starX[0]);
    candidates.y.push_back(image.starY[0]);
    candidates.flux.push_back(image.starFlux[0]);
    candidates.length.push_back(image.starLength[0]);
    candidates.width.push_back(image.starWidth[0]);
    candidates.angle.push_back(image.starAngle[0]);
  });
}

}  // namespace

void FindStars(FitsImage& image, int marginX, int marginY, double minLength) {
  image.starCount = 0;
  image.starCountBeforeFilter = 0;
  BackupMask mask(image);
  ScanBlobs(image, mask, marginX, marginY, [&](int n) {
    if (image.starCount < kMaxFoundStars && MeasureBlobShape(image, n) &&
        image.starLength[image.starCount] >= minLength) {
      ++image.starCount;
    }
  });
  image.starCountBeforeFilter = image.starCount;
}

void FindStarCandidates(FitsImage& image, int marginX, int marginY, StarCandidates& candidates) {
  BackupMask mask(image);
  CollectCandidates(image, mask, DisplayValues{image}, marginX, marginY, candidates);
}

void FindStarCandidates(FitsImage& image, SparseStarMask& mask, int marginX, int marginY,
                        StarCandidates& candidates) {
  CollectCandidates(image, mask, SparseValues{image, mask}, marginX, marginY, candidates);
}

void SelectStars(FitsImage& image, const StarCandidates& candidates, double minLength) {
  int count = 0;
  for (size_t k = 0; k < candidates.x.size() && count < kMaxFoundStars; ++k) {
    if (!(candidates.length[k] >= minLength)) continue;
    image.starX[count] = candidates.x[k];
    image.starY[count] = candidates.y[k];
    image.starFlux[count] = candidates.flux[k];
    image.starLength[count] = candidates.length[k];
    image.starWidth[count] = candidates.width[k];
    image.starAngle[count] = candidates.angle[k];
    ++count;
  }
  image.starCount = count;
  image.starCountBeforeFilter = count;
}

double FitLine(FitsImage& image, const int* first, const int* second, int n) {
  double sp = 0, sq = 0, spp = 0, sqq = 0, spq = 0;
  for (int k = 0; k < n; ++k) {
    const double p = first[k];
    const double q = second[k];
    sp += p;
    sq += q;
    spp += p * p;
    sqq += q * q;
    spq += p * q;
  }
  const double d = n * spp - sp * sp;
  double slope = 0;
  double intercept = n > 0 ? sq / n : 0;
  if (d != 0) {
    slope = (n * spq - sp * sq) / d;
    intercept = (spp * sq - spq * sp) / d;
  }
  double correlation = 0;
  if (n > 0) {
    const double spread = (sqq / n - (sq / n) * (sq / n)) * (spp / n - (sp / n) * (sp / n));
    if (spread > 0) correlation = (spq / n - (sp / n) * (sq / n)) / std::sqrt(spread);
  }
  image.lineFitSlope = slope;
  image.lineFitIntercept = intercept;
  image.lineFitCorrelation = correlation;
  return slope != 0 ? -intercept / slope : 0;
}

bool MeasureBlobShape(FitsImage& image, int pixelCount) {
  return MeasureBlobShapeOn(image, pixelCount, DisplayValues{image});
}

namespace {

template <typename Values>
bool MeasureBlobShapeOn(FitsImage& image, int pixelCount, const Values& values) {
  const int i = image.starCount;
  const int n = std::min(pixelCount, static_cast<int>(image.blobPixelX.size()));
  if (n < 1) return false;
  image.starFlux[i] = 0;
  double s = 0, sx = 0, sy = 0;
  for (int k = 0; k < n; ++k) {
    const double v = image.blobPixelValue[k];
    s += v;
    sx += image.blobPixelX[k] * v;
    sy += image.blobPixelY[k] * v;
  }
  if (!(s > 0)) return false;  // an empty mask value cannot be in a blob
  image.starX[i] = static_cast<float>(sx / s);
  image.starY[i] = static_cast<float>(sy / s);
  image.starFlux[i] = static_cast<float>(s);
  const double cx = image.starX[i];
  const double cy = image.starY[i];

  int farthest = 0;
  double farthestSquare = -1;
  for (int k = 0; k < n; ++k) {
    const double dx = image.blobPixelX[k] - cx;
    const double dy = image.blobPixelY[k] - cy;
    const double d2 = dx * dx + dy * dy;
    if (d2 > farthestSquare) {
      farthestSquare = d2;
      farthest = k;
    }
  }
  const double length = 2 * std::sqrt(farthestSquare) - 1;
  if (length < 1.2) return false;
  // Longer blobs are star trails of up to 500 pixels with their ends, or
  // nothing the finder takes.
  const bool longTrail = length >= 500;
  if (longTrail && !IsStarTrail(image, n)) return false;
  image.starLength[i] = static_cast<float>(length);

  double dy = cy - image.blobPixelY[farthest];
  double dx = cx - image.blobPixelX[farthest];
  if (dy == 0) dy = 0.001;
  if (dx == 0) dx = 0.001;
  const float rough = static_cast<float>(std::atan(static_cast<float>(dy / dx)));
  double angle;
  if (std::fabs(rough) * kDegreesPerRadian >= 45) {
    FitLine(image, image.blobPixelY.data(), image.blobPixelX.data(), n);
    angle = kHalfPi - std::atan(image.lineFitSlope);
  } else {
    FitLine(image, image.blobPixelX.data(), image.blobPixelY.data(), n);
    angle = std::atan(image.lineFitSlope);
    if (angle < 0) angle += kPi;
  }
  image.starAngle[i] = static_cast<float>(angle);
  const double theta = image.starAngle[i];

  const double across1 = WalkSteps(image, values, cx, cy, -std::sin(theta), std::cos(theta));
  const double across2 = WalkSteps(image, values, cx, cy, std::sin(theta), -std::cos(theta));
  const double width = across1 + across2 - 0.5;
  if (width < 1) return false;
  if (longTrail && length - width >= kLongestTrail) return false;
  image.starWidth[i] = static_cast<float>(width);

  if (image.starLength[i] < 100 && image.starWidth[i] > 3) {
    const double along1 = WalkSteps(image, values, cx, cy, std::cos(theta), std::sin(theta));
    const double along2 = WalkSteps(image, values, cx, cy, -std::cos(theta), -std::sin(theta));
    const double length2 = along1 + along2 - 0.5;
    if (length2 < 1.5) return false;
    image.starLength[i] = static_cast<float>(length2);
  }
  return true;
}

}  // namespace

}  // namespace velmora::stars
