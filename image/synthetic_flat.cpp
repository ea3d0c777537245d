// Large-scale brightness corrections of the float pixels without a
// calibration frame: the synthetic flat ("AutoFlat": a quadratic along every
// row, then along every column, written as "falsoflat.fit" and divided out)
// and the removal of a linear ramp from left to right and from bottom to
// top. Both sample the image with 4 x 4 box means (LocalBoxMean, half-size 2).
#include <algorithm>
#include <cmath>
#include <vector>

#include "image/fits_image.h"
#include "image/float_sort.h"
#include "platform/progress.h"

namespace velmora::image {
namespace {

constexpr int kMaxFlatSamples = 40;

struct Quadratic {
  float c0 = 0, c1 = 0, c2 = 0;
  double operator()(double t) const { return c0 + c1 * t + c2 * t * t; }
};

// Least-squares quadratic through the step function that has the value
// values[k] over [positions[k] - step / 2, positions[k] + step / 2]: the
// normal equations in closed form, solved in single precision by
// Gauss-Jordan elimination without pivoting. A system without a solution
// gives the mean of the samples as a constant.
Quadratic FitSteps(const std::vector<float>& positions, const std::vector<float>& values,
                   float step) {
  const int n = static_cast<int>(positions.size());
  const float lo = positions.front() - step / 2;
  const float hi = positions.back() + step / 2;
  float a[3][4];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const int e = r + c + 1;
      a[r][c] = static_cast<float>(std::pow(static_cast<double>(hi), e) -
                                   std::pow(static_cast<double>(lo), e)) /
                static_cast<float>(e);
    }
    float sum = 0;
    for (int k = 0; k < n; ++k) {
      sum = static_cast<float>(sum + std::pow(static_cast<double>(positions[k]), r) *
                                         static_cast<double>(step) * values[k]);
    }
    a[r][3] = sum;
  }
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) {
      if (i == k) continue;
      const float factor = a[i][k];
      for (int j = k + 1; j < 4; ++j) a[i][j] -= a[k][j] * factor / a[k][k];
    }
  }
  Quadratic q{a[0][3] / a[0][0], a[1][3] / a[1][1], a[2][3] / a[2][2]};
  if (!std::isfinite(q.c0) || !std::isfinite(q.c1) || !std::isfinite(q.c2)) {
    double sum = 0;
    for (float v : values) sum += v;
    q = {static_cast<float>(sum / n), 0, 0};
  }
  return q;
}

// The sample at (x, y), or its partner mirrored through the image centre
// when the sample is more than 5 % brighter (a star or a galaxy on one side).
float FlatSample(const FitsImage& image, int x, int y) {
  const double a = image.LocalBoxMean(x, y, 2);
  const double b = image.LocalBoxMean(image.width - x, image.height - y, 2);
  return static_cast<float>(a > 1.05 * b ? b : a);
}

// Mean of the `count` smallest of the samples.
double MeanOfSmallest(std::vector<float>& samples, int count) {
  QuickSortFloats(samples.data(), 0, static_cast<int>(samples.size()) - 1);
  double sum = 0;
  for (int i = 0; i < count; ++i) sum += samples[i];
  return sum / count;
}

// Subtracts the ramp slope * t + 1 (t the column or the row) and adds its
// mean back, clamping to 0 .. maxClip.
void SubtractRamp(FitsImage& image, double slope, bool alongRows) {
  const int w = image.width, h = image.height;
  std::vector<float> ramp(static_cast<size_t>(image.pixelCount));
  double sum = 0;
  {
    platform::ProgressScope progress("Create Gradient", alongRows ? h : w);
    const int outer = alongRows ? h : w, inner = alongRows ? w : h;
    for (int o = 0; o < outer; ++o) {
      progress.Step();
      for (int t = 0; t < inner; ++t) {
        const size_t i =
            alongRows ? static_cast<size_t>(o) * w + t : static_cast<size_t>(t) * w + o;
        ramp[i] = static_cast<float>(slope * t + 1);
        sum += ramp[i];
      }
    }
  }
  const double mean = sum / image.pixelCount;
  for (int i = 0; i < image.pixelCount; ++i) {
    const double v = image.pixels[i] - ramp[i] + mean;
    image.pixels[i] = static_cast<float>(std::max(0.0, std::min<double>(image.maxClip, v)));
  }
}

}  // namespace

void FitsImage::ApplyAutoFlat() {
  const int sx = width / kMaxFlatSamples, sy = height / kMaxFlatSamples;
  // An image narrower or lower than 40 pixels has no sampling step.
  if (allocated != 1 || sx < 1 || sy < 1) return;
  const size_t count = static_cast<size_t>(pixelCount);
  std::vector<float> original(pixels.begin(), pixels.begin() + count);
  std::vector<float> flat(count);
  std::vector<float> positions, values;
  auto fitProfile = [&](int step, int length, auto sampleAt) {
    positions.clear();
    values.clear();
    for (int p = step; p < length && static_cast<int>(positions.size()) < kMaxFlatSamples;
         p += step) {
      positions.push_back(static_cast<float>(p));
      values.push_back(sampleAt(p));
    }
    return FitSteps(positions, values, static_cast<float>(step));
  };
  // One pass fits every row (or every column) and writes the fit into the
  // flat; the pixels then take the flat, so the column pass fits the rows'
  // fits.
  auto pass = [&](const char* caption, bool alongRows) {
    const int lines = alongRows ? height : width, length = alongRows ? width : height;
    platform::ProgressScope progress(caption, lines);
    for (int line = 0; line < lines; ++line) {
      progress.Step();
      const Quadratic q = fitProfile(alongRows ? sx : sy, length, [&](int p) {
        return alongRows ? FlatSample(*this, p, line) : FlatSample(*this, line, p);
      });
      for (int t = 0; t < length; ++t) {
        const size_t i = alongRows ? static_cast<size_t>(line) * width + t
                                   : static_cast<size_t>(t) * width + line;
        flat[i] = static_cast<float>(std::fabs(q(t)));
      }
    }
    std::copy(flat.begin(), flat.end(), pixels.begin());
  };
  pass("Finding AutoFlat steep 1", true);
  pass("Finding AutoFlat Steep 2", false);
  // The flat is kept beside the image for inspection; a failed write is
  // reported by the writer and the correction goes on.
  SaveFits(directory + "falsoflat.fit", OtherUnits::Left);
  double sum = 0;
  for (float f : flat) sum += f;
  const double mean = sum / pixelCount;
  platform::ProgressScope progress("Apply AutoFlat", height);
  for (int y = 0; y < height; ++y) {
    progress.Step();
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      const float f = flat[i], o = original[i];
      if (f > 0 && o > 0) {
        const double v = static_cast<double>(o / f) * mean;
        pixels[i] = static_cast<float>(std::max(0.0, std::min<double>(maxClip, v)));
      } else {
        pixels[i] = o;
      }
    }
  }
}

// The ramp is measured per row as the difference between the faintest half
// of the samples of a right and a left strip, each taken on its own, and
// divided by the distance between the strips' sample positions, so that a
// uniform ramp is removed exactly. (Carrying the strip values from row to
// row and dividing by the image width instead would overstate the ramp by
// n / (n - 1) and then understate it by the strips' distance from the edges.)
void FitsImage::RemoveGradientX() {
  if (allocated != 1) return;
  const int a = width / 40;
  const int perStrip = a / 2 + 1;
  const int kept = perStrip / 2;
  // Narrower than 80 pixels, or lower than two strip widths: no ramp to measure.
  if (kept < 1 || height - a < a) return;
  double s = 0;
  int c = 0;
  std::vector<float> left, right;
  {
    platform::ProgressScope progress("Find gradient", height);
    for (int y = a; y <= height - a; y += 2) {
      progress.Step();
      left.clear();
      right.clear();
      for (int x = a; x <= 2 * a; x += 2) left.push_back(static_cast<float>(LocalBoxMean(x, y, 2)));
      for (int x = width - 2 * a; x <= width - a; x += 2) {
        right.push_back(static_cast<float>(LocalBoxMean(x, y, 2)));
      }
      s += MeanOfSmallest(right, kept) - MeanOfSmallest(left, kept);
      ++c;
    }
  }
  SubtractRamp(*this, s / c / (width - 3 * a), true);
}

void FitsImage::RemoveGradientY() {
  if (allocated != 1) return;
  // The strips are rows 20 to 40 from the bottom and from the top; they must
  // not meet, and there must be one column of samples.
  if (width < 40 || height - 40 <= 40) return;
  double s = 0;
  int c = 0;
  std::vector<float> bottom, top;
  {
    platform::ProgressScope progress("Find gradient", width);
    for (int x = 20; x <= width - 20; x += 2) {
      progress.Step();
      bottom.clear();
      top.clear();
      for (int y = 20; y <= 40; y += 2) bottom.push_back(static_cast<float>(LocalBoxMean(x, y, 2)));
      for (int y = height - 40; y <= height - 20; y += 2) {
        top.push_back(static_cast<float>(LocalBoxMean(x, y, 2)));
      }
      s += MeanOfSmallest(top, 5) - MeanOfSmallest(bottom, 5);
      ++c;
    }
  }
  SubtractRamp(*this, s / c / (height - 60), false);
}

}  // namespace velmora::image
