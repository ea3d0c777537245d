// The units in which the plate is fitted. The normalised pixel position
// ((x - 2048) / 2048) puts a small frame or a narrow strip in a corner of
// the unit square, where x, x2 and x3 are nearly the same function and the
// correlation matrix of the terms is close to singular. The fit is therefore
// made in the standards' own centred and scaled position, which spans the
// same polynomials; its coefficients are turned back into the terms of the
// normalised position for everything the program prints or derives from
// them.
#pragma once

#include <array>
#include <vector>

#include "reduction/least_squares.h"

namespace velmora::reduction {

inline constexpr int kMaxTerms = 14;  // regression rows hold terms up to the fourth order

// The terms of a position: x, y, x2, xy, y2, x3, x2y, xy2, y3, x4 ...
std::array<double, kMaxTerms> Terms(double x, double y);

class TermScaling {
 public:
  TermScaling() = default;
  // The centre and half range of the positions (normalised pixels); an
  // axis without range keeps the scale 1.
  TermScaling(const std::vector<double>& xs, const std::vector<double>& ys);

  // The terms of a normalised position in the fitting units.
  std::array<double, kMaxTerms> Terms(double x, double y) const;

  // Coefficients and standard errors, in the terms of the normalised
  // position, of a fit of m terms made in the fitting units.
  struct Coefficients {
    std::vector<double> value, error;
  };
  Coefficients InNormalisedTerms(const RegressionFit& fit, int m) const;

 private:
  double centreX_ = 0, centreY_ = 0, scaleX_ = 1, scaleY_ = 1;
};

}  // namespace velmora::reduction
