// Where a sky position falls on an image, and the marker of a known object.
//
// Both projections are gnomonic (tangent plane) with the image's plate scale,
// its flip (first orientation flag: rows change sign) and mirror (second
// flag: columns change sign) and the rotation of its catalogue match. RA
// texts are read by ParseRaText, DEC texts by ParseDecFixedColumns, so the
// forms the ephemeris readers deliver (hh:mm:ss.ff, hh:mm:ss.sss,
// +dd:mm:ss.ss) are taken; a text too short throws TextArgumentError.
#pragma once

#include <string>

#include "image/display_bitmap.h"
#include "image/fits_image.h"

namespace velmora::catalog {

// Whole pixel position of (raText, decText) on the image by its sky model
// (FrameSkyModel: its world coordinates or its plate, and the last match),
// + 0.5 and truncated toward zero; far outside the image for a position on
// the far side of the sky. The image's centre texts are first brought up
// to date from its degrees.
void SkyToPixel(image::FitsImage& image, const std::string& raText, const std::string& decText,
                int& x, int& y);

// Pixel offset of (raText, decText) from the reference position (ra0Text,
// dec0Text) on the image: the same projection about the reference, with the
// image's plate-scale copy, the sign changes and the rotation; no shift,
// centre or rounding. The image's texts are not touched.
void SkyOffsetToPixels(const image::FitsImage& image, const std::string& ra0Text,
                       const std::string& dec0Text, const std::string& raText,
                       const std::string& decText, double& dx, double& dy);

enum class MarkerDrawn { Nothing, OutOfField, Drawn };

// The known-object marker on the display bitmap: a red cross (arms 6 to 22
// pixels from the centre) and a green arrow along the position angle (in
// degrees, shown as the image's orientation flags turn it), at least 15
// pixels long or the rate in pixels. Nothing at (0, 0); OutOfField (nothing
// drawn) when the rounded position lies outside the image as loaded.
MarkerDrawn DrawMotionMarker(image::IndexedBitmap& bitmap, const image::FitsImage& image, double x,
                             double y, double rate, double angleDegrees);
// The cross alone, with the same bounds.
MarkerDrawn DrawObjectCross(image::IndexedBitmap& bitmap, const image::FitsImage& image, double x,
                            double y);

// The direction the arrow points on the display, radians from the column
// axis, for a position angle and the image's flip and mirror flags.
double MarkerDisplayAngle(double positionAngle, int flip, int mirror);

}  // namespace velmora::catalog
