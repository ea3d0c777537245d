// Spherical coordinates, the gnomonic projection and the position texts of
// the plate reduction. Angles in radians, values in double precision.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "reduction/routine_status.h"

namespace velmora::reduction {

using Vector3 = std::array<double, 3>;

// Every byte a-z becomes A-Z; all other bytes are copied unchanged.
std::string ToUpperCase(const std::string& text);

// d + m/60 + s/3600 (signs of the numbers used as given), negated when sign
// is '-'.
double SexagesimalToDecimal(char sign, std::int32_t d, std::int32_t m, double s);

double DegreesToRadians(double degrees);
double RadiansToDegrees(double radians);

// Gnomonic projection of (ra, dec) about the centre (ra0, dec0). Status 1 and
// a message for a point exactly 90 degrees from the centre (xi = eta = 0).
void SkyToStandardCoordinates(double ra, double dec, double ra0, double dec0, double& xi,
                              double& eta, RoutineStatus& err);

// Inverse projection; ra is not brought into 0..2pi.
void StandardCoordinatesToSky(double xi, double eta, double ra0, double dec0, double& ra,
                              double& dec);

Vector3 SphericalToRectangular(double r, double ra, double dec);
void RectangularToSpherical(const Vector3& v, double& r, double& ra, double& dec);

// atan2(y, x) in 0..2pi; 0 when both are 0.
double Atan2FullCircle(double y, double x);

// Great-circle distance (haversine formula).
double GreatCircleDistance(double ra1, double dec1, double ra2, double dec2);

// '+' above 0, '-' below 0, blank otherwise.
char SignCharacter(double value);

// (fitted - catalogue) right ascension brought into (-pi, pi], so that a
// field across 0h gives small differences.
double RightAscensionDifference(double ra1, double ra2);

struct PositionTexts {
  std::string ra;   // "hh mm ss.sss..." with ndpra decimals
  std::string dec;  // sign, "dd mm ss.ss..." with ndpdec decimals
};

// The texts of a rectangular vector's direction. The seconds are rounded to
// the decimals shown, with the carry into minutes, hours and degrees (24h
// becomes 0h). The declination sign is '-' only for a text that is not all
// zero and south, otherwise '+'.
PositionTexts PositionTextsOf(const Vector3& v, int ndpra = 5, int ndpdec = 4);

}  // namespace velmora::reduction
