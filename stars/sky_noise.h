// The sky of an image on the display scale and the picture the star mask is
// cut from.
//
// The star mask keeps the pixels that stand a fixed number of sky scatters
// above the local sky (sky_map.h) of the detection picture: the display
// buffer with its hot
// pixels repaired and smoothed by a small kernel the size of a sharp star
// image, which gathers a faint star's light into its centre while it
// spreads the noise. Measured so, a search finds the same stars whatever
// the brightest pixel of the frame (which sets the display scale), and
// faint fields give their real stars and no noise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/display_value_counts.h"
#include "image/fits_image.h"

namespace velmora::stars {

struct SkyNoise {
  double level = 0;    // display value of the sky
  double scatter = 1;  // standard deviation of a sky pixel, display units (at least 1)
};

// The sky of the display values: the median and the interquartile range
// (as a Gaussian's sigma) of the values, clipped to 3 sigma about the
// median until they settle. No values give level 0, scatter 1.
SkyNoise MeasureSkyNoise(const uint16_t* values, size_t count);
// The values of count that tell it: values[0], values[stride], ...
// (about a million of them; every value of a smaller frame).
size_t SkyNoiseStride(size_t count);
SkyNoise MeasureSkyNoise(const image::FitsImage& image);
// The same of values already counted.
SkyNoise MeasureSkyNoise(image::DisplayValueCounts& counts);

// Sky scatters of the detection picture above its sky at which a pixel may
// belong to a star.
inline constexpr double kDetectionSigmas = 3.0;

// Turns the display buffer (and its backup copy, where the image keeps
// one) into the detection picture: pixels that stand far above every neighbour, as no star image
// does (hot pixels, cosmic-ray hits), take the median of their neighbours;
// then every pixel but the outermost takes the 1-2-1 weighted mean of its
// 3 x 3 neighbourhood. The picture's sky map is kept in the image's
// detectionSky for the cut; answers the frame's sky of that map. Without
// buffers nothing changes and the sky is the default. A stopped run
// (platform/stop_request.h) ends it between its steps, the picture
// unfinished and the sky the default.
SkyNoise MakeDetectionPicture(image::FitsImage& image);

// The level offset above the image's background level (the star search's
// "level") that puts the mask's cut kDetectionSigmas scatters above the
// sky; at least one scatter.
float DetectionLevelOffset(const image::FitsImage& image, const SkyNoise& sky);

}  // namespace velmora::stars
