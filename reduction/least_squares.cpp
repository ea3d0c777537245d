/*
 * Fits, inverts and evaluates weighted linear regressions, and turns Chauvenet limits into
 * rejection factors. FitRegression weights each point by 1/sig², centres the terms and y on their
 * weighted means, and builds the correlation matrix of the terms. It inverts that matrix through
 * InvertMatrix and derives the coefficients, the scatter s, the coefficient uncertainties and the
 * multiple correlation r. EvaluateRegression needs a RegressionFit filled by a successful
 * FitRegression, since it reads its means, scales, inverse and scatters. Every routine reports
 * failure through err.status and err.Report, so callers check the status after each call.
 */
#include "reduction/least_squares.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/chauvenet.h"
#include "common/fixed_field.h"

namespace velmora::reduction {

namespace {

std::string Numbered(const char* text, int n) {
  return std::string(text) + common::FormatInt(n, 6);
}

}  // namespace

void FitRegression(const double* x, const double* y, const double* sig, int npts, int m, int ndim,
                   RegressionFit& fit, RoutineStatus& err) {
  // Outputs are reset first, so every early return leaves zeros in the scalar results.
  err.status = 0;
  fit.q = fit.sybar = fit.ybar = fit.r = fit.s = 0;
  fit.m = m;
  fit.ndim = ndim;
  // This return comes before the vectors are resized, so they keep whatever they held before.
  if (m < 1) {
    err.status = 1;
    err.Report("MLR", "Invalid number of terms");
    return;
  }
  // The matrices are column-major with leading dimension ndim and m columns; sizing them before
  // the point check means status 2 still leaves zero-filled arrays of full size.
  fit.xbar.assign(m, 0.0);
  fit.sx.assign(m, 0.0);
  fit.a.assign(m, 0.0);
  fit.sa.assign(m, 0.0);
  fit.ry.assign(m, 0.0);
  fit.c.assign(static_cast<std::size_t>(ndim) * m, 0.0);
  fit.cinv.assign(fit.c.size(), 0.0);
  fit.p.assign(fit.c.size(), 0.0);
  // The m slopes and the mean use m + 1 degrees of freedom, so at least m + 1 points are needed.
  if (npts <= m) {
    err.status = 2;
    err.Report("MLR", "Too few data points to fit");
    return;
  }
  // Term j of point i: a point's terms are consecutive and points lie ndim apart.
  auto X = [&](int j, int i) { return x[j + static_cast<std::size_t>(i) * ndim]; };
  auto C = [&](std::vector<double>& mat, int j, int k) -> double& {
    return mat[j + static_cast<std::size_t>(k) * ndim];
  };

  double sw = 0, swy = 0;
  std::vector<double> w(npts);
  for (int i = 0; i < npts; ++i) {
    // A zero sigma is rejected before it divides; a sigma of 0.5 gives weight 4.
    if (sig[i] == 0) {
      err.status = 3;
      err.Report("MLR", Numbered("Entry with zero error: ", i + 1));
      return;
    }
    w[i] = 1.0 / (sig[i] * sig[i]);
    sw += w[i];
    swy += w[i] * y[i];
    for (int j = 0; j < m; ++j) fit.xbar[j] += w[i] * X(j, i);
  }
  fit.ybar = swy / sw;
  for (int j = 0; j < m; ++j) fit.xbar[j] /= sw;

  double syy = 0;
  // Only the lower triangle (k <= j) of sjk is filled, and it uses leading dimension m, not ndim.
  std::vector<double> sjy(m, 0.0), sjk(static_cast<std::size_t>(m) * m, 0.0);
  for (int i = 0; i < npts; ++i) {
    const double dy = y[i] - fit.ybar;
    syy += w[i] * dy * dy;
    for (int j = 0; j < m; ++j) {
      const double dxj = X(j, i) - fit.xbar[j];
      sjy[j] += w[i] * dxj * dy;
      for (int k = 0; k <= j; ++k) sjk[j + k * m] += w[i] * dxj * (X(k, i) - fit.xbar[k]);
    }
  }
  // sy is zero only when every y equals the weighted mean, which would leave the correlations
  // undefined.
  const double sy = std::sqrt(syy);
  if (sy == 0) {
    err.status = 4;
    err.Report("MLR", "No variance in dependent variable");
    return;
  }
  for (int j = 0; j < m; ++j) {
    fit.sx[j] = std::sqrt(sjk[j + j * m]);
    if (fit.sx[j] == 0) {
      err.status = 5;
      err.Report("MLR", Numbered("No variance in independent variable: ", j + 1));
      return;
    }
    // The weighted correlation of term j with y; C becomes the symmetric correlation matrix with
    // unit diagonal, mirrored from sjk's lower triangle.
    fit.ry[j] = sjy[j] / (fit.sx[j] * sy);
    C(fit.c, j, j) = 1.0;
    for (int k = 0; k < j; ++k) {
      C(fit.c, j, k) = C(fit.c, k, j) = sjk[j + k * m] / (fit.sx[j] * fit.sx[k]);
    }
  }

  // Inverting the correlation matrix rather than raw sums keeps its entries within -1 to 1; the
  // status this call sets stays in err unless status 6 is set later.
  InvertMatrix(fit.c.data(), m, ndim, fit.cinv.data(), fit.p.data(), fit.q, err);

  for (int j = 0; j < m; ++j) {
    double sum = 0;
    for (int k = 0; k < m; ++k) sum += C(fit.cinv, j, k) * fit.ry[k];
    // The standardised coefficients C^-1 ry are turned back into y per unit of term j by sy /
    // sx[j].
    fit.a[j] = sum * sy / fit.sx[j];
  }
  double chisq = 0;
  for (int i = 0; i < npts; ++i) {
    double yhat = fit.ybar;
    for (int j = 0; j < m; ++j) yhat += fit.a[j] * (X(j, i) - fit.xbar[j]);
    const double d = (y[i] - yhat) / sig[i];
    chisq += d * d;
  }
  // The root of the reduced chi-square over npts - m - 1 degrees of freedom; it is set to 0 when
  // that count is zero.
  fit.s = npts == m + 1 ? 0.0 : std::sqrt(chisq / (npts - m - 1));
  fit.sybar = fit.s / std::sqrt(sw);
  double r2 = 0;
  for (int j = 0; j < m; ++j) {
    double diag = C(fit.cinv, j, j);
    if (diag < 0) {
      err.status = 6;
      err.Report("MLR", Numbered("Error matrix diagonal element negative: ", j + 1));
    }
    // fabs lets a negative diagonal still give a value after status 6 is set.
    fit.sa[j] = fit.s * std::sqrt(std::fabs(diag)) / fit.sx[j];
    // r² is the sum of standardised coefficient times correlation with y.
    r2 += fit.a[j] * (fit.sx[j] / sy) * fit.ry[j];
  }
  fit.r = std::sqrt(r2);
}

void InvertMatrix(const double* a, int n, int ndim, double* ainv, double* p, double& q,
                  RoutineStatus& err) {
  err.status = 0;
  // With no rows, ainv and p are left untouched.
  if (n < 1) {
    q = 0;
    return;
  }
  // 1-based column-major accessors; the work is done in ainv so a stays unchanged.
  auto A = [&](int i, int j) -> double& {
    return ainv[(i - 1) + static_cast<std::size_t>(j - 1) * ndim];
  };
  auto A0 = [&](int i, int j) { return a[(i - 1) + static_cast<std::size_t>(j - 1) * ndim]; };
  auto P = [&](int i, int j) -> double& {
    return p[(i - 1) + static_cast<std::size_t>(j - 1) * ndim];
  };
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) A(i, j) = A0(i, j);
  }
  std::vector<int> rowOf(n + 1), colOf(n + 1);
  for (int k = 1; k <= n; ++k) {
    double best = 0;
    int bi = k, bj = k;
    for (int i = k; i <= n; ++i) {
      for (int j = k; j <= n; ++j) {
        // Complete pivoting picks the largest magnitude in the remaining submatrix; with >=, a tie
        // goes to the element found last.
        if (std::fabs(A(i, j)) >= best) {
          best = std::fabs(A(i, j));
          bi = i;
          bj = j;
        }
      }
    }
    rowOf[k] = bi;
    colOf[k] = bj;
    const double pivot = A(bi, bj);
    // A zero pivot zeroes ainv and p, and q = 1 marks the failure.
    if (pivot == 0) {
      for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= n; ++i) A(i, j) = P(i, j) = 0;
      }
      q = 1.0;
      err.status = 1;
      err.Report("MATINV", "Matrix is singular");
      return;
    }
    if (bi != k) {
      for (int j = 1; j <= n; ++j) std::swap(A(k, j), A(bi, j));
    }
    if (bj != k) {
      for (int i = 1; i <= n; ++i) std::swap(A(i, k), A(i, bj));
    }
    // Column k is negated and divided by the pivot before the update uses it, and row k is divided
    // only after, so the update still reads the undivided row.
    for (int i = 1; i <= n; ++i) {
      if (i != k) A(i, k) = -A(i, k) / pivot;
    }
    for (int i = 1; i <= n; ++i) {
      if (i == k) continue;
      for (int j = 1; j <= n; ++j) {
        if (j != k) A(i, j) += A(i, k) * A(k, j);
      }
    }
    for (int j = 1; j <= n; ++j) {
      if (j != k) A(k, j) /= pivot;
    }
    A(k, k) = 1.0 / pivot;
  }
  // Swaps are undone in reverse order; a row swap of the matrix becomes a column swap of the
  // inverse and the reverse.
  for (int k = n; k >= 1; --k) {
    if (rowOf[k] > k) {
      for (int i = 1; i <= n; ++i) std::swap(A(i, k), A(i, rowOf[k]));
    }
    if (colOf[k] > k) {
      for (int j = 1; j <= n; ++j) std::swap(A(k, j), A(colOf[k], j));
    }
  }
  // The inverse is checked by forming a·ainv into p; a deviation above 1e-10 sets status 2 but
  // keeps the inverse.
  q = 0;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      double sum = 0;
      for (int l = 1; l <= n; ++l) sum += A0(i, l) * A(l, j);
      P(i, j) = sum;
      q = std::max(q, std::fabs(sum - (i == j ? 1.0 : 0.0)));
    }
  }
  if (q > 1e-10) {
    err.status = 2;
    err.Report("MATINV", "Poor inverse matrix found");
  }
}

void EvaluateRegression(const RegressionFit& fit, const double* row, double& yhat, double& syhat,
                        RoutineStatus& err) {
  err.status = 0;
  const int m = fit.m;
  // yhat is set before any check, so it holds a value even on the error returns.
  yhat = fit.ybar;
  for (int j = 0; j < m; ++j) yhat += fit.a[j] * (row[j] - fit.xbar[j]);
  if (m < 1) {
    // With no terms, only the mean's uncertainty remains.
    syhat = std::fabs(fit.sybar);
    return;
  }
  for (int j = 0; j < m; ++j) {
    if (fit.sx[j] == 0) {
      err.status = 1;
      syhat = 0;
      err.Report("MLRFIT", Numbered("Invalid argument: ", j + 1));
      return;
    }
  }
  // The centred row's quadratic form through the inverse correlation matrix, rescaled to term
  // units by sx; adding sybar² gives the variance of the mean plus the slopes.
  double sum = 0;
  for (int j = 0; j < m; ++j) {
    for (int k = 0; k < m; ++k) {
      sum += (row[j] - fit.xbar[j]) * (row[k] - fit.xbar[k]) *
             fit.cinv[j + static_cast<std::size_t>(k) * fit.ndim] / (fit.sx[j] * fit.sx[k]);
    }
  }
  const double v = fit.sybar * fit.sybar + fit.s * fit.s * sum;
  if (v < 0) {
    err.status = 2;
    syhat = 0;
    err.Report("MLRFIT", "Negative uncertainty squared");
    return;
  }
  syhat = std::sqrt(v);
}

double ChauvenetFactor(std::int32_t n, float f, RoutineStatus& err) {
  // For example, n = 20 and f = 0.5 give x = 10; status is set to 0 only on success.
  const float x = static_cast<float>(n) * f;
  auto limit = common::ChauvenetLimit(x);
  if (!limit) {
    err.status = 1;
    err.Report("CHAUV", "Invalid argument(s)");
    return 0;
  }
  err.status = 0;
  return static_cast<double>(*limit);
}

}  // namespace velmora::reduction
