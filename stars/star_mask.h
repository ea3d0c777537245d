// The star mask the finder consumes, cut from the detection picture (see
// sky_noise.h) in the image's display buffers.
#pragma once

#include "image/fits_image.h"
#include "stars/sky_noise.h"

namespace velmora::stars {

// Rescales the display buffer from the pixels and makes it the detection
// picture; answers the picture's sky.
SkyNoise PrepareDetectionPicture(image::FitsImage& image);

// The mask of the star search from the detection picture: bright pixels
// cleared inside the margin (the rest zeroed), every pixel not above the
// background (the local one when asked) plus levelOffset zeroed, erosion
// and hole filling. Both 16-bit buffers hold the mask afterwards, and the
// image's starMaskLevel the level it was cut at.
void CutStarMask(image::FitsImage& image, int margin, float levelOffset, bool localBackground);

}  // namespace velmora::stars
