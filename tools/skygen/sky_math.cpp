#include "tools/skygen/sky_math.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace velmora::skygen {
namespace {

double Wrap360(double degrees) {
  double wrapped = std::fmod(degrees, 360.0);
  if (wrapped < 0.0) wrapped += 360.0;
  if (wrapped >= 360.0) wrapped -= 360.0;
  return wrapped;
}

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

const std::int64_t kDaysTo2000 = DaysFromCivil(2000, 1, 1);

// Splits a sexagesimal text into its numbers; blanks or ':' separate fields.
std::optional<std::vector<double>> SexagesimalFields(const std::string& text, bool* negative) {
  std::string body = text;
  *negative = false;
  size_t start = body.find_first_not_of(' ');
  if (start == std::string::npos) return std::nullopt;
  body = body.substr(start);
  if (body[0] == '+' || body[0] == '-') {
    *negative = body[0] == '-';
    body = body.substr(1);
  }
  std::vector<double> fields;
  size_t pos = 0;
  while (pos < body.size()) {
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == ':')) ++pos;
    if (pos >= body.size()) break;
    const char* begin = body.c_str() + pos;
    char* end = nullptr;
    if (!(std::isdigit(static_cast<unsigned char>(*begin)) || *begin == '.')) return std::nullopt;
    double value = std::strtod(begin, &end);
    if (end == begin) return std::nullopt;
    fields.push_back(value);
    pos += static_cast<size_t>(end - begin);
    if (pos < body.size() && body[pos] != ' ' && body[pos] != ':') return std::nullopt;
  }
  if (fields.empty() || fields.size() > 3) return std::nullopt;
  for (size_t i = 1; i < fields.size(); ++i) {
    if (fields[i] >= 60.0) return std::nullopt;
  }
  return fields;
}

std::optional<double> ParseAngle(const std::string& text, double unit, double limit) {
  bool negative = false;
  auto fields = SexagesimalFields(text, &negative);
  if (!fields) return std::nullopt;
  double value = 0.0;
  if (fields->size() == 1) {
    value = (*fields)[0];  // decimal degrees
  } else {
    double scale = 1.0;
    for (double field : *fields) {
      value += field / scale;
      scale *= 60.0;
    }
    value *= unit;
  }
  if (negative) value = -value;
  if (std::fabs(value) > limit) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Standard> SkyToStandard(const SkyPosition& tangent, const SkyPosition& p) {
  double a0 = tangent.ra * kRadPerDeg, d0 = tangent.dec * kRadPerDeg;
  double a = p.ra * kRadPerDeg, d = p.dec * kRadPerDeg;
  double delta = a - a0;
  double q = std::sin(d0) * std::sin(d) + std::cos(d0) * std::cos(d) * std::cos(delta);
  if (q <= 0.0) return std::nullopt;
  Standard s;
  s.xi = std::cos(d) * std::sin(delta) / q;
  s.eta = (std::cos(d0) * std::sin(d) - std::sin(d0) * std::cos(d) * std::cos(delta)) / q;
  return s;
}

SkyPosition StandardToSky(const SkyPosition& tangent, const Standard& s) {
  double a0 = tangent.ra * kRadPerDeg, d0 = tangent.dec * kRadPerDeg;
  double denominator = std::cos(d0) - s.eta * std::sin(d0);
  double a = a0 + std::atan2(s.xi, denominator);
  double d = std::atan2(std::sin(d0) + s.eta * std::cos(d0), std::hypot(s.xi, denominator));
  return {Wrap360(a / kRadPerDeg), d / kRadPerDeg};
}

SkyPosition MoveAlongGreatCircle(const SkyPosition& from, double distanceArcsec,
                                 double positionAngleDeg) {
  double d1 = from.dec * kRadPerDeg;
  double r = distanceArcsec / kArcsecPerRad;
  double pa = positionAngleDeg * kRadPerDeg;
  double sinD2 = std::sin(d1) * std::cos(r) + std::cos(d1) * std::sin(r) * std::cos(pa);
  double d2 = std::asin(std::fmax(-1.0, std::fmin(1.0, sinD2)));
  double dRa =
      std::atan2(std::sin(pa) * std::sin(r) * std::cos(d1), std::cos(r) - std::sin(d1) * sinD2);
  return {Wrap360(from.ra + dRa / kRadPerDeg), d2 / kRadPerDeg};
}

double SeparationArcsec(const SkyPosition& a, const SkyPosition& b) {
  // Haversine-free vector form, accurate for small and large separations.
  double a1 = a.ra * kRadPerDeg, d1 = a.dec * kRadPerDeg;
  double a2 = b.ra * kRadPerDeg, d2 = b.dec * kRadPerDeg;
  double x1 = std::cos(d1) * std::cos(a1), y1 = std::cos(d1) * std::sin(a1), z1 = std::sin(d1);
  double x2 = std::cos(d2) * std::cos(a2), y2 = std::cos(d2) * std::sin(a2), z2 = std::sin(d2);
  double cx = y1 * z2 - z1 * y2, cy = z1 * x2 - x1 * z2, cz = x1 * y2 - y1 * x2;
  double dot = x1 * x2 + y1 * y2 + z1 * z2;
  return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), dot) * kArcsecPerRad;
}

double PositionAngleDeg(const SkyPosition& a, const SkyPosition& b) {
  double d1 = a.dec * kRadPerDeg, d2 = b.dec * kRadPerDeg;
  double delta = (b.ra - a.ra) * kRadPerDeg;
  double pa =
      std::atan2(std::sin(delta) * std::cos(d2),
                 std::cos(d1) * std::sin(d2) - std::sin(d1) * std::cos(d2) * std::cos(delta));
  return Wrap360(pa / kRadPerDeg);
}

std::string FormatRa(double degrees, char separator) {
  long long millis = std::llround(Wrap360(degrees) / 15.0 * 3600000.0);
  if (millis >= 24LL * 3600000) millis -= 24LL * 3600000;
  int hours = static_cast<int>(millis / 3600000);
  int minutes = static_cast<int>(millis / 60000 % 60);
  double seconds = static_cast<double>(millis % 60000) / 1000.0;
  char text[32];
  std::snprintf(text, sizeof text, "%02d%c%02d%c%06.3f", hours, separator, minutes, separator,
                seconds);
  return text;
}

std::string FormatDec(double degrees, char separator) {
  long long centis = std::llround(std::fabs(degrees) * 360000.0);
  int whole = static_cast<int>(centis / 360000);
  int minutes = static_cast<int>(centis / 6000 % 60);
  double seconds = static_cast<double>(centis % 6000) / 100.0;
  char text[32];
  std::snprintf(text, sizeof text, "%c%02d%c%02d%c%05.2f", degrees < 0.0 && centis > 0 ? '-' : '+',
                whole, separator, minutes, separator, seconds);
  return text;
}

std::optional<double> ParseRa(const std::string& text) {
  auto value = ParseAngle(text, 15.0, 360.0);
  if (!value || *value < 0.0 || *value >= 360.0) return std::nullopt;
  return value;
}

std::optional<double> ParseDec(const std::string& text) { return ParseAngle(text, 1.0, 90.0); }

Instant InstantFromCivil(const CivilTime& t) {
  std::int64_t days =
      DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) -
      kDaysTo2000;
  return static_cast<double>(days) * 86400.0 + t.hour * 3600.0 + t.minute * 60.0 + t.second;
}

CivilTime CivilFromInstant(Instant instant) {
  long long millis = std::llround(instant * 1000.0);
  long long days = millis / 86400000;
  long long rest = millis % 86400000;
  if (rest < 0) {
    rest += 86400000;
    --days;
  }
  CivilTime t;
  CivilFromDays(days + kDaysTo2000, &t.year, &t.month, &t.day);
  t.hour = static_cast<int>(rest / 3600000);
  t.minute = static_cast<int>(rest / 60000 % 60);
  t.second = static_cast<double>(rest % 60000) / 1000.0;
  return t;
}

std::optional<Instant> ParseInstant(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, used = 0;
  double second = 0.0;
  char separator = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%lf%n", &year, &month, &day, &separator,
                  &hour, &minute, &second, &used) != 7 ||
      static_cast<size_t>(used) != text.size() || (separator != 'T' && separator != ' ')) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second < 0.0 ||
      second >= 60.0) {
    return std::nullopt;
  }
  int backYear, backMonth, backDay;  // rejects 2026-02-30 and the like
  CivilFromDays(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)),
                &backYear, &backMonth, &backDay);
  if (backYear != year || backMonth != month || backDay != day) return std::nullopt;
  return InstantFromCivil({year, month, day, hour, minute, second});
}

std::string FormatDate(Instant instant) {
  CivilTime t = CivilFromInstant(instant);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
  return text;
}

std::string FormatTime(Instant instant) {
  CivilTime t = CivilFromInstant(instant);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%06.3f", t.hour, t.minute, t.second);
  return text;
}

std::string FormatIsoTime(Instant instant) {
  return FormatDate(instant) + "T" + FormatTime(instant);
}

double JulianDate(Instant instant) { return 2451544.5 + instant / 86400.0; }

double YearsSinceJ2016(Instant instant) { return (JulianDate(instant) - 2457389.0) / 365.25; }

}  // namespace velmora::skygen
