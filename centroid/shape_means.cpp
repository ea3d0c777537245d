/*
 * Averages the trail shapes a pass reads. The same rejecting weighted mean is run in turn over the
 * lengths, the widths and the angles. The angles are first unwrapped around their axial mean, so
 * that directions modulo 180 degrees average as one cluster. ShapeIsMeasured tells a line's own
 * shape apart from a carried copy by its flux columns.
 */
#include "centroid/shape_means.h"

#include <cmath>
#include <vector>

#include "centroid/measure.h"
#include "centroid/robust_stats.h"
#include "common/fixed_field.h"

namespace velmora::spotwell {

ShapeMeans MeansOfShapes(std::span<const float> lengths, std::span<const float> widths,
                         std::span<const float> angles) {
  const int m = static_cast<int>(lengths.size());
  ShapeMeans means;
  std::vector<float> weights(lengths.size(), 1.0f), residuals(lengths.size()),
      sigmas(lengths.size());
  auto mean_of = [&](std::span<const float> values, float& mean, float& sd) {
    WeightedMeanResult r = WeightedMeanWithRejection(values, weights, true, m, residuals, sigmas);
    mean = r.mean;
    sd = r.sd < 0.01f ? 0.01f : r.sd;
  };
  mean_of(lengths, means.mean_length, means.sd_length);
  mean_of(widths, means.mean_width, means.sd_width);
  // Trails at +89 and -89 degrees average to 90, not 0.
  float s2 = 0, c2 = 0;
  for (int i = 0; i < m; ++i) {
    // Doubling the angle makes directions 180 degrees apart coincide, so their sines and cosines
    // add instead of cancelling.
    s2 += std::sin(2.0f * angles[i] * 0.017453292f);
    c2 += std::cos(2.0f * angles[i] * 0.017453292f);
  }
  const float axis = 0.5f * std::atan2(s2, c2) * 57.29578f;
  std::vector<float> unwrapped(lengths.size(), 0.0f);
  for (int i = 0; i < m; ++i) unwrapped[i] = axis + AngleDifference(angles[i], axis);
  mean_of(unwrapped, means.mean_angle, means.sd_angle);
  // Folds the mean back into [-90, 90): for example, 91 becomes -89.
  if (means.mean_angle >= 90.0f) means.mean_angle -= 180.0f;
  if (means.mean_angle < -90.0f) means.mean_angle += 180.0f;
  return means;
}

bool ShapeIsMeasured(const std::string& linetext) { return !common::IsBlank(linetext, 72, 81); }

}  // namespace velmora::spotwell
