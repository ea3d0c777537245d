// The plain-text description of a synthetic night: one field, its camera and
// sky, the frames taken and the moving objects in it.
//
// One setting per line, "key value ...", '#' starts a comment. Keys:
//   name NAME                 base of the file names: NAME_01.fit, NAME_01.gaia ...
//   seed N                    everything random follows from it (0 to 2^31 - 1)
//   centre RA DEC             sky at the centre pixel of the first frame,
//                             "10:12:34.567 +12:34:56.78" or decimal degrees
//   scale ARCSEC              plate scale, arcseconds per pixel
//   rotation DEG              field rotation as the image reader derives it
//   mirror yes|no             east towards higher columns
//   size WIDTH HEIGHT         pixels
//   pixel_size MICRONS        the focal length follows from it and the scale
//   distortion_x A20 A11 A02 A30 A21 A12 A03   pixels at the frame edge
//   distortion_y B20 B11 B02 B30 B21 B12 B03
//   fwhm ARCSEC               seeing
//   sky ADU                   sky level per pixel (at the centre of the frame)
//   sky_gradient ADU DEG      the sky rises by ADU across the frame, linearly,
//                             towards position angle DEG (0: higher columns,
//                             90: higher rows); corner to corner along that
//                             direction, the centre keeps `sky`
//   bias ADU                  added to every pixel
//   gain E_PER_ADU, read_noise ELECTRONS, zero_point MAG (1 ADU per second)
//   saturation ADU            the chip's full well; pixels are clipped there
//   bitpix 16|-32
//   exposure SECONDS
//   start yyyy-mm-ddThh:mm:ss.sss   UTC start of the first exposure
//   frames N, interval SECONDS      between the starts of two frames
//   dither PIXELS             random pointing offsets of frames after the first
//   pointing_error ARCMIN PA  the header's pointing (and the centre the catalogue
//                             list is projected about) lies this far from the
//                             true centre, at this position angle
//   stars N, magnitudes BRIGHT FAINT, margin PIXELS (stars beyond the edges)
//   min_separation ARCSEC     no two stars closer (default 3 x fwhm)
//   proper_motion MAS_PER_YEAR   spread of the stars' proper motions
//   bright_star MAG           one extra star that saturates (0: none)
//   hot_pixels N
//   star_trail PIXELS DEG     tracking drift of every star during an exposure
//   object NAME RA DEC RATE PA MAG   a moving object: position at the middle of
//                             the first exposure, rate in arcseconds per
//                             minute, position angle of the motion, magnitude;
//                             a NAME of up to 7 characters is its temporary
//                             designation, marked in the report's columns 6-12
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/skygen/plate.h"
#include "tools/skygen/sky_math.h"

namespace velmora::skygen {

class FieldError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MovingObject {
  std::string name;
  SkyPosition position;  // at the middle of the first exposure
  double rate = 0.0;     // arcseconds per minute
  double positionAngle = 0.0;
  double magnitude = 16.0;
};

struct FieldDescription {
  std::string name = "field";
  std::uint64_t seed = 1;
  SkyPosition centre;
  bool centreGiven = false;
  double scale = 1.5;
  double rotation = 0.0;
  bool mirror = false;
  int width = 1024;
  int height = 1024;
  double pixelSize = 9.0;
  DistortionTerms distortionX{};
  DistortionTerms distortionY{};
  double fwhm = 3.0;
  double sky = 800.0;
  double skyGradient = 0.0;  // ADU across the frame
  double skyGradientAngle = 0.0;
  double bias = 0.0;
  double gain = 1.5;
  double readNoise = 8.0;
  double zeroPoint = 20.0;
  double saturation = 65535.0;
  int bitpix = 16;
  double exposure = 60.0;
  Instant start = 0.0;
  bool startGiven = false;
  int frames = 1;
  double interval = 0.0;
  double dither = 0.0;
  double pointingError = 0.0;  // arcminutes
  double pointingErrorAngle = 0.0;
  int stars = 200;
  double magnitudeBright = 11.0;
  double magnitudeFaint = 17.0;
  double margin = 30.0;
  double minSeparation = -1.0;  // negative: 3 x fwhm
  double properMotion = 5.0;
  double brightStar = 0.0;
  int hotPixels = 0;
  double starTrailLength = 0.0;
  double starTrailAngle = 0.0;
  std::vector<MovingObject> objects;

  double MinSeparation() const { return minSeparation < 0.0 ? 3.0 * fwhm : minSeparation; }
  // The sky level at pixel (x, y), gradient included.
  double SkyAt(double x, double y) const;
  // The Gaussian's sigma in pixels.
  double SigmaPixels() const { return fwhm / scale / 2.3548200450309493; }
  // The pixel the reader takes as the image centre: (size + 1) / 2 in whole
  // numbers. The field centre sits there, so the header's centre and the
  // catalogue list's camera position describe the same point.
  int CentrePixelX() const { return (width + 1) / 2; }
  int CentrePixelY() const { return (height + 1) / 2; }
};

// Throws FieldError naming the line for anything malformed or out of range.
FieldDescription ParseFieldDescription(const std::string& text);
FieldDescription ReadFieldDescription(const std::string& path);

}  // namespace velmora::skygen
