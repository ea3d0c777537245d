// The cursor readout of an image window: sky position of a pixel from the
// image's plate solution and the status text. Window-free.
#pragma once

#include <string>

#include "image/fits_image.h"
#include "image/sky_model.h"

namespace velmora::app {

using SkyPosition = image::SkyPosition;

// RA and DEC of the centre of the pixel at image column x and pixel-buffer
// row r, by the image's plate (the one the catalogue overlay is drawn with).
SkyPosition PixelToSky(const image::FitsImage& image, int x, int r);

// "hh mm ss.ss  +dd mm ss.s " of ra and dec in degrees. RA is taken modulo
// 360 degrees, so a position just west of 0h reads 23h and never prints a
// negative hour.
std::string FormatRaDecText(float ra, float dec);

// "(x=..,y=..)=value \t  RA,DEC= ..." for column x and buffer row r.
std::string ReadoutText(const image::FitsImage& image, int x, int r);

}  // namespace velmora::app
