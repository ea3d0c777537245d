// The image's plate: how its pixels lie on the sky as the program knows it.
//
// The centre (raDeg, decDeg) lies at pixel (centreX, centreY), moved by the
// last catalogue match's shift; one pixel step along a row or up a column
// covers scaleX or scaleY arcseconds (times 1 + the match's scale error);
// the frame is turned by `rotation` degrees, its columns reversed when the
// mirror flag (flipY) is set and its rows when the flip flag (flipX) is.
// Pixel coordinates count from 0 at the centre of the first pixel. The
// catalogue overlay projects the sky onto the image with the same plate.
#pragma once

namespace velmora::image {

class FitsImage;

struct SkyPosition {
  double ra = 0, dec = 0;  // degrees
};

// The sky position of the point (x, r) of the image: column x, pixel-buffer
// row r. The tangent plane about the centre, carried back onto the sphere.
SkyPosition PlateSkyOfPixel(const FitsImage& image, double x, double r);

}  // namespace velmora::image
