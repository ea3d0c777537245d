// Starting a batch file the way the shell's "open" did: through the batch
// runner installed in the C root's CODE folder, with the parameter text and
// working folder given, not waited for. The runner opens a terminal window of
// its own when the desktop has one, otherwise it runs detached; either way it
// logs beside the batch file and leaves its status there once it has ended
// (batch_run_folder.h).
#pragma once

#include <optional>
#include <string>

#include "pipeline/prepared_frame.h"

namespace velmora::pipeline {

// Where the install step puts the batch runner.
inline constexpr const char* kBatchRunnerPath = "C:\\CODE\\batchrun";

// lockImage, when given, is the folder and base name of the image whose
// work files the batch file writes: the run holds their lock (a second run
// of that image waits for it), checks each step's results and keeps the
// image's outcome in its status. lockFolder, when given, is a folder whose
// work files it deletes: the run waits until no run of an image there goes
// on, and none starts until it has ended. frame, when given with
// lockImage, is the image's frame as its star match file was made from it:
// the run measures it only while the file is still that one. Throws
// platform::ProcessError when the runner is missing or cannot start.
void StartBatchFile(const std::string& batchPath, const std::string& parameters,
                    const std::string& workingFolder, const std::string& lockImage = "",
                    const std::string& lockFolder = "",
                    const std::optional<PreparedFrame>& frame = std::nullopt);

}  // namespace velmora::pipeline
