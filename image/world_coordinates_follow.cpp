// FitsImage::FollowPixelGridChange: after the pixels moved under the sky,
// the header's world coordinates, the reference pixel, the CD matrix, the
// orientation flags and the centre are brought to the pixels as they now
// lie, so that the header saved with them, the status-bar readout, the
// compass and the catalogue overlay all tell each pixel's true sky position.
#include <cmath>
#include <string>

#include "image/coord_text.h"
#include "image/fits_image.h"
#include "image/fits_wcs.h"
#include "image/sky_model.h"

namespace velmora::image {
namespace {

int Toggled(int flag) { return flag == 1 ? 0 : 1; }

// Where the point now at zero-based coordinate `now` lay before the change.
double BeforeChange(double now, const PixelGridChange& change, int axis) {
  const double fits = (FitsPixelFromZeroBased(now) - change.offset[axis]) / change.scale[axis];
  return ZeroBasedFromFitsPixel(fits);
}

}  // namespace

void FitsImage::FollowPixelGridChange(const PixelGridChange& change) {
  if (change.scale[0] == 1 && change.scale[1] == 1 && change.offset[0] == 0 &&
      change.offset[1] == 0) {
    return;
  }
  // The sky of the point that comes to the centre pixel, by the plate as it
  // stood before (the last match's shift included, which it replaces).
  const bool centreKnown = raDeg != 0 || decDeg != 0;
  const SkyPosition centre =
      SkyOfPixel(*this, BeforeChange(centreX, change, 0), BeforeChange(centreY, change, 1));
  // The frame's own projection, the last match in it, on the moved pixels:
  // zero-based, the pixel q comes to scale (q + 1) + offset - 1.
  std::optional<SkyModel> moved;
  if (worldCoordinates) {
    PixelMap map;
    map.m[0] = change.scale[0];
    map.m[3] = change.scale[1];
    map.offset[0] = change.scale[0] + change.offset[0] - 1;
    map.offset[1] = change.scale[1] + change.offset[1] - 1;
    moved = FrameSkyModel(*this).Followed(map);
  }

  std::string header(headerText.begin(), headerText.end());
  ApplyPixelGridChange(header, change);
  headerText.assign(header.begin(), header.end());
  headerLength = static_cast<int32_t>(header.size());

  if (crpix1 != 0 || crpix2 != 0) {
    crpix1 = change.scale[0] * crpix1 + change.offset[0];
    crpix2 = change.scale[1] * crpix2 + change.offset[1];
  }
  cd1_1 /= change.scale[0];
  cd2_1 /= change.scale[0];
  cd1_2 /= change.scale[1];
  cd2_2 /= change.scale[1];

  // Reversed columns are a mirror, reversed rows a flip; either turns the
  // sense of the rotation. Both together are a turn by 180 degrees.
  if (change.scale[0] < 0) {
    flipY = Toggled(flipY);
    drawFlipY = Toggled(drawFlipY);
    rotation = 0.0 - rotation;
    positionAngle = 0.0 - positionAngle;
  }
  if (change.scale[1] < 0) {
    flipX = Toggled(flipX);
    drawFlipX = Toggled(drawFlipX);
    rotation = 0.0 - rotation;
    positionAngle = 0.0 - positionAngle;
  }
  matchShiftX = matchShiftY = 0;
  if (moved) {
    // The match is part of the moved projection now; the turn is the one
    // it has at the centre pixel.
    worldCoordinates = moved;
    matchScaleError = 0;
    double local[4];
    worldCoordinates->LocalMatrix(centreX, centreY, local);
    const PlateOfMatrix plate = PlateNearestTo(local, flipX, flipY);
    positionAngle = rotation = plate.turnDegrees;
    // A distortion changes the scales from pixel to pixel: they become the
    // ones of the pixel the change brought to the centre, as the frame
    // saved and read again has them.
    if (worldCoordinates->distortion) {
      scaleX = plate.scaleX;
      scaleY = plate.scaleY;
    }
  }
  if (centreKnown) {
    // The texts follow the degrees; the degrees are not read back from them,
    // so turns one after another do not add up their rounding.
    raDeg = centre.ra;
    decDeg = centre.dec;
    raText = raWorkText = FormatRaSexagesimal(raDeg);
    decText = decWorkText = FormatDecSexagesimal(decDeg);
  }
}

}  // namespace velmora::image
