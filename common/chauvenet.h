// The Chauvenet rejection limit, shared by the centroid and the plate
// reduction programs. Each program wraps it with its own status word and
// message; this core only computes.
#pragma once

#include <optional>

namespace velmora::common {

// The deviation z, in standard deviations, at which the two-sided tail
// probability of the normal distribution equals 1/a, by a rational
// approximation carried in extended precision. For a = 2n (the usual call
// with n values) the expected number of the n values beyond z is one half,
// which is Chauvenet's criterion. Nothing when a <= 1 (no such z).
std::optional<long double> ChauvenetLimit(long double a);

}  // namespace velmora::common
