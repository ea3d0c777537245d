/*
 * Converts between sky angles, gnomonic tangent-plane coordinates, rectangular vectors and
 * fixed-width sexagesimal texts. The functions share no state. PositionTextsOf chains
 * RectangularToSpherical, rounding to whole units of the last decimal, and Sexagesimal, which
 * splits those units into fields.
 */
#include "reduction/spherical.h"

#include <cmath>
#include <numbers>

#include "common/fixed_field.h"

namespace velmora::reduction {

std::string ToUpperCase(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The sign character is applied after summing, so sign '-', d 0, m 30, s 0 gives -0.5, which a
// negative d could not express.
double SexagesimalToDecimal(char sign, std::int32_t d, std::int32_t m, double s) {
  double value = d + m / 60.0 + s / 3600.0;
  return sign == '-' ? -value : value;
}

double DegreesToRadians(double degrees) { return degrees * 0.017453292519943295; }
double RadiansToDegrees(double radians) { return radians * 57.29577951308232; }

void SkyToStandardCoordinates(double ra, double dec, double ra0, double dec0, double& xi,
                              double& eta, RoutineStatus& err) {
  const double dra = ra - ra0;
  // d is the cosine of the distance from the centre; only exactly 0 is refused, so points beyond
  // 90 degrees (d below 0) still project.
  const double d = std::sin(dec0) * std::sin(dec) + std::cos(dec0) * std::cos(dec) * std::cos(dra);
  if (d == 0.0) {
    xi = eta = 0.0;
    err.status = 1;
    err.Report("ASTRSC", "Object 90 degrees from center");
    return;
  }
  err.status = 0;
  xi = std::cos(dec) * std::sin(dra) / d;
  eta = (std::cos(dec0) * std::sin(dec) - std::sin(dec0) * std::cos(dec) * std::cos(dra)) / d;
}

void StandardCoordinatesToSky(double xi, double eta, double ra0, double dec0, double& ra,
                              double& dec) {
  const double d = std::cos(dec0) - eta * std::sin(dec0);
  const double n = std::sin(dec0) + eta * std::cos(dec0);
  const double r = std::sqrt(xi * xi + d * d);
  // r is 0 only at a pole of the sky, where right ascension is undefined; the sign of n picks
  // which pole.
  if (r == 0.0) {
    ra = 0.0;
    dec = n < 0 ? -std::numbers::pi / 2 : std::numbers::pi / 2;
    return;
  }
  ra = ra0 + std::atan2(xi, d);
  dec = std::atan(n / r);
}

Vector3 SphericalToRectangular(double r, double ra, double dec) {
  return {r * std::cos(dec) * std::cos(ra), r * std::cos(dec) * std::sin(ra), r * std::sin(dec)};
}

void RectangularToSpherical(const Vector3& v, double& r, double& ra, double& dec) {
  r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (r == 0.0) {
    ra = dec = 0.0;
    return;
  }
  ra = Atan2FullCircle(v[1], v[0]);
  // The atan2 form keeps dec within -pi/2..pi/2.
  const double z = v[2] / r;
  dec = std::atan2(z, std::sqrt(1.0 - z * z));
}

double Atan2FullCircle(double y, double x) {
  if (x == 0.0 && y == 0.0) return 0.0;
  double a = std::atan2(y, x);
  return a < 0 ? a + 2 * std::numbers::pi : a;
}

double GreatCircleDistance(double ra1, double dec1, double ra2, double dec2) {
  const double sd = std::sin((dec2 - dec1) / 2);
  const double sa = std::sin((ra2 - ra1) / 2);
  // h is the haversine of the distance; the atan2 form keeps small distances precise where an
  // arccosine of a near-1 cosine would not.
  const double h = sd * sd + std::cos(dec1) * std::cos(dec2) * sa * sa;
  return 2 * std::atan2(std::sqrt(h), std::sqrt(1 - h));
}

char SignCharacter(double value) { return value > 0 ? '+' : value < 0 ? '-' : ' '; }

double RightAscensionDifference(double ra1, double ra2) {
  // std::remainder gives -pi..pi; mapping -pi to pi makes the range (-pi, pi]. For example, 0.1
  // and 2pi - 0.1 differ by 0.2, not by nearly 2pi.
  double d = std::remainder(ra1 - ra2, 2 * std::numbers::pi);
  return d == -std::numbers::pi ? std::numbers::pi : d;
}

namespace {

// "aa bb cc.ddd" of a whole number of units of 10^-decimals seconds.
std::string Sexagesimal(long long units, int decimals) {
  long long scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  // With 3 decimals, 45296789 units give fraction 789 and seconds 45296, then 12, 34 and 56: "12
  // 34 56.789".
  const long long fraction = units % scale;
  long long seconds = units / scale;
  const long long whole = seconds / 3600;
  const long long minutes = (seconds / 60) % 60;
  seconds %= 60;
  std::string out = common::FormatInt(whole, 2, 2) + " " + common::FormatInt(minutes, 2, 2) + " " +
                    common::FormatInt(seconds, 2, 2) + ".";
  if (decimals > 0) out += common::FormatInt(fraction, decimals, decimals);
  return out;
}

}  // namespace

PositionTexts PositionTextsOf(const Vector3& v, int ndpra, int ndpdec) {
  double r, ra, dec;
  RectangularToSpherical(v, r, ra, dec);
  double raScale = 1, decScale = 1;
  for (int i = 0; i < ndpra; ++i) raScale *= 10;
  for (int i = 0; i < ndpdec; ++i) decScale *= 10;
  // Whole units of the last decimal, rounded; the carry reaches minutes and
  // hours by itself, and a full day of right ascension is 0h again.
  const long long raDay = 86400LL * static_cast<long long>(raScale);
  // Rounding happens before the split, so an ra that rounds to a full day of units becomes 0 after
  // the modulo.
  long long raUnits = std::llround(RadiansToDegrees(ra) / 15.0 * 3600.0 * raScale);
  raUnits %= raDay;
  if (raUnits < 0) raUnits += raDay;
  // The magnitude is rounded, and the sign is added afterwards, so a tiny southern dec that rounds
  // to zero prints '+'.
  const long long decUnits = std::llround(std::fabs(RadiansToDegrees(dec)) * 3600.0 * decScale);
  PositionTexts out;
  out.ra = Sexagesimal(raUnits, ndpra);
  out.dec = std::string(1, dec < 0 && decUnits != 0 ? '-' : '+') + Sexagesimal(decUnits, ndpdec);
  return out;
}

}  // namespace velmora::reduction
