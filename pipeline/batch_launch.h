// Starting a batch file the way the shell's "open" did: through the batch
// runner installed in the C root's CODE folder, with the parameter text and
// working folder given, not waited for. The runner opens a terminal window of
// its own when the desktop has one, otherwise it logs beside the batch file.
#pragma once

#include <string>

namespace velmora::pipeline {

// Where the install step puts the batch runner.
inline constexpr const char* kBatchRunnerPath = "C:\\CODE\\batchrun";

// Throws platform::ProcessError when the runner is missing or cannot start.
void StartBatchFile(const std::string& batchPath, const std::string& parameters,
                    const std::string& workingFolder);

}  // namespace velmora::pipeline
