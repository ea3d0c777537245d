// Spotwell's numerical library: the Chauvenet limit, the iterated mean with
// Chauvenet rejection, moments, the k-th smallest value and the angle
// routines. Values are single precision; the Chauvenet limit and the angle
// routines work in extended precision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>

namespace velmora::spotwell {

// The shared status word of the library routines: 0 success, 1 invalid
// argument or too few elements, 2 excessive rejection. The main program
// also keeps the status of its own reads in it (negative at end of file).
namespace liberr {
// One status word per thread: the turns of a measurement pass run on
// several threads at once. constinit: it needs no per-thread initialiser,
// so every use reaches the variable directly.
extern thread_local constinit int errorcode;
// Where the routines write their one-line messages (standard error unless a
// run redirects it). Only the main thread's routines have messages to
// write: a turn's calls cannot fail.
extern std::ostream* messages;
}  // namespace liberr

// The rejection limit in standard deviations for count values (a value is
// rejected beyond it); "***CHAUVENET: Invalid argument(s)" and 0 when
// count x factor is not above 1.
long double ChauvenetRejectionLimit(int count, float factor = 2.0f);

struct WeightedMeanResult {
  float mean = 0, sd = 0, sdm = 0, scatter = 0;
  int kept = 0;
};

// Weighted mean of the first n values with iterated Chauvenet rejection.
// sigmas are the uncertainties (0 drops a value); with scale on, the
// deviations are scaled by the scatter factor. residuals and normres (the
// length of values) receive the residuals of every element, kept or not.
WeightedMeanResult WeightedMeanWithRejection(std::span<const float> values,
                                             std::span<const float> sigmas, bool scale, int n,
                                             std::span<float> residuals, std::span<float> normres);

// Mean and sample standard deviation (divisor n - 1) of the first n values.
void MeanAndDeviation(std::span<const float> values, int n, float& mean, float& sd);

// The k-th smallest value (k from 1); rearranges values in place by
// partitioning. k <= 1 and k >= size scan without changing the array.
float SelectKthSmallest(std::span<float> values, int k);

// The k-th smallest key (k from 0, below keys.size()), found by counting
// each byte of the keys in turn; keys are left as they are.
std::uint16_t SelectKthSmallestKey(std::span<const std::uint16_t> keys, std::size_t k);

// Angular distance of two sky positions in radians (haversine formula).
long double GreatCircleDistance(long double ra1, long double dec1, long double ra2,
                                long double dec2);

// Sexagesimal to decimal: |units| + |minutes|/60 + |seconds|/3600, negated
// when sign is '-'.
long double SexagesimalToDecimal(char sign, int units, int minutes, long double seconds);

long double DegreesToRadians(long double degrees);

}  // namespace velmora::spotwell
