// What became of one image's run of its image batch file, told in the
// chain's steps: which step failed, or the report lines its measures gave.
// The headless chain says this for every image it measures.
#pragma once

#include <string>
#include <vector>

#include "pipeline/batch_files.h"

namespace velmora::pipeline {

struct ChainRunOutcome {
  // "centroid step 1 failed (exit status 1)", "no MPC line came out of the
  // plate reduction" ...
  std::vector<std::string> failures;
  // The lines of the image folder's "mpc_local.mpc" that this run's
  // measures gave.
  std::vector<std::string> reportLines;
  bool ok() const { return failures.empty(); }
};

// The step of the image batch file that a batch line runs: "centroid step
// 1", "centroid step 2", "line filter", "plate reduction", "extractor";
// other lines by their number ("batch line 6").
std::string ChainStepOfLine(int line, const std::string& text, const ChainBatchInput& input);

// After a run of the image batch file of `input` ended with exitStatus and
// wrote `log`: the failed lines by their step. When none failed, the
// image's MPC observation file must hold a measure and the image folder's
// report the line it gave.
ChainRunOutcome EvaluateChainRun(const ChainBatchInput& input, int exitStatus,
                                 const std::string& log);

}  // namespace velmora::pipeline
