// Spherical astronomy the generator needs: the gnomonic (tangent-plane)
// projection, motion along a great circle, sexagesimal texts and UTC instants.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::skygen {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadPerDeg = kPi / 180.0;
constexpr double kArcsecPerRad = 206264.80624709635516;

// A direction on the sky, degrees: ra in [0, 360), dec in [-90, 90].
struct SkyPosition {
  double ra = 0.0;
  double dec = 0.0;
};

// Standard coordinates of the gnomonic projection about a tangent point,
// radians: xi grows towards the east (increasing RA), eta towards the north.
struct Standard {
  double xi = 0.0;
  double eta = 0.0;
};

// Nothing when p lies 90 degrees or more from the tangent point.
std::optional<Standard> SkyToStandard(const SkyPosition& tangent, const SkyPosition& p);
SkyPosition StandardToSky(const SkyPosition& tangent, const Standard& s);

// The point reached from `from` after moving `distanceArcsec` along the great
// circle that leaves it at position angle `positionAngleDeg` (north through east).
SkyPosition MoveAlongGreatCircle(const SkyPosition& from, double distanceArcsec,
                                 double positionAngleDeg);
double SeparationArcsec(const SkyPosition& a, const SkyPosition& b);
// Position angle of b seen from a, degrees in [0, 360).
double PositionAngleDeg(const SkyPosition& a, const SkyPosition& b);

// "hh:mm:ss.sss" and "+dd:mm:ss.ss", rounded (never a 60 in the minutes or
// seconds), with `separator` between the fields.
std::string FormatRa(double degrees, char separator = ':');
std::string FormatDec(double degrees, char separator = ':');
// Accepts "hh:mm:ss.s", "hh mm ss.s" or decimal degrees ("153.25"); nothing
// when the text is not one of these or out of range.
std::optional<double> ParseRa(const std::string& text);
std::optional<double> ParseDec(const std::string& text);

// A UTC instant: seconds since 2000-01-01T00:00:00 (no leap seconds).
using Instant = double;

struct CivilTime {
  int year = 2000;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  double second = 0.0;
};

Instant InstantFromCivil(const CivilTime& t);
// Rounded to the millisecond first, so the fields never show 60 seconds.
CivilTime CivilFromInstant(Instant instant);
// "yyyy-mm-ddThh:mm:ss.sss" or "yyyy-mm-dd hh:mm:ss"; nothing when malformed.
std::optional<Instant> ParseInstant(const std::string& text);
std::string FormatDate(Instant instant);     // yyyy-mm-dd
std::string FormatTime(Instant instant);     // hh:mm:ss.sss
std::string FormatIsoTime(Instant instant);  // yyyy-mm-ddThh:mm:ss.sss
double JulianDate(Instant instant);
// Julian years since the catalogue epoch J2016.0 (the reference of GAIA DR3).
double YearsSinceJ2016(Instant instant);

}  // namespace velmora::skygen
