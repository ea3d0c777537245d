// Whether a result file comes from this run. The batch runner notes when it
// began a batch file in the environment of the programs it starts; a result
// last written before that, or before the file it is computed from, is left
// over from an earlier run, and must not be collected as this run's.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace velmora::pipeline {

inline constexpr const char* kBatchStartedVariable = "VELMORA_BATCH_STARTED";

// Whether the moment a comes before b.
bool Earlier(const timespec& a, const timespec& b);

// The present time on the clock files are stamped with: a file written after
// this moment never carries an earlier time.
timespec BatchClockNow();

// Notes the present time in this process's environment, so that the
// programs it starts from now on see it; the time noted.
timespec NoteBatchStart();
// The time noted by the batch run that started this program, if any.
std::optional<timespec> NotedBatchStart();

// True when `path` (a Windows path) was last written at or after `since`;
// false when it cannot be read.
bool WrittenSince(const std::string& path, const timespec& since);

// Why `result` (a Windows path) is not this run's: written before the batch
// run began, or before `source`, the file it is computed from (when that
// exists). Nothing when it is this run's or cannot be told.
std::optional<std::string> EarlierResultReason(const std::string& result,
                                               const std::string& source);

// True when `later` (a Windows path) was last written after `earlier`; false
// when either cannot be read.
bool WrittenAfter(const std::string& later, const std::string& earlier);

}  // namespace velmora::pipeline
