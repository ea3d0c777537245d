// The typical star shape of an image and the flux order of its found stars.
//
// After each search the callers run the shape filter, which finds the
// typical length, width and tilt of the stars by histogram modes, stores them
// in the image (shapeLength, shapeWidth, shapeAngle in degrees) and, while
// shapeFilterEnabled is 1, removes the stars off that shape (trails of moving
// objects, blends, hot columns); then the flux sort puts the brightest first.
// On a frame tracked on a fast mover, where the brightest stars are whole
// trails and the faint ones many short pieces of trails, the typical shape
// is the trails' (see FilterTypicalStarShape), and the image keeps the
// trails it found (starTrails) for the matching's checks.
#pragma once

#include "image/fits_image.h"

namespace velmora::stars {

using image::FitsImage;

// Histogram mode of lengths or widths. Both histograms are offset by one
// bin, so the result is one more than the typical value, in 0.1 steps
// (values clustered at 4.37 give 5.3).
float TypicalValueMode(const float* values, int n, int halfWidth);

// Most frequent whole-degree angle (bins 0 to 180), in radians; 0 when n is 0.
float TypicalAngleMode(const float* angles, int n);

// How far a star may lie from the typical shape and still be of it, unless
// the user sets other deviations.
constexpr double kDefaultLengthDeviation = 10;  // pixels
constexpr double kDefaultAngleDeviation = 0.1;  // radian

// 0 for a deviation means its default. When half of the 25 brightest stars lie along one axis and
// at least 5 of them alike in length carry half of their light, their
// length and axis are the typical ones; an elongated typical shape takes
// stars along its axis at angles near 0 and near pi alike. Pieces of one
// trail that continue one another on its line are no whole trails (see
// stars/trail_pieces.h).
void FilterTypicalStarShape(FitsImage& image, double maxLengthDeviation, double maxAngleDeviation);

// Orders the list by decreasing flux, keeping the order of equal fluxes.
// "No image !" without buffers.
void SortStarsByFlux(FitsImage& image);

}  // namespace velmora::stars
