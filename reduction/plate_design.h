// The plate as a linear least squares problem over the standards: each
// standard's row of unknowns (1, then the terms of its position in the
// fitting units of all the standards) and its standard coordinates, and the
// plate fitted to any chosen ones of them through the normal equations (the
// terms are centred and scaled, so they are well conditioned). The robust
// plate is found on it, and the plate the passes left is checked on it.
#pragma once

#include <array>
#include <vector>

#include "reduction/measurement_scatter.h"
#include "reduction/term_scaling.h"

namespace velmora::reduction {

struct Standard;

inline constexpr int kMaxUnknowns = kMaxTerms + 1;  // the constant and the terms, per axis

using UnknownsRow = std::array<double, kMaxUnknowns>;

struct PlateDesign {
  int n = 0, p = 0;  // standards, unknowns per axis
  TermScaling scaling;
  std::vector<double> rows;
  std::vector<double> xi, eta;
  std::vector<double> x, y;  // the standards' normalised pixel positions
  const double* Row(int k) const { return rows.data() + static_cast<std::size_t>(k) * p; }
  // The row of unknowns of a position (normalised pixels).
  UnknownsRow RowAt(double x, double y) const;
};

// The rows of unknowns of the standards (their xi and eta projected about
// the tangent point) for a plate of `terms` terms besides the constant.
PlateDesign MakePlateDesign(const std::vector<Standard>& stds, int terms);

// The unknowns of both axes.
struct PlateUnknowns {
  UnknownsRow xi{}, eta{};
};

// The Cholesky factor of the normal equations of a plate (lower triangle,
// p x p).
using NormalFactor = std::array<double, kMaxUnknowns * kMaxUnknowns>;

// The least squares plate of the standards listed. False when they cannot
// tell the terms apart.
bool SolveFor(const PlateDesign& d, const int* list, int count, PlateUnknowns& plate,
              NormalFactor* factor = nullptr);

// The least squares plate of all the standards of the design.
bool SolveForAll(const PlateDesign& d, PlateUnknowns& plate, NormalFactor* factor = nullptr);

// The leverage of a row on the plate: row' (X'X)^-1 row.
double Leverage(const NormalFactor& a, int p, const double* row);

// The leverage of a standard of the plate on the plate of the others at its
// place, h / (1 - h) for its leverage h on the plate of all: 1 or more where
// the plate of the others is no surer there than the standard itself;
// infinite where the others cannot tell the terms apart without it.
double LeverageOnTheOthers(const NormalFactor& a, int p, const double* row);

// L^-1 row for the factor L of a plate's normal equations: the dot product
// of two of them is row1' (X'X)^-1 row2, how far the plate moves at one
// row for a unit offset of the standard at the other.
UnknownsRow Whitened(const NormalFactor& a, int p, const double* row);

// How far the plate's value at `row` follows a standard's coordinate at
// `other`: row' (X'X)^-1 other.
double CrossLeverage(const NormalFactor& a, int p, const double* row, const double* other);

// The plate's value of one axis at a row of unknowns.
double PlateValue(const UnknownsRow& unknowns, int p, const double* row);

// The size of a pixel on the sky, along x and y, at the middle of the
// standards.
PixelScale PixelScaleOf(const PlateDesign& d, const PlateUnknowns& plate);

// The squared total offset of standard k from the plate.
double SquaredOffset(const PlateDesign& d, const PlateUnknowns& plate, int k);

}  // namespace velmora::reduction
