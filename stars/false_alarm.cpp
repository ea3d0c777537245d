#include "stars/false_alarm.h"

#include <algorithm>
#include <cmath>

namespace velmora::stars {

double Log10BinomialTail(int n, int k, double p) {
  if (k <= 0) return 0;
  if (k > n) return -INFINITY;
  if (!(p > 0)) return -INFINITY;
  if (p >= 1) return 0;
  // Sum of the terms j = k .. n in log space, each term from the one before,
  // relative to the largest. Beyond the mean the terms fall ever faster:
  // once one is a factor e^40 below the largest, the rest add nothing.
  const double logP = std::log(p), logQ = std::log1p(-p);
  double term = std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) + k * logP +
                (n - k) * logQ;
  double largest = term;
  double sum = 0;  // in units of exp(largest)
  for (int j = k; j <= n; ++j) {
    if (term > largest) {
      sum *= std::exp(largest - term);
      largest = term;
    }
    sum += std::exp(term - largest);
    if (term < largest - 40 && j > n * p) break;
    term += std::log(static_cast<double>(n - j) / (j + 1)) + logP - logQ;
  }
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
