#include "stars/star_shape.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numeric>
#include <vector>

#include "image/star_trails.h"
#include "platform/message_service.h"
#include "stars/angles.h"
#include "stars/trail_pieces.h"

namespace velmora::stars {
namespace {

// Lengths up to 699 pixels (star trails of 500 pixels, with their ends)
// fill their own fine bins.
constexpr int kValueBins = 7000;
constexpr int kAngleBins = 181;
// A star longer than this many times its width is elongated.
constexpr float kElongatedRatio = 1.6f;

int ClampBin(double bin, int bins) {
  // NaN and huge values fall into the edge bins instead of overflowing.
  if (!(bin > 0)) return 0;
  if (bin >= bins - 1) return bins - 1;
  return static_cast<int>(bin);
}

int BinCount(const std::array<int, kValueBins>& bins, int k) {
  return (k >= 0 && k < kValueBins) ? bins[k] : 0;
}

// The kept star entries [0, starCount) filtered in place by `remove`.
template <typename Predicate>
void RemoveStars(FitsImage& image, Predicate remove) {
  int kept = 0;
  for (int j = 0; j < image.starCount; ++j) {
    if (remove(j)) continue;
    if (kept != j) {
      image.starX[kept] = image.starX[j];
      image.starY[kept] = image.starY[j];
      image.starLength[kept] = image.starLength[j];
      image.starWidth[kept] = image.starWidth[j];
      image.starAngle[kept] = image.starAngle[j];
      image.starFlux[kept] = image.starFlux[j];
    }
    ++kept;
  }
  image.starCount = kept;
}

// The brightest stars whose shape speaks for the frame's, and how many of
// them must share it.
constexpr int kBrightStars = 25;
constexpr float kLongestTypicalLength = 500;
constexpr int kLeastBrightTrails = 5;

// The star trails among the brightest stars, and what they tell of the
// typical shape.
struct BrightTrails {
  image::StarTrails trails;
  int whole = 0;          // the trails alike in length
  double wholeLight = 0;  // their light
  double light = 0;       // the light of the brightest stars
  float length = 0;       // the whole trails' length mode (one more than typical)
  int continued = 0;      // whole trails that other pieces continue on their line
};

bool Elongated(const FitsImage& image, int j) {
  return image.starLength[j] / image.starWidth[j] > kElongatedRatio;
}

// On a frame tracked on a fast mover every star is drawn out into a trail
// along one axis, and the faint trails break into many short pieces in the
// star mask: the most frequent length is the pieces'. The brightest stars
// tell the trails: when at least half of the 25 brightest are elongated
// along one axis, the stars are trails, and the trails alike in length
// that carry the most light (within the length deviation of one of them)
// are the ones taken whole.
BrightTrails FindBrightTrails(const FitsImage& image, int halfWidth, double maxLengthDeviation,
                              double maxAngleDeviation) {
  BrightTrails result;
  const int n = image.starCount;
  const int bright = std::min(n, kBrightStars);
  if (bright < kLeastBrightTrails) return result;
  std::vector<int> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::partial_sort(order.begin(), order.begin() + bright, order.end(),
                    [&](int a, int b) { return image.starFlux[a] > image.starFlux[b]; });
  order.resize(static_cast<size_t>(bright));  // the brightest, brightest first
  std::vector<float> angles;
  for (int j : order) {
    result.light += image.starFlux[j];
    if (Elongated(image, j)) angles.push_back(image.starAngle[j]);
  }
  const float axis = TypicalAngleMode(angles.data(), static_cast<int>(angles.size()));
  std::vector<int> along;
  for (int j : order) {
    if (Elongated(image, j) && AxisDifference(axis, image.starAngle[j]) <= maxAngleDeviation)
      along.push_back(j);
  }
  if (2 * static_cast<int>(along.size()) < bright) return result;
  result.trails.trailed = true;
  result.trails.axis = axis;
  auto onAxis = [&](int j) {
    return Elongated(image, j) && AxisDifference(axis, image.starAngle[j]) <= maxAngleDeviation;
  };
  auto alike = [&](float length, int b) {
    return std::fabs(length - image.starLength[b]) <= maxLengthDeviation;
  };
  int anchor = along.front();
  double most = -1;
  for (int a : along) {
    double light = 0;
    for (int b : along) light += alike(image.starLength[a], b) ? image.starFlux[b] : 0;
    if (light > most) {
      most = light;
      anchor = a;
    }
  }
  float length = image.starLength[anchor];
  std::function<bool(int)> whole = [&](int j) { return alike(length, j); };
  // Pieces of trails broken in the mask can be alike in length by chance
  // and outshine the whole trails, or stand where none was found whole.
  // When other pieces continue every star of the group on its line, none is
  // a whole trail: the longest run of pieces among the brightest gives the
  // trails' length, and only stars of that length that nothing continues
  // are whole.
  std::vector<bool> axisStars(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) axisStars[j] = onAxis(j);
  const TrailPieces pieces(image, axis, axisStars);
  const bool groupOfPieces = std::all_of(along.begin(), along.end(), [&](int b) {
    return !alike(length, b) || pieces.IsPiece(b, maxLengthDeviation);
  });
  if (groupOfPieces) {
    for (int b : along) length = std::max(length, pieces.RunLength(b));
    whole = [&](int j) { return alike(length, j) && !pieces.IsPiece(j, maxLengthDeviation); };
    most = 0;
    for (int b : along) most += whole(b) ? image.starFlux[b] : 0;
  }
  std::vector<float> lengths, widths;
  for (int b : along) {
    if (!whole(b)) continue;
    lengths.push_back(image.starLength[b]);
    widths.push_back(image.starWidth[b]);
    result.continued += pieces.IsPiece(b, maxLengthDeviation);
  }
  result.whole = static_cast<int>(lengths.size());
  result.wholeLight = most;
  // Every found star of their shape is a whole trail, the fainter too.
  for (int j = 0; j < n; ++j) {
    if (whole(j) && axisStars[j]) {
      result.trails.x.push_back(image.starX[j]);
      result.trails.y.push_back(image.starY[j]);
    }
  }
  if (result.whole == 0) {
    // None whole among the brightest: the run's length, and the pieces' width.
    result.length = length + 1;
    result.trails.length = std::min(std::max(length, 2.0f), kLongestTypicalLength);
    for (int b : along) widths.push_back(image.starWidth[b]);
    result.trails.width =
        std::max(TypicalValueMode(widths.data(), static_cast<int>(widths.size()), 1) - 1, 2.0f);
    return result;
  }
  result.length = TypicalValueMode(lengths.data(), result.whole, halfWidth);
  result.trails.length = std::min(std::max(result.length - 1, 2.0f), kLongestTypicalLength);
  result.trails.width = std::max(TypicalValueMode(widths.data(), result.whole, 1) - 1, 2.0f);
  return result;
}

// Most of the brightest stars are whole trails that nothing continues: a
// few trails that run into one another, or the wings of the brightest
// star, may carry most of the light and still not be the frame's shape.
bool MostAreWhole(const BrightTrails& bright, int stars) {
  return bright.continued == 0 && 2 * bright.whole >= std::min(stars, kBrightStars);
}

}  // namespace

float TypicalValueMode(const float* values, int n, int halfWidth) {
  std::array<int, kValueBins> bins{};
  // At most n bins are filled, and only a window that holds one of them can
  // be the fullest: the search looks at those windows alone, in the order
  // and with the sums of a scan over every bin.
  std::vector<int> filled(static_cast<size_t>(std::max(n, 0)));
  for (int k = 0; k < n; ++k) {
    filled[k] = ClampBin(std::trunc(values[k]) + 1, kValueBins);
    ++bins[filled[k]];
  }
  std::sort(filled.begin(), filled.end());
  filled.erase(std::unique(filled.begin(), filled.end()), filled.end());

  int centre = 0;
  int best = 0;
  int next = 0;  // the first window not looked at yet
  for (int bin : filled) {
    const int last = std::min(bin + halfWidth, kValueBins - 1);
    for (int k = std::max({next, bin - halfWidth, 0}); k <= last; ++k) {
      int sum = 0;
      for (int b = k - halfWidth; b <= k + halfWidth; ++b) sum += BinCount(bins, b);
      if (sum > best) {
        best = sum;
        centre = k;
      }
    }
    next = std::max(next, last + 1);
  }
  int fullest = centre;
  int fullestCount = 0;
  for (int b = centre - halfWidth; b <= centre + halfWidth; ++b) {
    if (BinCount(bins, b) > fullestCount) {
      fullestCount = BinCount(bins, b);
      fullest = b;
    }
  }

  for (int bin : filled) bins[bin] = 0;
  for (int k = 0; k < n; ++k) {
    ++bins[ClampBin(10 + std::trunc(10.0 * values[k]), kValueBins)];
  }
  int fine = 0;
  int fineCount = 0;
  for (int b = 10 * (fullest - halfWidth); b <= 10 * (fullest + halfWidth); ++b) {
    if (BinCount(bins, b) > fineCount) {
      fineCount = BinCount(bins, b);
      fine = b;
    }
  }
  return static_cast<float>(fine / 10.0);
}

float TypicalAngleMode(const float* angles, int n) {
  std::array<int, kAngleBins> bins{};
  int mode = 0;
  int highest = 0;
  for (int k = 0; k < n; ++k) {
    const int bin = ClampBin(std::trunc(angles[k] * kDegreesPerRadian + 0.5), kAngleBins);
    if (++bins[bin] > highest) {
      highest = bins[bin];
      mode = bin;
    }
  }
  return static_cast<float>(mode / kDegreesPerRadian);
}

void FilterTypicalStarShape(FitsImage& image, double maxLengthDeviation, double maxAngleDeviation) {
  if (maxLengthDeviation == 0) maxLengthDeviation = kDefaultLengthDeviation;
  if (maxAngleDeviation == 0) maxAngleDeviation = kDefaultAngleDeviation;
  const int n = image.starCount;
  const int h = n <= 10 ? 1 : (n <= 20 ? 2 : 3);

  float length = TypicalValueMode(image.starLength.data(), n, h);
  float angle = TypicalAngleMode(image.starAngle.data(), n);
  // Star trails that the most frequent length would take for off-shape,
  // when enough of them carry at least half of the brightest stars' light
  // or, whole and continued by nothing, are most of the brightest stars.
  BrightTrails bright = FindBrightTrails(image, h, maxLengthDeviation, maxAngleDeviation);
  if (bright.whole >= kLeastBrightTrails &&
      (2 * bright.wholeLight >= bright.light || MostAreWhole(bright, n)) &&
      std::fabs(length - bright.length) > maxLengthDeviation) {
    length = bright.length;
    angle = bright.trails.axis;
  }
  image.starTrails = std::move(bright.trails);
  float width = TypicalValueMode(image.starWidth.data(), n, 1);
  if (width < 1.5f) width = 1.5f;
  const bool elongated = length / width > 1.2f;
  if (!elongated) angle = 0;
  if (angle > kPi) angle = static_cast<float>(kPi - angle);

  if (image.shapeFilterEnabled == 1) {
    RemoveStars(image, [&](int j) {
      const float len = image.starLength[j];
      const float ratio = len / image.starWidth[j];
      double ang = image.starAngle[j];
      if (ang > kPi) ang = kPi - ang;
      // Trails along the rows are measured at angles near 0 and near pi:
      // one axis.
      const double off = elongated ? AxisDifference(angle, ang) : std::fabs(angle - ang);
      return (off > maxAngleDeviation && ratio > kElongatedRatio) ||
             std::fabs(length - len) > maxLengthDeviation;
    });
  }

  const int m = image.starCount;
  float length2 = TypicalValueMode(image.starLength.data(), m, h);
  const float angle2 = TypicalAngleMode(image.starAngle.data(), m);
  float width2 = TypicalValueMode(image.starWidth.data(), m, 1);
  float tilt = static_cast<float>(angle2 * kDegreesPerRadian);
  if (tilt > 90.1f) tilt -= 180;
  if (std::fabs(length2 - width2) < 1.2f) {
    tilt = 0;
    length2 = width2 = (length2 + width2) / 2;
  }
  image.shapeAngle = tilt;
  // At most the longest trail the star finding dialog and Spotwell take.
  image.shapeLength = std::min(std::max(length2 - 1, 2.0f), kLongestTypicalLength);
  image.shapeWidth = std::max(width2 - 1, 2.0f);
}

void SortStarsByFlux(FitsImage& image) {
  if (!image.HasBuffers()) {
    platform::ShowMessage("No image !");
    return;
  }
  const int n = image.starCount;
  std::vector<int> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return image.starFlux[a] > image.starFlux[b]; });
  auto reorder = [&](std::vector<float>& values) {
    std::vector<float> sorted(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) sorted[k] = values[order[k]];
    std::copy(sorted.begin(), sorted.end(), values.begin());
  };
  reorder(image.starX);
  reorder(image.starY);
  reorder(image.starLength);
  reorder(image.starWidth);
  reorder(image.starAngle);
  reorder(image.starFlux);
}

}  // namespace velmora::stars
