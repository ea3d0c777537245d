/*
 * Makes synthetic measurement files whose true plate is known, so that the reduction can be
 * checked against the truth. TruePosition maps a pixel to the sky through a scaled, rotated and
 * distorted plate, followed by an inverse gnomonic projection. MakeField draws the standards'
 * pixels, magnitudes and noise from generators seeded by spec.seed, so the same spec always gives
 * the same field. It writes an exposure line, AXIS and CENTER lines, one fixed-column line per
 * standard and one per object. With the text it returns the objects' true sky positions.
 */
#include "reduction/bench/synthetic_plate.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>

namespace velmora::reduction::synthetic {

namespace {

constexpr double kArcsecPerRad = 180.0 * 3600.0 / std::numbers::pi;

// Right-aligns v in w characters with d decimals. A number too wide for w becomes w asterisks; for
// example, Fixed(123456.7, 5, 2) gives "*****".
std::string Fixed(double v, int w, int d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", w, d, v);
  std::string s(buf);
  return s.size() > static_cast<std::size_t>(w) ? std::string(w, '*') : s;
}

// Columns count from 1. The line is padded with spaces up to the end of the text, which then
// overwrites what stood there.
std::string Put(std::string line, int col, const std::string& text) {
  if (line.size() < col - 1 + text.size()) line.resize(col - 1 + text.size(), ' ');
  line.replace(col - 1, text.size(), text);
  return line;
}

// "aa bb cc.ddd" from a value in units (hours or degrees), rounded.
std::string Sexa(double value, int decimals) {
  // Rounds once, in whole units of the last decimal of seconds. For example, 1.5 h with 3 decimals
  // gives 5400000; frac is 0 and u is 5400, so the text is "01 30 00.000".
  const double scale = std::pow(10.0, decimals);
  long long u = std::llround(value * 3600.0 * scale);
  const long long frac = u % static_cast<long long>(scale);
  u /= static_cast<long long>(scale);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02lld %02lld %02lld.%0*lld", u / 3600, (u / 60) % 60, u % 60,
                decimals, frac);
  return buf;
}

}  // namespace

std::vector<std::pair<double, double>> DefaultObjects() { return {{1000.25, 3000.75}}; }

Sky TruePosition(const PlateTruth& p, double x, double y) {
  // Pixels relative to the optical axis, in units of 2048 pixels. A mirrored plate flips x.
  const double u = (p.mirrored ? p.axisX - x : x - p.axisX) / 2048, v = (y - p.axisY) / 2048;
  // At 3"/px, one unit is 6144".
  const double k = p.scale * 2048 / kArcsecPerRad;  // radians per normalised unit
  const double c = std::cos(p.rotation), s = std::sin(p.rotation);
  double xi = k * (c * u - s * v), eta = k * (s * u + c * v);
  // The distortion coefficients are given in arcsec. At u = 1, v = 0 the quadratic term adds 0.6 q
  // to xi and -0.2 q to eta.
  const double q = p.quadratic / kArcsecPerRad, t = p.cubic / kArcsecPerRad;
  xi += q * (0.6 * u * u - 0.3 * u * v + 0.4 * v * v) + t * (0.5 * u * u * u + 0.3 * u * v * v);
  eta += q * (-0.2 * u * u + 0.7 * u * v + 0.1 * v * v) + t * (0.4 * u * u * v - 0.2 * v * v * v);
  // Inverse gnomonic projection.
  const double d = std::cos(p.dec0) - eta * std::sin(p.dec0);
  Sky sky;
  // The 4π keeps a sum just below zero, as across 0h, positive, so the RA wraps to just under 2π.
  sky.ra = std::fmod(p.ra0 + std::atan2(xi, d) + 4 * std::numbers::pi, 2 * std::numbers::pi);
  sky.dec = std::atan2(std::sin(p.dec0) + eta * std::cos(p.dec0), std::hypot(xi, d));
  return sky;
}

// An RA just below 2π rounds to "24 ..."; it is written as "00 ..." instead.
std::string RaText(double ra) {
  double hours = ra * 12 / std::numbers::pi;
  std::string t = Sexa(hours, 3);
  return t.compare(0, 2, "24") == 0 ? "00" + t.substr(2) : t;
}

std::string DecText(double dec) {
  const double d = dec * 180 / std::numbers::pi;
  std::string t = Sexa(std::fabs(d), 2);
  // The sign is taken from the value, but a declination that rounds to zero is written with "+".
  return (d < 0 && t != "00 00 00.00" ? "-" : "+") + t;
}

std::string ResultLine(const LineValues& v) {
  std::string l = Put("", 1, v.name.substr(0, 12));
  // Only standards get the catalogue columns: position, magnitude, the "+" mark and the number.
  // Every line gets the pixel, flux, width, signal-to-noise and error columns.
  if (v.catalogue) {
    l = Put(l, 15, RaText(v.ra));
    l = Put(l, 29, DecText(v.dec));
    l = Put(l, 43, Fixed(v.mag, 5, 2));
    if (v.pair) l = Put(l, 48, "+");
    char num[8];
    std::snprintf(num, sizeof num, "%4d", v.number);
    l = Put(l, 49, num);
  }
  l = Put(l, 53, Fixed(v.x, 9, 2));
  l = Put(l, 62, Fixed(v.y, 9, 2));
  l = Put(l, 71, Fixed(v.flux, 11, 1));
  l = Put(l, 82, Fixed(0, 7, 2));
  l = Put(l, 89, Fixed(v.width, 6, 2));
  l = Put(l, 95, Fixed(0, 8, 2));
  l = Put(l, 103, Fixed(v.flux / 20 + 1000, 8, 1));
  l = Put(l, 111, Fixed(1000, 8, 1));
  l = Put(l, 119, Fixed(4, 5, 1));
  l = Put(l, 124, Fixed(v.snr, 8, 2));
  l = Put(l, 132, Fixed(v.xerr, 8, 2));
  l = Put(l, 140, Fixed(v.yerr, 8, 2));
  return l;
}

std::string ExposureLine(int year, int month, int day, int hour, int minute, double seconds,
                         double exposure) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "EXPOSURE      %4d %02d %02d %02d %02d %4.1f %6.1f", year, month,
                day, hour, minute, seconds, exposure);
  return buf;
}

std::string PositionLine(const std::string& key, double ra, double dec) {
  std::string l = Put("", 1, key);
  l = Put(l, 15, RaText(ra));
  return Put(l, 29, DecText(dec));
}

Field MakeField(const FieldSpec& spec) {
  std::mt19937 rng(spec.seed);
  std::uniform_real_distribution<double> posX(40.0, spec.width - 40.0),
      posY(40.0, spec.height - 40.0), mag(9.0, 16.0);
  std::normal_distribution<double> gauss(0.0, 1.0);
  // Apart from the main stream, so that scattering the outliers leaves every
  // other value of the field as it was.
  std::mt19937 outlierRng(spec.seed ^ 0x9e3779b9u);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const PlateTruth& p = spec.plate;
  // Adds Gaussian noise of spec.noise pixels and then rounds to 0.01 px, as the file's two
  // decimals would.
  auto noisy = [&](double v) {
    double m = v + (spec.noise > 0 ? spec.noise * gauss(rng) : 0.0);
    return std::round(m * 100) / 100;  // what the file holds
  };
  Field f;
  const std::string eol = "\r\n";
  f.text = ExposureLine(2024, 3, 5, 1, 2, 3.0, 60) + eol;
  // AXIS is the true sky position of the axis pixel, moved by any pointing error. CENTER is the
  // true position of the frame's centre.
  Sky axis = TruePosition(p, p.axisX, p.axisY);
  const Sky centre = TruePosition(p, spec.width / 2, spec.height / 2);
  // Off to the south-east, a little more south than east.
  const double off = spec.pointingErrorArcmin / 60 * std::numbers::pi / 180;
  // Since 0.6² + 0.8² = 1, the move on the sky equals the stated error. Dividing by cos(dec) turns
  // the eastward part into RA. For example, 45' gives 27' east and 36' south.
  axis.ra += off * 0.6 / std::cos(axis.dec);
  axis.dec -= off * 0.8;
  f.text += PositionLine("AXIS", axis.ra, axis.dec) + eol;
  f.text += PositionLine("CENTER", centre.ra, centre.dec) + eol;
  for (int i = 0; i < spec.standards; ++i) {
    // True positions on the 0.01 pixel grid, so that a noise-free file holds
    // them exactly.
    const double x = std::round(posX(rng) * 100) / 100;
    const double y = std::round(posY(rng) * 100) / 100;
    Sky sky = TruePosition(p, x, y);
    // An outlier is moved by a size drawn between outlierArcsec and outlierMaxArcsec, in a random
    // direction; the RA part is scaled by 1/cos(dec). Without a maximum, it moves outlierArcsec
    // due north.
    if (i < spec.outliers && spec.outlierMaxArcsec > 0) {
      const double size =
          spec.outlierArcsec + (spec.outlierMaxArcsec - spec.outlierArcsec) * uniform(outlierRng);
      const double angle = 2 * std::numbers::pi * uniform(outlierRng);
      sky.dec += size * std::cos(angle) / kArcsecPerRad;
      sky.ra += size * std::sin(angle) / kArcsecPerRad / std::cos(sky.dec);
    } else if (i < spec.outliers) {
      sky.dec += spec.outlierArcsec / kArcsecPerRad;
    }
    LineValues v;
    char name[16];
    if (spec.gaiaNames) {
      std::snprintf(name, sizeof name, "%012d", 48213000 + i * 7);
    } else {
      std::snprintf(name, sizeof name, "---%05d", i + 1);
    }
    v.name = name;
    v.ra = sky.ra;
    v.dec = sky.dec;
    v.mag = mag(rng);
    v.number = i + 1;
    v.x = noisy(x);
    v.y = noisy(y);
    // A negative statedError makes each line state the true noise.
    v.xerr = v.yerr = spec.statedError < 0 ? spec.noise : spec.statedError;
    // A magnitude of 15 gives a flux of 10⁴.
    v.flux = std::pow(10.0, (25.0 - v.mag) / 2.5);
    f.text += ResultLine(v) + eol;
  }
  int k = 0;
  // The truth comes from the exact pixel, while the line holds the noisy, rounded one. Objects
  // without a name are called obj1, obj2 and so on, by position.
  for (auto [x, y] : spec.objects) {
    LineValues v;
    v.name = k < static_cast<int>(spec.objectNames.size()) ? spec.objectNames[k]
                                                           : "obj" + std::to_string(k + 1);
    ++k;
    v.catalogue = false;
    v.x = noisy(x);
    v.y = noisy(y);
    v.xerr = v.yerr = spec.noise;
    f.text += ResultLine(v) + eol;
    f.objects.push_back(TruePosition(p, x, y));
  }
  return f;
}

}  // namespace velmora::reduction::synthetic
