// The Cramer-Rao bound of a source's position on a CCD image, for the
// benchmark: a pixel-integrated Gaussian, drawn out along a straight segment
// for a trail, on a known flat sky with photon, read and quantisation noise.
#pragma once

#include <vector>

#include "tools/skygen/render.h"

namespace velmora::spotwell::bench {

struct Noise {
  double sky;         // ADU
  double gain;        // electrons per ADU
  double read_noise;  // electrons
};

// A source of unit flux: centre (the middle of a trail), Gaussian sigma, and
// for a trail its length and direction (radians from the x axis).
struct Shape {
  double x = 0, y = 0, sigma = 1;
  double length = 0, angle = 0;
};

// The unit-flux profile of a shape on the pixels of a window.
struct Profile {
  int i0 = 0, j0 = 0, width = 0, height = 0;
  std::vector<double> values;  // row after row
};
Profile RenderProfile(const Shape& shape);

// Adds flux x the shape's profile to the image (pixels outside it are left
// out).
void AddSource(skygen::Image& image, const Shape& shape, double flux);

struct Bounds {
  double x = 0, y = 0;           // of the centre's coordinates
  double along = 0, across = 0;  // along the trail's direction and across it
  double snr = 0;                // of an optimal flux measurement, all else known
};

// The bounds for one shape at any flux: the derivatives of its profile with
// respect to the centre, the width, the flux and, for a trail, its length and
// direction are made once.
class FisherModel {
 public:
  FisherModel(const Shape& shape, const Noise& noise);
  Bounds At(double flux) const;
  // The flux at which an optimal flux measurement has the given SNR.
  double FluxForSnr(double snr) const;

 private:
  Shape shape_;
  Noise noise_;
  bool trailed_;
  Profile profile_;
  // One derivative image per parameter: x, y, sigma, then length and angle
  // for a trail (each of the unit profile).
  std::vector<std::vector<double>> derivatives_;
};

}  // namespace velmora::spotwell::bench
