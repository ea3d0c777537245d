// The star mask the finder consumes, cut from the detection picture (see
// sky_noise.h) in the image's display buffers.
#pragma once

#include <optional>

#include "image/fits_image.h"
#include "stars/sky_map.h"
#include "stars/sky_noise.h"
#include "stars/sparse_star_mask.h"
#include "stars/streamed_star_mask.h"

namespace velmora::stars {

// Rescales the display buffer from the pixels and makes it the detection
// picture; answers the picture's sky.
SkyNoise PrepareDetectionPicture(image::FitsImage& image);

// The sky of the detection picture in the display buffer: the one measured
// when it was made (the image keeps it no longer), or measured now.
SkyMap TakeDetectionSky(image::FitsImage& image);

// Zeroes every display value (of the selection, or the whole image) not
// above the sky by `sigmas` of its scatters, cell by cell; the image keeps
// the levels for the finder's walks.
void CutAboveSky(image::FitsImage& image, const SkyMap& sky, double sigmas);

// The mask of the star search from the detection picture: bright pixels
// cleared inside the margin (the rest zeroed), every pixel not above the
// local sky by the level zeroed, erosion and hole filling. The level is
// levelOffset above the frame's background level: where the sky is the
// frame's own the cut is there, and everywhere it stands as many local sky
// scatters above the local sky as that is of the frame's scatters above
// the frame's sky. localBackground measures the sky in finer cells, which
// follow shorter slopes of it. Both 16-bit buffers hold the mask
// afterwards, and the image's starMaskLevel the frame's level, its
// starMaskLevels the local ones. A stopped run (platform/stop_request.h)
// ends it between its steps, the mask unfinished.
void CutStarMask(image::FitsImage& image, int margin, float levelOffset, bool localBackground);

// The same mask (the sky of the coarser cells) of a frame streamed from its
// file, kept sparsely (streamed_star_mask.h); the record's buffers are not
// used, and it keeps the same levels. Nothing when the rows could not be
// read.
std::optional<SparseStarMask> CutStarMask(image::FitsImage& image,
                                          const StreamedDetection& detection, int margin,
                                          float levelOffset);

}  // namespace velmora::stars
