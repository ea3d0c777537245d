// Where a line's first fit starts: the centre, width and (for a trail)
// half-length that the image itself shows in the object aperture, from
// Gaussian-weighted second moments of the light above the sky. A fit that
// starts far from the star's own width (the star finder's typical width
// can be several times too wide) may collapse onto a single bright pixel or
// wander off its star.
#pragma once

#include "centroid/fit_models.h"

namespace velmora::spotwell {

struct StartShape {
  bool found = false;  // false: the aperture shows no usable light
  float x = 0, y = 0;
  float sigma = 0;        // Gaussian sigma (across the trail for a trail)
  float half_length = 0;  // along the trail; 0 for a point
};

// A point source near (x, y) in the aperture of ctx; sigma is the width to
// start the moments from. The result's sigma lies within the bounds of ctx,
// its centre less than reach from (x, y) in each axis (else nothing found).
StartShape PointStartShape(const FitContext& ctx, float x, float y, float sigma, float reach);

// A trail centred near (x, y) along the direction (c, s); sigma and reach
// as above. Its half-length lies within 0 and the context's largest.
StartShape TrailStartShape(const FitContext& ctx, float x, float y, float c, float s, float sigma,
                           float reach);

}  // namespace velmora::spotwell
