// The angle constants of star finding and matching, to the digits the
// stored values have always been computed with.
#pragma once

namespace velmora::stars {

inline constexpr double kHalfPi = 1.5707963267949;
inline constexpr double kPi = 3.1415926535898;
inline constexpr double kDegreesPerRadian = 57.2957795130823;

}  // namespace velmora::stars
