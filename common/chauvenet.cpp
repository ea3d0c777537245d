#include "common/chauvenet.h"

#include <cmath>

namespace velmora::common {

std::optional<long double> ChauvenetLimit(long double a) {
  if (!(a > 1.0L)) return std::nullopt;
  constexpr long double c0 = 0.16444156791L;
  constexpr long double c1 = 0.680544246825L;
  constexpr long double c2 = 1.128081391617L;
  constexpr long double c3 = 0.690969348887L;
  constexpr long double c4 = 1.382719649631L;
  constexpr long double c5 = 0.1550470003116L;
  constexpr long double d0 = 1.385228141995L;
  constexpr long double d1 = 0.155024849822L;
  const long double u = 1.0L / std::sqrt(std::log(a));
  const long double p = ((((c1 - c0 * u) * u - c2) * u + c3) * u + c4) * u + c5;
  const long double q = (u + d0) * u + d1;
  return std::sqrt(2.0L) * p / (u * q);
}

}  // namespace velmora::common
