// What the desktop tells of a batch file it started, once its run has ended:
// for a batch file of the chain, which step failed or the report lines its
// measures gave, as the batch runner took them while the run still held the
// image; for the others whether they got through. A run whose runner is gone
// without a status, or was stopped before this run's lines reached the
// reports, was stopped, and is told so; one stopped after is measured, its
// stop told after its lines. Each with the run's own log.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/core/pipeline_runs.h"

namespace velmora::app {

// How a batch file's run ended: its status, or stopped (its runner is gone
// and left none). Nothing while it goes on.
struct BatchEnd {
  std::string status;
  bool stopped = false;  // without a status
};
std::optional<BatchEnd> EndOfBatch(const StartedBatch& batch);

struct BatchOutcome {
  bool ok = false;
  std::string text;  // lines ended by '\n'
};

// The outcome of a batch file from how it ended (EndOfBatch).
BatchOutcome DescribeEndedBatch(const StartedBatch& batch, const BatchEnd& end);

// The outcomes of the batch files one command started, in their order, with
// a closing count of those that got through.
std::string DescribeEndedBatches(const std::vector<BatchOutcome>& outcomes, bool chain);

}  // namespace velmora::app
