// Least squares routines of the plate reduction: a multiple linear
// regression about the weighted means through the correlation matrix, its
// matrix inversion, the evaluation of a fit with its uncertainty, and the
// Chauvenet factor of the rejection passes.
//
// Matrices are stored column after column with a leading dimension ndim:
// element (j, k), counted from 1, lies at index (j - 1) + (k - 1) * ndim.
#pragma once

#include <cstdint>
#include <vector>

#include "reduction/routine_status.h"

namespace velmora::reduction {

// What FitRegression returns: the regression y^ = ybar + sum a_j (x_j - xbar_j).
struct RegressionFit {
  int m = 0;
  int ndim = 0;
  std::vector<double> xbar, sx, a, sa, ry;  // m each
  std::vector<double> c, cinv, p;           // ndim x m each
  double ybar = 0, sybar = 0, r = 0, q = 0, s = 0;
};

// x: ndim x npts (the terms of point i are consecutive), y and sig: npts.
void FitRegression(const double* x, const double* y, const double* sig, int npts, int m, int ndim,
                   RegressionFit& fit, RoutineStatus& err);

// Gauss-Jordan inversion with complete pivoting. a is not changed; ainv and p
// (a x ainv) are n x n with leading dimension ndim; q is the largest
// |p(i,j) - delta(i,j)|.
void InvertMatrix(const double* a, int n, int ndim, double* ainv, double* p, double& q,
                  RoutineStatus& err);

// The fitted value and its standard uncertainty at one row of m terms.
void EvaluateRegression(const RegressionFit& fit, const double* row, double& yhat, double& syhat,
                        RoutineStatus& err);

// The Chauvenet factor for n x f values; status 1, a message and 0 when
// n x f is not above 1.
double ChauvenetFactor(std::int32_t n, float f, RoutineStatus& err);

}  // namespace velmora::reduction
