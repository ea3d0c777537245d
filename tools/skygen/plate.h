// The plate of one frame: how the sky falls on the pixels.
//
// Pixel coordinates are 0-based with the centre of the first pixel of the
// first row at (0, 0): x is the column, y the row, row 0 the first row of the
// FITS data unit. The chain from the sky to a pixel is
//   sky -> standard coordinates (xi, eta) about `centre`        (gnomonic)
//       -> X = -xi, Y = eta in pixels (scale), X negated when mirrored
//       -> ideal offsets p, q: (X, Y) turned by -rotation      (linear plate)
//       -> u, v = p, q plus the polynomial distortion            (optics)
//       -> pixel = (centreX + u, centreY + v).
// With rotation 0 and no mirror, north is towards higher rows and east
// towards lower columns; `rotation` is the field rotation in degrees as the
// image reader derives it from the CD matrix written in the header.
#pragma once

#include <array>

#include "tools/skygen/sky_math.h"

namespace velmora::skygen {

// Offsets added to the ideal position, in pixels at the frame edge: the terms
// are a * (p/R)^i * (q/R)^j with R the distortion radius, in the order
// p^2, p q, q^2, p^3, p^2 q, p q^2, q^3.
using DistortionTerms = std::array<double, 7>;

struct Plate {
  SkyPosition centre;    // sky position at the tangent pixel
  double centreX = 0.0;  // tangent pixel, 0-based
  double centreY = 0.0;
  double scale = 1.0;     // arcseconds per pixel
  double rotation = 0.0;  // degrees
  bool mirror = false;    // east towards higher columns
  double distortionRadius = 512.0;
  DistortionTerms distortionX{};
  DistortionTerms distortionY{};

  // Ideal (undistorted) pixel offsets from the tangent pixel; nothing for a
  // point 90 degrees or more from the centre.
  bool SkyToIdeal(const SkyPosition& sky, double* p, double* q) const;
  SkyPosition IdealToSky(double p, double q) const;
  void IdealToPixel(double p, double q, double* x, double* y) const;
  // Inverse of the distortion by iteration (converges for the small
  // distortions of real optics, a few pixels at the edge).
  void PixelToIdeal(double x, double y, double* p, double* q) const;

  bool SkyToPixel(const SkyPosition& sky, double* x, double* y) const;
  SkyPosition PixelToSky(double x, double y) const;

  // The linear part of the plate as a FITS CD matrix, degrees per pixel:
  // CD1_1, CD1_2, CD2_1, CD2_2.
  std::array<double, 4> CdMatrix() const;
  bool HasDistortion() const;
};

}  // namespace velmora::skygen
