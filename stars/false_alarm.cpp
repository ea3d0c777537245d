#include "stars/false_alarm.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora::stars {

double Log10BinomialTail(int n, int k, double p) {
  if (k <= 0) return 0;
  if (k > n) return -INFINITY;
  if (!(p > 0)) return -INFINITY;
  if (p >= 1) return 0;
  // Sum of the terms j = k .. n in log space: each term from the one before,
  // scaled by the largest (the first when k is beyond the mean).
  const double logP = std::log(p), logQ = std::log1p(-p);
  std::vector<double> terms;
  terms.reserve(static_cast<size_t>(n - k + 1));
  double term = std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) + k * logP +
                (n - k) * logQ;
  double largest = term;
  for (int j = k; j <= n; ++j) {
    terms.push_back(term);
    largest = std::max(largest, term);
    term += std::log(static_cast<double>(n - j) / (j + 1)) + logP - logQ;
  }
  double sum = 0;
  for (double t : terms) sum += std::exp(t - largest);
  return std::min(0.0, (largest + std::log(sum)) / std::log(10.0));
}

double CoincidenceProbability(double density, double radius) {
  if (!(density > 0) || !(radius > 0)) return 0;
  return -std::expm1(-density * M_PI * radius * radius);
}

double Log10DistinctSolutions(double maxShift, double maxTurnRadians, double scaleTolerance,
                              double lever, double radius) {
  if (!(radius > 0)) return 0;
  const double shifts = std::max(1.0, 4 * maxShift * maxShift / (M_PI * radius * radius));
  const double turns = std::max(1.0, 2 * std::min(maxTurnRadians, M_PI) * lever / radius);
  const double scales = std::max(1.0, 2 * scaleTolerance * lever / radius);
  return std::log10(shifts) + std::log10(turns) + std::log10(scales);
}

}  // namespace velmora::stars
