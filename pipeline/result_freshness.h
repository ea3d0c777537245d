// Whether a result file comes from this run. The batch runner notes when it
// began a batch file in the environment of the programs it starts; a result
// last written before that, or before the file it is computed from, is left
// over from an earlier run, and must not be collected as this run's.
#pragma once

#include <optional>
#include <string>

namespace velmora::pipeline {

inline constexpr const char* kBatchStartedVariable = "VELMORA_BATCH_STARTED";

// Notes the present time in this process's environment, so that the
// programs it starts from now on see it.
void NoteBatchStart();

// Why `result` (a Windows path) is not this run's: written before the batch
// run began, or before `source`, the file it is computed from (when that
// exists). Nothing when it is this run's or cannot be told.
std::optional<std::string> EarlierResultReason(const std::string& result,
                                               const std::string& source);

// True when `later` (a Windows path) was last written after `earlier`; false
// when either cannot be read.
bool WrittenAfter(const std::string& later, const std::string& earlier);

}  // namespace velmora::pipeline
