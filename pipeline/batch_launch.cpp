#include "batch_launch.h"

#include "platform/process.h"

namespace velmora::pipeline {

void StartBatchFile(const std::string& batchPath, const std::string& parameters,
                    const std::string& workingFolder) {
  platform::ProcessRequest request;
  request.program = kBatchRunnerPath;
  request.arguments = {batchPath, parameters};
  request.workingFolder = workingFolder;
  // The runner itself returns at once, after handing the batch file to a
  // terminal window or to a detached run of its own.
  request.wait = true;
  platform::ProcessResult result = platform::RunProcess(request);
  if (!result.ok()) {
    throw platform::ProcessError("the batch runner could not start " + batchPath);
  }
}

}  // namespace velmora::pipeline
