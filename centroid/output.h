// The output phase after the last pass: mean offsets, the first run's
// column edits, the centroid result file and its log, the object variants,
// the bad pixel list, the closing statistics and the trail statistics file.
#pragma once

#include <iosfwd>

#include "centroid/run_state.h"

namespace velmora::spotwell {

void WriteOutputs(RunState& state, std::ostream& out, std::ostream& err);

}  // namespace velmora::spotwell
