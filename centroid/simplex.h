// Downhill simplex (Nelder-Mead) minimisers of the three fit models.
// Deterministic: the vertex numbering decides every tie, so two calls with
// the same arguments make the same sequence of evaluations.
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <limits>

namespace velmora::spotwell {

template <int N>
using Point = std::array<float, N>;

template <int N>
using Objective = std::function<float(const Point<N>&)>;

// One search from params with the given initial steps. On return params is
// the best vertex and minimum its misfit. tol ends the search on the
// relative spread of the simplex values or on an absolute best value below
// it; factor is 1/N in single precision; at most 500 iterations.
//
// A misfit that is not a number counts as infinitely bad, like the infinite
// misfit of a point the model cannot take: the simplex moves away from such
// points, and a simplex with no finite value has nowhere to go and ends.
template <int N, class F>
void SimplexMinimise(Point<N>& params, const Point<N>& steps, F&& evaluate, float& minimum,
                     float tol, float factor) {
  auto objective = [&evaluate](const Point<N>& p) {
    const float value = evaluate(p);
    return std::isnan(value) ? std::numeric_limits<float>::infinity() : value;
  };
  constexpr int V = N + 1;
  std::array<Point<N>, V> vtx;
  std::array<float, V> val;
  // The start point is the last vertex; vertex k moves along axis k.
  for (int k = 0; k < N; ++k) {
    vtx[k] = params;
    vtx[k][k] = params[k] + steps[k];
  }
  vtx[N] = params;
  for (int k = 0; k < V; ++k) val[k] = objective(vtx[k]);

  Point<N> centroid, vtxref, vtxexp;
  int lo = 0;
  for (int iterations = 500;; --iterations) {
    int hi, nh;
    if (val[0] > val[1]) {
      hi = 0;
      nh = 1;
    } else {
      hi = 1;
      nh = 0;
    }
    for (int i = 0; i < V; ++i) {
      if (val[i] > val[hi]) {
        nh = hi;
        hi = i;
      } else if (val[i] > val[nh] && i != hi) {
        nh = i;
      }
    }
    lo = 0;
    for (int i = 1; i < V; ++i) {
      if (val[i] < val[lo]) lo = i;
    }
    const float fhi = val[hi], flo = val[lo];
    if (std::isinf(flo)) break;
    const float d = std::fabs(fhi) + std::fabs(flo);
    if (d == 0.0f) break;
    const float r = 2.0f * std::fabs(fhi - flo) / d;
    if (r < tol || flo < tol) break;

    for (int c = 0; c < N; ++c) {
      float sum = 0.0f;
      for (int i = 0; i < V; ++i) {
        if (i != hi) sum += vtx[i][c];
      }
      centroid[c] = sum * factor;
    }
    for (int c = 0; c < N; ++c) vtxref[c] = 2.0f * centroid[c] - vtx[hi][c];
    const float fr = objective(vtxref);
    if (fr <= flo) {
      for (int c = 0; c < N; ++c) vtxexp[c] = 2.0f * vtxref[c] - centroid[c];
      const float fe = objective(vtxexp);
      if (fe < flo) {
        vtx[hi] = vtxexp;
        val[hi] = fe;
      } else {
        vtx[hi] = vtxref;
        val[hi] = fr;
      }
    } else if (fr >= val[nh]) {
      if (fr < val[hi]) {
        vtx[hi] = vtxref;
        val[hi] = fr;
      }
      for (int c = 0; c < N; ++c) vtxexp[c] = 0.5f * (centroid[c] + vtx[hi][c]);
      const float fc = objective(vtxexp);
      if (fc < val[hi]) {
        vtx[hi] = vtxexp;
        val[hi] = fc;
      } else {
        for (int i = 0; i < V; ++i) {
          if (i == lo) continue;
          for (int c = 0; c < N; ++c) vtxref[c] = 0.5f * (vtx[i][c] + vtx[lo][c]);
          vtx[i] = vtxref;
          val[i] = objective(vtx[i]);
        }
      }
    } else {
      vtx[hi] = vtxref;
      val[hi] = fr;
    }
    // After the last iteration the vertex ranked best at its start is
    // returned, even when the iteration itself found a lower value.
    if (iterations == 1) break;
  }
  params = vtx[lo];
  minimum = val[lo];
}

// The position fit (x, y, amplitude). The objective is any callable taking
// a point and giving its misfit.
template <class F>
void MinimisePositionFit(Point<3>& params, const Point<3>& steps, F&& objective, float& minimum) {
  SimplexMinimise<3>(params, steps, objective, minimum, 1.0e-4f, 0.33333334f);
}
// The Gaussian point-spread fit (x, y, sigma, amplitude).
template <class F>
void MinimiseGaussianFit(Point<4>& params, const Point<4>& steps, F&& objective, float& minimum) {
  SimplexMinimise<4>(params, steps, objective, minimum, 1.0e-4f, 0.25f);
}
// The trailed-image fit (x, y, half-length, sigma, angle, amplitude), by
// default to the relative tolerance kTrailFitTolerance.
inline constexpr float kTrailFitTolerance = 1.0e-3f;
template <class F>
void MinimiseTrailFit(Point<6>& params, const Point<6>& steps, F&& objective, float& minimum,
                      float tolerance = kTrailFitTolerance) {
  SimplexMinimise<6>(params, steps, objective, minimum, tolerance, 0.16666667f);
}

}  // namespace velmora::spotwell
