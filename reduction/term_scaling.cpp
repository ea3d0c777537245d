#include "reduction/term_scaling.h"

#include <algorithm>
#include <cmath>

namespace velmora::reduction {

namespace {

// The powers of x and y of each term, in the order of Terms().
constexpr int kPowers[kMaxTerms][2] = {{1, 0}, {0, 1}, {2, 0}, {1, 1}, {0, 2}, {3, 0}, {2, 1},
                                       {1, 2}, {0, 3}, {4, 0}, {3, 1}, {2, 2}, {1, 3}, {0, 4}};

int TermIndex(int px, int py) {
  for (int k = 0; k < kMaxTerms; ++k) {
    if (kPowers[k][0] == px && kPowers[k][1] == py) return k;
  }
  return -1;
}

double Binomial(int n, int k) {
  double c = 1;
  for (int i = 1; i <= k; ++i) c = c * (n - k + i) / i;
  return c;
}

// Centre and half range of some values; a scale of 1 when they do not vary.
void CentreAndScale(const std::vector<double>& values, double& centre, double& scale) {
  if (values.empty()) return;
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  centre = 0.5 * (*low + *high);
  scale = 0.5 * (*high - *low);
  if (!(scale > 0)) scale = 1;
}

}  // namespace

std::array<double, kMaxTerms> Terms(double x, double y) {
  return {x,
          y,
          x * x,
          x * y,
          y * y,
          x * x * x,
          x * x * y,
          x * y * y,
          y * y * y,
          x * x * x * x,
          x * x * x * y,
          x * x * y * y,
          x * y * y * y,
          y * y * y * y};
}

TermScaling::TermScaling(const std::vector<double>& xs, const std::vector<double>& ys) {
  CentreAndScale(xs, centreX_, scaleX_);
  CentreAndScale(ys, centreY_, scaleY_);
}

std::array<double, kMaxTerms> TermScaling::Terms(double x, double y) const {
  return reduction::Terms((x - centreX_) / scaleX_, (y - centreY_) / scaleY_);
}

TermScaling::Coefficients TermScaling::InNormalisedTerms(const RegressionFit& fit, int m) const {
  // Term j of the fitting units, u^p v^q with u = (x - cx) / sx, expands by
  // the binomial theorem into terms of x and y of no higher order; its
  // constant part goes into the fit's constant. Row j of `expand` holds the
  // factors of the normalised terms.
  std::vector<double> expand(static_cast<std::size_t>(m) * m, 0.0);
  for (int j = 0; j < m; ++j) {
    const int p = kPowers[j][0], q = kPowers[j][1];
    const double scale = std::pow(scaleX_, -p) * std::pow(scaleY_, -q);
    for (int i = 0; i <= p; ++i) {
      for (int l = 0; l <= q; ++l) {
        if (i == 0 && l == 0) continue;
        const int k = TermIndex(i, l);
        if (k < 0 || k >= m) continue;
        expand[j * m + k] += scale * Binomial(p, i) * std::pow(-centreX_, p - i) * Binomial(q, l) *
                             std::pow(-centreY_, q - l);
      }
    }
  }
  Coefficients result;
  result.value.assign(m, 0.0);
  result.error.assign(m, 0.0);
  if (static_cast<int>(fit.a.size()) < m || fit.m < m) return result;
  // Covariance of the fitted coefficients: s^2 C^-1(j, l) / (sx_j sx_l).
  auto covariance = [&](int j, int l) {
    const double spread = fit.sx[j] * fit.sx[l];
    if (spread == 0) return 0.0;
    return fit.s * fit.s * fit.cinv[j + static_cast<std::size_t>(l) * fit.ndim] / spread;
  };
  for (int k = 0; k < m; ++k) {
    double value = 0, variance = 0;
    for (int j = 0; j < m; ++j) {
      const double ejk = expand[j * m + k];
      if (ejk == 0) continue;
      value += ejk * fit.a[j];
      for (int l = 0; l < m; ++l) variance += ejk * expand[l * m + k] * covariance(j, l);
    }
    result.value[k] = value;
    // As for the fit's own errors, a negative variance (an inverse spoilt by
    // rounding) is taken by its size.
    result.error[k] = std::sqrt(std::fabs(variance));
  }
  return result;
}

}  // namespace velmora::reduction
