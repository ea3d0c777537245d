// What the desktop tells of a batch file it started, once the batch runner
// has left the run's status beside it: for a batch file of the chain, which
// step failed or the report lines its measures gave; for the others whether
// they got through. Each with the run's own log.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/core/pipeline_runs.h"

namespace velmora::app {

// The run's status once it has ended; nothing while it goes on.
std::optional<std::string> EndedBatchStatus(const StartedBatch& batch);

struct BatchOutcome {
  bool ok = false;
  std::string text;  // lines ended by '\n'
};

// The outcome of a batch file from its status (EndedBatchStatus).
BatchOutcome DescribeEndedBatch(const StartedBatch& batch, const std::string& status);

// The outcomes of the batch files one command started, in their order, with
// a closing count of those that got through.
std::string DescribeEndedBatches(const std::vector<BatchOutcome>& outcomes, bool chain);

}  // namespace velmora::app
