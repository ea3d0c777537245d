/*
 * Maps an image point to right ascension and declination from the image's plate fields. Offsets
 * from the match-shifted centre are scaled to arcseconds and turned by the rotation. The flip
 * flags set their signs, and they are carried from the tangent plane back onto the sphere about
 * (raDeg, decDeg).
 */
#include "image/plate_model.h"

#include <cmath>

#include "image/fits_image.h"

namespace velmora::image {

SkyPosition PlateSkyOfPixel(const FitsImage& image, double x, double r) {
  constexpr double kRadiansPerDegree = M_PI / 180.0;
  const double growth = 1 + image.matchScaleError;
  const double u = (x - image.centreX - image.matchShiftX) * image.scaleX * growth;
  const double v = (r - image.centreY - image.matchShiftY) * image.scaleY * growth;
  const double a = image.rotation * kRadiansPerDegree;
  // Turned by the rotation: the east-to-west and south-to-north offsets,
  // as the unmirrored, unflipped frame shows them.
  const double west = std::cos(a) * u - std::sin(a) * v;
  const double north = std::sin(a) * u + std::cos(a) * v;
  const double xi = (image.flipY == 1 ? west : -west) / 3600 * kRadiansPerDegree;
  const double eta = (image.flipX == 1 ? -north : north) / 3600 * kRadiansPerDegree;
  const double dec0 = image.decDeg * kRadiansPerDegree;
  const double across = std::cos(dec0) - eta * std::sin(dec0);
  SkyPosition sky;
  // remainder gives a value in [-180, 180], and the next line lifts negatives, so a sum of 370
  // gives 10 and -10 gives 350.
  sky.ra = std::remainder(image.raDeg + std::atan2(xi, across) / kRadiansPerDegree, 360.0);
  if (sky.ra < 0) sky.ra += 360.0;
  sky.dec =
      std::atan2(std::sin(dec0) + eta * std::cos(dec0), std::hypot(xi, across)) / kRadiansPerDegree;
  return sky;
}

}  // namespace velmora::image
