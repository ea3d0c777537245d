// What the standards' own measurements explain of their scatter about a
// plate: the pixel uncertainties the centroids state, and the rounding of
// the file's digits (catalogue positions to 0.001 s and 0.01", pixel
// positions to 0.01 pixel). Catalogue errors, proper motions and seeing
// add to it on a real sky; a plate fitted through its last standards
// scatters below it.
#pragma once

#include <vector>

#include "reduction/term_scaling.h"

namespace velmora::reduction {

struct Standard;

// The size of a pixel on the sky along x and along y, radians.
struct PixelScale {
  double x = 0, y = 0;
};

// From a plate's coefficients in the terms of the normalised position.
PixelScale PixelScaleOf(const TermScaling::Coefficients& xi, const TermScaling::Coefficients& eta);

// The scatter per axis (radians) that the standard's stated pixel
// uncertainties and the file's digits explain.
double ExplainedScatter(const Standard& s, PixelScale scale);

// The same over several standards: the root of the mean variance.
double ExplainedScatter(const std::vector<Standard>& stds, PixelScale scale);

// What explains the scatter of most of the standards: the median of their
// explained scatters, which a few standards stating large errors (trails or
// blends their centroids could not place) do not raise.
double TypicalExplainedScatter(const std::vector<Standard>& stds, PixelScale scale);

}  // namespace velmora::reduction
