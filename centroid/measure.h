// The 50 measurement passes: the star-trail statistics at the start of each
// pass, then one turn of every line (aperture, sky annulus, photometry and
// the fit stage).
#pragma once

#include <iosfwd>

#include "centroid/run_state.h"
#include "centroid/turn_record.h"

namespace velmora::spotwell {

void RunMeasurementPasses(RunState& state, std::ostream& out, std::ostream& err);

// One turn of line k (0-based) in the current pass. It changes line k and
// nothing else of the state; what it has for the shared outputs goes to
// record.
void MeasureLine(RunState& state, int k, TurnRecord& record);

// Hands a finished turn's record to the run: the kept count, the bad pixel
// flags, standard output and standard error.
void TakeTurn(RunState& state, TurnRecord& record, std::ostream& out, std::ostream& err);

// A turn taken at once.
void MeasureLine(RunState& state, int k, std::ostream& out, std::ostream& err);

// The trail statistics, rejections and seeing estimate of the current pass.
void UpdateTrailStatistics(RunState& state, std::ostream& err);

// Writes the seeing test file (common::SeeingTestFile()) with the latest
// step's seeing test.
void WriteSeeingFile(const RunState& state);

// The difference a - b of two trail angles taken modulo 180 degrees, in
// [-90, 90): a trail at +89 and one at -89 differ by 2 degrees.
float AngleDifference(float a, float b);

}  // namespace velmora::spotwell
