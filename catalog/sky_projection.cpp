/*
 * Places sky positions on an image and draws the known-object marker. SkyToPixel asks the image's
 * sky model and returns rounded pixels or a far-off sentinel. SkyOffsetToPixels runs its own
 * tangent-plane projection about a reference position, using the image's skyScale, flags and
 * rotation. Both drawing functions go through DrawCross, which rounds and bounds-checks the
 * position; the arrow is drawn only after the cross has been drawn.
 */
#include "catalog/sky_projection.h"

#include <cmath>

#include "image/coord_text.h"
#include "image/sky_model.h"

namespace velmora::catalog {
namespace {

constexpr double kPi = 3.1415926535898;
constexpr double kDegreesPerRadian = 57.2957795130823;

// Tangent-plane coordinates (arcseconds over the scale) of (a, d) about
// (a0, d0), all radians, with the image's sign changes.
void Project(const image::FitsImage& image, double a0, double d0, double a, double d, double scale,
             double& px, double& py) {
  // den is the cosine of the angular distance between the two positions; it reaches zero 90
  // degrees away.
  const double den = std::cos(d0) * std::cos(d) * std::cos(a - a0) + std::sin(d0) * std::sin(d);
  // Example: with d0 = d = 0, a - a0 = 0.001 rad and scale 2, den is almost 1 and px is about
  // -0.001 * 206265 / 2, near -103.
  px = -(std::sin(a - a0) * std::cos(d)) / den * 3600 * kDegreesPerRadian / scale;
  py = (std::sin(d) * std::cos(d0) - std::cos(d) * std::sin(d0) * std::cos(a - a0)) / den * 3600 *
       kDegreesPerRadian / scale;
  if (image.flipY == 1) px = -px;
  if (image.flipX == 1) py = -py;
}

double RaRadians(const std::string& text) { return image::ParseRaText(text) * kPi / 180; }
double DecRadians(const std::string& text) { return image::ParseDecFixedColumns(text) * kPi / 180; }

// Cross arms; false (nothing drawn) when the position is (0, 0) or outside.
MarkerDrawn DrawCross(image::IndexedBitmap& bitmap, const image::FitsImage& image, double x,
                      double y, int& cx, int& cy) {
  if (x == 0 && y == 0) return MarkerDrawn::Nothing;
  // Adding 0.5 and truncating toward zero rounds a non-negative value, but -0.7 becomes 0 and
  // passes the bounds test.
  cx = static_cast<int>(x + 0.5);
  cy = static_cast<int>(y + 0.5);
  if (cx < 0 || cy < 0 || cx > image.widthCopy || cy > image.heightCopy) {
    return MarkerDrawn::OutOfField;
  }
  constexpr image::ColorRef kRed = 0x0000FF;
  bitmap.DrawLine(cx - 6, cy, cx - 22, cy, kRed);
  bitmap.DrawLine(cx + 6, cy, cx + 22, cy, kRed);
  bitmap.DrawLine(cx, cy - 6, cx, cy - 22, kRed);
  bitmap.DrawLine(cx, cy + 6, cx, cy + 22, kRed);
  return MarkerDrawn::Drawn;
}

}  // namespace

void SkyToPixel(image::FitsImage& image, const std::string& raText, const std::string& decText,
                int& x, int& y) {
  image.UpdateCoordinateTexts();
  const double ra = image::ParseRaText(raText);
  const double dec = image::ParseDecFixedColumns(decText);
  const std::optional<image::PixelPosition> p = image::FrameSkyModel(image).SkyToPixel(ra, dec);
  // The comparison also fails for NaN, so a NaN coordinate gets the far-away sentinel too.
  if (!p || !(std::fabs(p->x) < 1e9 && std::fabs(p->r) < 1e9)) {
    // The far side of the sky, or no plate: no place on any image.
    x = y = -1000000;
    return;
  }
  x = static_cast<int>(p->x + 0.5);
  y = static_cast<int>(p->r + 0.5);
}

void SkyOffsetToPixels(const image::FitsImage& image, const std::string& ra0Text,
                       const std::string& dec0Text, const std::string& raText,
                       const std::string& decText, double& dx, double& dy) {
  double px, py;
  Project(image, RaRadians(ra0Text), DecRadians(dec0Text), RaRadians(raText), DecRadians(decText),
          image.skyScale, px, py);
  // The rotation is in degrees, and (px, py) is turned by its negative.
  const double r = -image.rotation / kDegreesPerRadian;
  dx = std::cos(r) * px - std::sin(r) * py;
  dy = std::sin(r) * px + std::cos(r) * py;
}

double MarkerDisplayAngle(double positionAngle, int flip, int mirror) {
  double a;
  if (flip == 0 && mirror == 0) {
    a = -positionAngle;
  } else if (flip == 1 && mirror == 0) {
    a = positionAngle + 180;
  } else if (flip == 1 && mirror == 1) {
    a = 180 - positionAngle;
  } else {
    // This branch takes mirror without flip, and any other flag values.
    a = positionAngle;
  }
  // Example: no flags and position angle 90 give a = -90, then 180 degrees, so the arrow points
  // toward smaller columns.
  return (90 - a) * 3.1415927410125732 / 180;
}

MarkerDrawn DrawMotionMarker(image::IndexedBitmap& bitmap, const image::FitsImage& image, double x,
                             double y, double rate, double angleDegrees) {
  const double t = MarkerDisplayAngle(angleDegrees, image.flipX, image.flipY);
  int cx = 0, cy = 0;
  const MarkerDrawn drawn = DrawCross(bitmap, image, x, y, cx, cy);
  if (drawn != MarkerDrawn::Drawn) return drawn;
  const double length = std::max(15.0, rate);
  const int tipX = cx + static_cast<int>(std::cos(t) * length);
  const int tipY = cy + static_cast<int>(std::sin(t) * length);
  // Subtracting -6 cos t moves the shaft's start 6 pixels along the arrow, past the cross's empty
  // centre.
  bitmap.DrawLine(cx - static_cast<int>(-6 * std::cos(t)), cy - static_cast<int>(-6 * std::sin(t)),
                  tipX, tipY, 0x00FA00);
  // 2.356 rad is 135 degrees, so the two head strokes leave the tip pointing back on either side
  // of the shaft.
  for (double u : {t + 2.356194496154785, t - 2.356194496154785}) {
    bitmap.DrawLine(tipX, tipY, tipX - static_cast<int>(-6 * std::cos(u)),
                    tipY - static_cast<int>(-6 * std::sin(u)), 0x00FE00);
  }
  return MarkerDrawn::Drawn;
}

MarkerDrawn DrawObjectCross(image::IndexedBitmap& bitmap, const image::FitsImage& image, double x,
                            double y) {
  int cx = 0, cy = 0;
  return DrawCross(bitmap, image, x, y, cx, cy);
}

}  // namespace velmora::catalog
