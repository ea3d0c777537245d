// The 50 measurement passes: the star-trail statistics at the start of each
// pass, then one turn of every line (aperture, sky annulus, photometry and
// the fit stage).
#pragma once

#include <iosfwd>

#include "centroid/run_state.h"

namespace velmora::spotwell {

void RunMeasurementPasses(RunState& state, std::ostream& out, std::ostream& err);

// One turn of line k (0-based) in the current pass.
void MeasureLine(RunState& state, int k, std::ostream& out, std::ostream& err);

// The trail statistics, rejections and seeing estimate of the current pass.
void UpdateTrailStatistics(RunState& state, std::ostream& err);

// The difference a - b of two trail angles taken modulo 180 degrees, in
// [-90, 90): a trail at +89 and one at -89 differ by 2 degrees.
float AngleDifference(float a, float b);

}  // namespace velmora::spotwell
