#include "tools/skygen/plate.h"

#include <cmath>

namespace velmora::skygen {
namespace {

void Distort(const Plate& plate, double p, double q, double* dx, double* dy) {
  double a = p / plate.distortionRadius, b = q / plate.distortionRadius;
  const double terms[7] = {a * a, a * b, b * b, a * a * a, a * a * b, a * b * b, b * b * b};
  *dx = 0.0;
  *dy = 0.0;
  for (int i = 0; i < 7; ++i) {
    *dx += plate.distortionX[i] * terms[i];
    *dy += plate.distortionY[i] * terms[i];
  }
}

}  // namespace

bool Plate::SkyToIdeal(const SkyPosition& sky, double* p, double* q) const {
  auto standard = SkyToStandard(centre, sky);
  if (!standard) return false;
  double x = -standard->xi * kArcsecPerRad / scale;
  double y = standard->eta * kArcsecPerRad / scale;
  if (mirror) x = -x;
  double c = std::cos(rotation * kRadPerDeg), s = std::sin(rotation * kRadPerDeg);
  *p = c * x + s * y;
  *q = -s * x + c * y;
  return true;
}

SkyPosition Plate::IdealToSky(double p, double q) const {
  double c = std::cos(rotation * kRadPerDeg), s = std::sin(rotation * kRadPerDeg);
  double x = c * p - s * q;
  double y = s * p + c * q;
  if (mirror) x = -x;
  Standard standard{-x * scale / kArcsecPerRad, y * scale / kArcsecPerRad};
  return StandardToSky(centre, standard);
}

void Plate::IdealToPixel(double p, double q, double* x, double* y) const {
  double dx, dy;
  Distort(*this, p, q, &dx, &dy);
  *x = centreX + p + dx;
  *y = centreY + q + dy;
}

void Plate::PixelToIdeal(double x, double y, double* p, double* q) const {
  double u = x - centreX, v = y - centreY;
  *p = u;
  *q = v;
  for (int i = 0; i < 50; ++i) {
    double dx, dy;
    Distort(*this, *p, *q, &dx, &dy);
    double nextP = u - dx, nextQ = v - dy;
    bool settled = std::fabs(nextP - *p) < 1e-12 && std::fabs(nextQ - *q) < 1e-12;
    *p = nextP;
    *q = nextQ;
    if (settled) break;
  }
}

bool Plate::SkyToPixel(const SkyPosition& sky, double* x, double* y) const {
  double p, q;
  if (!SkyToIdeal(sky, &p, &q)) return false;
  IdealToPixel(p, q, x, y);
  return true;
}

SkyPosition Plate::PixelToSky(double x, double y) const {
  double p, q;
  PixelToIdeal(x, y, &p, &q);
  return IdealToSky(p, q);
}

std::array<double, 4> Plate::CdMatrix() const {
  // (xi, eta) = scale * diag(-1, 1) * mirror * R(rotation) * (dx, dy).
  double c = std::cos(rotation * kRadPerDeg), s = std::sin(rotation * kRadPerDeg);
  double k = scale / 3600.0;
  double m = mirror ? -1.0 : 1.0;
  return {-m * c * k, m * s * k, s * k, c * k};
}

bool Plate::HasDistortion() const {
  for (int i = 0; i < 7; ++i) {
    if (distortionX[i] != 0.0 || distortionY[i] != 0.0) return true;
  }
  return false;
}

}  // namespace velmora::skygen
