// What the stacking along an object's motion needs without a window: the
// plate centre and the scale and rotation estimate read from an image's
// astrometry result file, and the pixel mean of the shifted images.
#pragma once

#include <string>
#include <vector>

#include "image/fits_image.h"

namespace velmora::stars {

using image::FitsImage;

// The centre of the plate solution: the "Axis" line (the first line with
// "xis" after its first character), right ascension from column 15 and
// declination from column 29, 12 characters each, blanks turned into ':'.
// False when no such line was found.
bool ReadAxisCentre(const std::string& resultFileBytes, std::string& raText, std::string& decText);

struct ScaleRotationEstimate {
  bool ok = false;        // enough lines and stars
  bool measured = false;  // the means are to replace the image's scale and angle
  double scale = 0;       // arcseconds per pixel
  double rotation = 0;    // degrees
  int stars = 0;
  int lines = 0;
};

// Scale and rotation from the star lines (lines 4 to 5998) before the
// "Axis" line: each star's sky distance from the centre over its pixel
// distance from the image middle, and the difference of the two directions.
// Ending at the "Axis" line needs more than 4 lines and more than 3 stars
// (measured); ending at the file's end needs more than 4 lines and at least
// 2 stars and measures nothing. Samples at the image middle or the centre
// itself have no direction and are left out.
ScaleRotationEstimate EstimateScaleRotation(const std::string& resultFileBytes, int width,
                                            int height, double centreRaDeg, double centreDecDeg);

// Pixel-by-pixel mean of the images (summed in double precision), count
// values each.
std::vector<float> MeanOfImages(const std::vector<const float*>& images, int count);

}  // namespace velmora::stars
