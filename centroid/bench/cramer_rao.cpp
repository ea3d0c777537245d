/*
 * Renders unit-flux Gaussian profiles, integrated over pixels and smeared along a segment for
 * trails, and derives Cramer-Rao bounds from them. WindowOf sizes the pixel window and ProfileOn
 * fills it; FisherModel computes the profile and its central-difference derivatives once, so At
 * only rebuilds and inverts the Fisher matrix for each flux, and FluxForSnr searches At for a
 * target SNR.
 */
#include "centroid/bench/cramer_rao.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velmora::spotwell::bench {

namespace {

// Sub-steps of a trail: enough that the profile and its derivatives follow
// the length and the direction smoothly.
constexpr int kTrailSteps = 400;

double PixelShare(int i, double centre, double sigma) {
  // Share of a unit 1-D Gaussian falling in pixel i, which spans i-0.5 to i+0.5; centre 0 and
  // sigma 1 give about 0.383.
  const double k = 1.0 / (sigma * std::sqrt(2.0));
  return 0.5 * (std::erf((i + 0.5 - centre) * k) - std::erf((i - 0.5 - centre) * k));
}

// The window of a shape: its segment and 7 sigma around it.
Profile WindowOf(const Shape& s) {
  const double hx = 0.5 * s.length * std::fabs(std::cos(s.angle));
  const double hy = 0.5 * s.length * std::fabs(std::sin(s.angle));
  const int margin = static_cast<int>(std::ceil(7.0 * s.sigma)) + 2;
  Profile p;
  p.i0 = static_cast<int>(std::floor(s.x - hx)) - margin;
  p.j0 = static_cast<int>(std::floor(s.y - hy)) - margin;
  // The +1 counts both end pixels: x 10, length 0 and sigma 1.2 give margin 11, i0 -1 and width
  // 23.
  p.width = static_cast<int>(std::ceil(s.x + hx)) + margin - p.i0 + 1;
  p.height = static_cast<int>(std::ceil(s.y + hy)) + margin - p.j0 + 1;
  return p;
}

// The unit profile of s on the pixels of window w.
std::vector<double> ProfileOn(const Shape& s, const Profile& w) {
  const int steps = s.length > 0 ? kTrailSteps : 1;
  std::vector<double> values(static_cast<size_t>(w.width) * w.height, 0.0);
  std::vector<double> columns(static_cast<size_t>(w.width)), rows(static_cast<size_t>(w.height));
  for (int k = 0; k < steps; ++k) {
    const double t = s.length * ((k + 0.5) / steps - 0.5);
    const double cx = s.x + t * std::cos(s.angle), cy = s.y + t * std::sin(s.angle);
    for (int i = 0; i < w.width; ++i) columns[i] = PixelShare(w.i0 + i, cx, s.sigma);
    // Only the rows carry 1/steps, so the products summed over all steps keep a unit total flux.
    for (int j = 0; j < w.height; ++j) rows[j] = PixelShare(w.j0 + j, cy, s.sigma) / steps;
    for (int j = 0; j < w.height; ++j)
      for (int i = 0; i < w.width; ++i)
        values[static_cast<size_t>(j) * w.width + i] += rows[j] * columns[i];
  }
  return values;
}

}  // namespace

Profile RenderProfile(const Shape& shape) {
  Profile p = WindowOf(shape);
  p.values = ProfileOn(shape, p);
  return p;
}

void AddSource(skygen::Image& image, const Shape& shape, double flux) {
  const Profile p = RenderProfile(shape);
  for (int j = 0; j < p.height; ++j)
    for (int i = 0; i < p.width; ++i) {
      const int x = p.i0 + i, y = p.j0 + j;
      if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
      image.at(x, y) += flux * p.values[static_cast<size_t>(j) * p.width + i];
    }
}

FisherModel::FisherModel(const Shape& shape, const Noise& noise)
    : shape_(shape), noise_(noise), trailed_(shape.length > 0) {
  // The window of the longest and widest shape the differences reach.
  Shape wide = shape;
  // Sized for a slightly wider and longer shape so every shifted copy used in the differences
  // falls on the same window, whose pixel layout all derivative images share.
  wide.sigma *= 1.01;
  wide.length += 0.01;
  profile_ = WindowOf(wide);
  profile_.values = ProfileOn(shape, profile_);
  auto derivative = [&](auto&& change, double h) {
    Shape a = shape, b = shape;
    change(a, h);
    change(b, -h);
    std::vector<double> pa = ProfileOn(a, profile_), pb = ProfileOn(b, profile_);
    for (size_t k = 0; k < pa.size(); ++k) pa[k] = (pa[k] - pb[k]) / (2 * h);
    derivatives_.push_back(std::move(pa));
  };
  derivative([](Shape& s, double h) { s.x += h; }, 1e-4);
  derivative([](Shape& s, double h) { s.y += h; }, 1e-4);
  derivative([](Shape& s, double h) { s.sigma += h; }, 1e-4);
  if (trailed_) {
    derivative([](Shape& s, double h) { s.length += h; }, 1e-3);
    derivative([](Shape& s, double h) { s.angle += h; }, 1e-4);
  }
}

Bounds FisherModel::At(double flux) const {
  // Parameters: x, y, sigma, [length, angle], flux.
  const int n = static_cast<int>(derivatives_.size()) + 1;
  // Columns 0..n-1 hold the Fisher matrix and n..2n-1 the identity that becomes its inverse; n is
  // at most 6.
  std::array<std::array<double, 12>, 6> m{};
  double flux_info = 0;
  const double read = noise_.read_noise / noise_.gain;
  for (size_t k = 0; k < profile_.values.size(); ++k) {
    const double mu = noise_.sky + flux * profile_.values[k];
    // In ADU squared: photon noise, read noise in ADU, and 1/12 for rounding to whole ADU; sky
    // 1000, gain 2 and read noise 8 e- give about 516.1.
    const double variance = mu / noise_.gain + read * read + 1.0 / 12.0;
    std::array<double, 6> d{};
    for (int a = 0; a + 1 < n; ++a) d[a] = flux * derivatives_[a][k];
    d[n - 1] = profile_.values[k];
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b) m[a][b] += d[a] * d[b] / variance;
    // The flux element alone, the information on flux with every other parameter known, which
    // gives the snr below.
    flux_info += d[n - 1] * d[n - 1] / variance;
  }
  // Invert by Gauss-Jordan with partial pivoting.
  for (int a = 0; a < n; ++a) m[a][n + a] = 1;
  for (int c = 0; c < n; ++c) {
    int pivot = c;
    for (int a = c + 1; a < n; ++a)
      if (std::fabs(m[a][c]) > std::fabs(m[pivot][c])) pivot = a;
    std::swap(m[c], m[pivot]);
    const double div = m[c][c];
    for (double& v : m[c]) v /= div;
    for (int a = 0; a < n; ++a) {
      if (a == c) continue;
      const double factor = m[a][c];
      for (int b = 0; b < 2 * n; ++b) m[a][b] -= factor * m[c][b];
    }
  }
  const double cxx = m[0][n], cyy = m[1][n + 1], cxy = m[0][n + 1];
  const double c = std::cos(shape_.angle), s = std::sin(shape_.angle);
  Bounds bounds;
  bounds.x = std::sqrt(cxx);
  bounds.y = std::sqrt(cyy);
  // Variances of the centre projected on the trail direction (c, s) and on its normal (-s, c).
  bounds.along = std::sqrt(c * c * cxx + 2 * c * s * cxy + s * s * cyy);
  bounds.across = std::sqrt(s * s * cxx - 2 * c * s * cxy + c * c * cyy);
  bounds.snr = flux * std::sqrt(flux_info);
  return bounds;
}

double FisherModel::FluxForSnr(double snr) const {
  double lo = 1, hi = 1e9;
  // Bisection in log flux between 1 and 1e9, relying on snr rising with flux; a target outside
  // that range ends at one of its ends.
  for (int k = 0; k < 60; ++k) {
    const double mid = std::sqrt(lo * hi);
    (At(mid).snr < snr ? lo : hi) = mid;
  }
  return std::sqrt(lo * hi);
}

}  // namespace velmora::spotwell::bench
