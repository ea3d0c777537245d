// The angle constants of star finding and matching, to the digits the
// stored values have always been computed with.
#pragma once

#include <algorithm>
#include <cmath>

namespace velmora::stars {

inline constexpr double kHalfPi = 1.5707963267949;
inline constexpr double kPi = 3.1415926535898;
inline constexpr double kDegreesPerRadian = 57.2957795130823;

// How far apart two axes lie, in radians (0 to pi/2): a star's angle and
// the same angle plus pi give one axis.
inline double AxisDifference(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), kPi);
  return std::min(d, kPi - d);
}

}  // namespace velmora::stars
