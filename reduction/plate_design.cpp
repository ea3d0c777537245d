/*
 * Poses the plate as linear least squares over the standards and answers questions about it.
 * MakePlateDesign fixes one TermScaling from all the standards and stores each one's row (1, then
 * its scaled terms) with its xi and eta. SolveFor sums the normal equations over any list of those
 * rows, factors them by Cholesky and solves both axes with the one factor. It can hand the factor
 * back, and Whitened, Leverage, LeverageOnTheOthers and CrossLeverage then need that factor with
 * the same p. PixelScaleOf and SquaredOffset evaluate a solved plate through PlateValue.
 */
#include "reduction/plate_design.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "reduction/gridfix.h"

namespace velmora::reduction {

UnknownsRow PlateDesign::RowAt(double x, double y) const {
  UnknownsRow row{};
  const auto t = scaling.Terms(x, y);
  row[0] = 1;
  // Terms beyond p - 1 stay zero.
  for (int j = 0; j + 1 < p; ++j) row[j + 1] = t[j];
  return row;
}

PlateDesign MakePlateDesign(const std::vector<Standard>& stds, int terms) {
  PlateDesign d;
  d.n = static_cast<int>(stds.size());
  d.p = terms + 1;
  std::vector<double> xs(d.n), ys(d.n);
  for (int k = 0; k < d.n; ++k) {
    xs[k] = stds[k].x;
    ys[k] = stds[k].y;
  }
  // The scaling comes from all the standards, so a plate solved on any subset shares their units.
  d.scaling = TermScaling(xs, ys);
  d.rows.resize(static_cast<std::size_t>(d.n) * d.p);
  d.xi.resize(d.n);
  d.eta.resize(d.n);
  d.x = xs;
  d.y = ys;
  for (int k = 0; k < d.n; ++k) {
    const auto t = d.scaling.Terms(stds[k].x, stds[k].y);
    double* row = d.rows.data() + static_cast<std::size_t>(k) * d.p;
    row[0] = 1;
    for (int j = 0; j < terms; ++j) row[j + 1] = t[j];
    d.xi[k] = stds[k].xi;
    d.eta[k] = stds[k].eta;
  }
  return d;
}

bool SolveFor(const PlateDesign& d, const int* list, int count, PlateUnknowns& plate,
              NormalFactor* factor) {
  const int p = d.p;
  NormalFactor a{};
  UnknownsRow bx{}, be{};
  for (int c = 0; c < count; ++c) {
    const int k = list[c];
    const double* r = d.Row(k);
    for (int i = 0; i < p; ++i) {
      bx[i] += r[i] * d.xi[k];
      be[i] += r[i] * d.eta[k];
      // Only the lower triangle is summed, the only part the Cholesky step reads.
      for (int j = 0; j <= i; ++j) a[i * p + j] += r[i] * r[j];
    }
  }
  // Cholesky decomposition in place (lower triangle).
  for (int j = 0; j < p; ++j) {
    double diagonal = a[j * p + j];
    for (int k = 0; k < j; ++k) diagonal -= a[j * p + k] * a[j * p + k];
    // The diagonal must stay above 1e-12 of its original value, floored at 1e-300 so a zero
    // diagonal fails; the negated test also rejects NaN, and plate is untouched on this return.
    if (!(diagonal > 1e-12 * std::max(a[j * p + j], 1e-300))) return false;
    const double root = std::sqrt(diagonal);
    a[j * p + j] = root;
    for (int i = j + 1; i < p; ++i) {
      double v = a[i * p + j];
      for (int k = 0; k < j; ++k) v -= a[i * p + k] * a[j * p + k];
      a[i * p + j] = v / root;
    }
  }
  // The forward solve L z = b, then the back solve L' u = z, for each axis with the same factor.
  for (auto [b, out] : {std::pair{&bx, &plate.xi}, std::pair{&be, &plate.eta}}) {
    UnknownsRow z{};
    for (int i = 0; i < p; ++i) {
      double v = (*b)[i];
      for (int k = 0; k < i; ++k) v -= a[i * p + k] * z[k];
      z[i] = v / a[i * p + i];
    }
    for (int i = p - 1; i >= 0; --i) {
      double v = z[i];
      // a[k * p + i] is element (i, k) of L'.
      for (int k = i + 1; k < p; ++k) v -= a[k * p + i] * (*out)[k];
      (*out)[i] = v / a[i * p + i];
    }
  }
  // The factor is copied only on success.
  if (factor != nullptr) *factor = a;
  return true;
}

bool SolveForAll(const PlateDesign& d, PlateUnknowns& plate, NormalFactor* factor) {
  std::vector<int> all(d.n);
  std::iota(all.begin(), all.end(), 0);
  return SolveFor(d, all.data(), d.n, plate, factor);
}

UnknownsRow Whitened(const NormalFactor& a, int p, const double* row) {
  UnknownsRow z{};
  for (int i = 0; i < p; ++i) {
    double v = row[i];
    for (int k = 0; k < i; ++k) v -= a[i * p + k] * z[k];
    z[i] = v / a[i * p + i];
  }
  return z;
}

double Leverage(const NormalFactor& a, int p, const double* row) {
  const UnknownsRow z = Whitened(a, p, row);
  double sum = 0;
  for (int i = 0; i < p; ++i) sum += z[i] * z[i];
  return sum;
}

double LeverageOnTheOthers(const NormalFactor& a, int p, const double* row) {
  const double h = Leverage(a, p, row);
  // h ≥ 1 means the others alone cannot fix the plate there; h = 0.5 gives 1.
  return h < 1 ? h / (1 - h) : HUGE_VAL;
}

double CrossLeverage(const NormalFactor& a, int p, const double* row, const double* other) {
  const UnknownsRow z = Whitened(a, p, row), w = Whitened(a, p, other);
  double sum = 0;
  for (int i = 0; i < p; ++i) sum += z[i] * w[i];
  return sum;
}

double PlateValue(const UnknownsRow& unknowns, int p, const double* row) {
  double value = 0;
  for (int i = 0; i < p; ++i) value += row[i] * unknowns[i];
  return value;
}

PixelScale PixelScaleOf(const PlateDesign& d, const PlateUnknowns& plate) {
  double x = 0, y = 0;
  for (int k = 0; k < d.n; ++k) {
    x += d.x[k];
    y += d.y[k];
  }
  // max(n, 1) keeps an empty design from dividing by zero, which leaves the middle at 0, 0.
  x /= std::max(d.n, 1);
  y /= std::max(d.n, 1);
  // The plate's change over one pixel step in x and in y gives the sky size of a pixel, in the
  // units of xi and eta.
  const double pixel = 1.0 / 2048;  // in normalised units
  const UnknownsRow at = d.RowAt(x, y), right = d.RowAt(x + pixel, y), up = d.RowAt(x, y + pixel);
  auto step = [&](const UnknownsRow& to) {
    return std::hypot(
        PlateValue(plate.xi, d.p, to.data()) - PlateValue(plate.xi, d.p, at.data()),
        PlateValue(plate.eta, d.p, to.data()) - PlateValue(plate.eta, d.p, at.data()));
  };
  return {step(right), step(up)};
}

double SquaredOffset(const PlateDesign& d, const PlateUnknowns& plate, int k) {
  const double* r = d.Row(k);
  const double dx = d.xi[k] - PlateValue(plate.xi, d.p, r);
  const double de = d.eta[k] - PlateValue(plate.eta, d.p, r);
  return dx * dx + de * de;
}

}  // namespace velmora::reduction
