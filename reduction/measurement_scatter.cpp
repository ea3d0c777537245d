#include "reduction/measurement_scatter.h"

#include <algorithm>
#include <cmath>

#include "reduction/gridfix.h"

namespace velmora::reduction {

namespace {

constexpr double kArcsec = 206264.8;
// The steps of the file's digits: right ascension (0.001 s, arcsec at the
// equator), declination (arcsec) and pixel positions (pixels). A value
// rounded to its step is off by an even error over the step, whose variance
// is a twelfth of the step squared.
constexpr double kRaStep = 0.015, kDecStep = 0.01, kPixelStep = 0.01;

double Variance(const Standard& s, PixelScale scale) {
  const double catalogue =
      (kRaStep * kRaStep + kDecStep * kDecStep) / (2 * 12) / (kArcsec * kArcsec);
  const double x = scale.x * scale.x, y = scale.y * scale.y;
  const double digits = (x + y) / 2 * kPixelStep * kPixelStep / 12;
  const double stated = (x * s.xerr * s.xerr + y * s.yerr * s.yerr) / 2;
  return catalogue + digits + stated;
}

}  // namespace

PixelScale PixelScaleOf(const TermScaling::Coefficients& xi, const TermScaling::Coefficients& eta) {
  // The coefficients are per normalised unit, 2048 pixels.
  return {std::hypot(xi.value[0], eta.value[0]) / 2048,
          std::hypot(xi.value[1], eta.value[1]) / 2048};
}

double ExplainedScatter(const Standard& s, PixelScale scale) {
  return std::sqrt(Variance(s, scale));
}

double ExplainedScatter(const std::vector<Standard>& stds, PixelScale scale) {
  if (stds.empty()) return 0;
  double sum = 0;
  for (const Standard& s : stds) sum += Variance(s, scale);
  return std::sqrt(sum / static_cast<double>(stds.size()));
}

double TypicalExplainedScatter(const std::vector<Standard>& stds, PixelScale scale) {
  if (stds.empty()) return 0;
  std::vector<double> each;
  each.reserve(stds.size());
  for (const Standard& s : stds) each.push_back(Variance(s, scale));
  const auto middle = each.begin() + static_cast<std::ptrdiff_t>(each.size() / 2);
  std::nth_element(each.begin(), middle, each.end());
  return std::sqrt(*middle);
}

}  // namespace velmora::reduction
