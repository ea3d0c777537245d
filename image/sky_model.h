// The sky model of a frame: where each pixel lies on the sky, and where a
// sky position falls on the pixels.
//
// One gnomonic (TAN) projection: the sky point `reference` lies at the pixel
// (refX, refR), and a step (dx, dr) from that pixel is the step
// (xi, eta) = cd (dx, dr) degrees on the plane that touches the sky there,
// xi towards the east (growing right ascension), eta towards the north. A
// solved frame's own world coordinates (CRVAL, CRPIX and the CD matrix, or
// the PC or CDELT forms of it) are exactly this projection; a frame known
// only by its centre, scales and turn is the same projection about the
// centre. A plate solver's SIP distortion (sip_distortion.h) corrects the
// step from the reference pixel before the matrix takes it; other
// distortion terms (TPV's) are not part of the model.
//
// Pixel coordinates count from 0 at the centre of the first pixel: x is the
// column, r the pixel-buffer row (the FITS row order; the view shows row 0
// at the bottom). FITS counts the same pixel as 1.
#pragma once

#include <memory>
#include <optional>

#include "image/sip_distortion.h"

namespace velmora::image {

class FitsImage;

struct SkyPosition {
  double ra = 0, dec = 0;  // degrees
};

struct PixelPosition {
  double x = 0, r = 0;
};

// A map of the pixel plane onto itself: p -> m p + offset (m row by row).
struct PixelMap {
  double m[4] = {1, 0, 0, 1};
  double offset[2] = {0, 0};
  PixelPosition operator()(PixelPosition p) const {
    return {m[0] * p.x + m[1] * p.r + offset[0], m[2] * p.x + m[3] * p.r + offset[1]};
  }
  // The map back (m must have an inverse).
  PixelMap Inverse() const;
  // This map after `first`: p -> this(first(p)).
  PixelMap After(const PixelMap& first) const;
};

struct SkyModel {
  SkyPosition reference;
  double refX = 0, refR = 0;
  double cd[4] = {0, 0, 0, 0};  // degrees per pixel, row by row
  // The SIP distortion, when the frame's header gives one. Its polynomials
  // hold on the pixels the frame was solved on: reference pixel, matrix and
  // distortion stay on them, and `solvedPixels` takes a pixel of the frame
  // as it lies now (turned, shifted, binned, a catalogue match laid on it)
  // to those pixels. Without a distortion the map stays the identity: the
  // reference pixel and the matrix follow the pixels themselves.
  std::shared_ptr<const SipDistortion> distortion;
  PixelMap solvedPixels;

  // A matrix with an inverse and finite numbers throughout.
  bool Valid() const;
  SkyPosition PixelToSky(double x, double r) const;
  // Nothing for a position on the far half of the sky, which the plane
  // does not reach.
  std::optional<PixelPosition> SkyToPixel(double ra, double dec) const;
  // The same sky on pixels moved by `map`: the pixel p comes to map(p).
  SkyModel Followed(const PixelMap& map) const;
  // The matrix (degrees per pixel) of the plane that touches the sky at
  // pixel (x, r): the model's scales and turn there, where north may differ
  // from its direction at the reference point.
  void LocalMatrix(double x, double r, double out[4]) const;
};

// The model of a frame known by its plate: the sky `centre` at pixel
// (x, r), scaleX and scaleY arcseconds per pixel step along a row and up a
// column, turned by `turnDegrees`, its columns reversed when `mirror` is 1
// (east to the right) and its rows when `flip` is 1 (north down).
SkyModel PlateSkyModel(SkyPosition centre, double x, double r, double scaleX, double scaleY,
                       double turnDegrees, int flip, int mirror);

// The turn (degrees, -180 to 180) and the scales (arcseconds per pixel) of
// the plate nearest to a matrix for the given flip and mirror: the mean of
// the turns of its two columns. `skewDegrees` tells how far the two pixel
// axes stray from square on the sky.
struct PlateOfMatrix {
  double turnDegrees = 0;
  double scaleX = 0, scaleY = 0;
  double skewDegrees = 0;
};
PlateOfMatrix PlateNearestTo(const double cd[4], int flip, int mirror);

// The frame's model before any catalogue match: its own world coordinates
// when the header placed it by them, else its plate (centre, scales,
// positionAngle, flip and mirror). The catalogue star list predicts the
// stars with it.
SkyModel PredictionSkyModel(const FitsImage& image);
// The turn (degrees) by which the catalogue star list holds its predictions
// turned back: the matcher turns the list by the frame's positionAngle, so
// the list holds the predictions turned back by the same angle about the
// camera position (the centre pixel).
double PredictionTurn(const FitsImage& image);
// The frame's model now: the prediction model moved by the last catalogue
// match (its shift, scale error and turn, about the centre pixel). The
// status-bar readout and the sky-to-pixel projections use it.
SkyModel FrameSkyModel(const FitsImage& image);

// The sky of the point (x, r) of the image, by FrameSkyModel.
SkyPosition SkyOfPixel(const FitsImage& image, double x, double r);

}  // namespace velmora::image
