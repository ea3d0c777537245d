/*
 * Builds the cursor readout. The pixel's value comes from the image buffer and its RA/DEC from the
 * plate, and both are formatted as sexagesimal text.
 */
#include "app/ui/window/readout_text.h"

#include <cmath>
#include <cstdio>

namespace velmora::app {

SkyPosition PixelToSky(const image::FitsImage& image, int x, int r) {
  return image::SkyOfPixel(image, x, r);
}

std::string FormatRaDecText(float ra, float dec) {
  // Example: an ra of -15 becomes 345, so h is 23 and the text reads "23 00 00.00".
  double raDegrees = std::fmod(static_cast<double>(ra), 360.0);
  if (raDegrees < 0) raDegrees += 360.0;
  const double h = raDegrees / 15;
  const double H = std::trunc(h);
  const double M = std::trunc((std::fabs(h) - std::fabs(H)) * 60);
  const double S = std::fabs(h) * 3600 - M * 60 - H * 3600;
  // The sign is kept apart from the degrees so that a declination such as -0.5, whose D is 0,
  // still prints as "-00 30 00.0": D * sigma is -0.0, and printf shows its minus.
  const double sigma = dec < 0 ? -1.0 : 1.0;
  const double a = std::fabs(static_cast<double>(dec));
  const double D = std::trunc(a);
  const double Dm = std::trunc((a - D) * 60);
  const double Ds = a * 3600 - D * 3600 - Dm * 60;
  char text[80];
  std::snprintf(text, sizeof text, "%02.0f %02.0f %05.2f  %+03.0f %02.0f %04.1f ", H, M, S,
                D * sigma, Dm, Ds);
  return text;
}

std::string ReadoutText(const image::FitsImage& image, int x, int r) {
  const SkyPosition sky = PixelToSky(image, x, r);
  const std::string radec =
      FormatRaDecText(static_cast<float>(sky.ra), static_cast<float>(sky.dec));
  const float v = image.pixels[static_cast<size_t>(r) * image.width + x];
  char text[80];
  // Whole values print without decimals, e.g. 1234 as " 1234"; all others print with four
  // decimals.
  if (v == std::floor(v)) {
    std::snprintf(text, sizeof text, "(x=%d,y=%d)=%5.0f \t  RA,DEC= %s", x, r, v, radec.c_str());
  } else {
    std::snprintf(text, sizeof text, "(x=%d,y=%d)=%10.4f \t  RA,DEC= %s", x, r, v, radec.c_str());
  }
  return text;
}

}  // namespace velmora::app
