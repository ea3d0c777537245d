#include "batch_launch.h"

#include "platform/process.h"

namespace velmora::pipeline {

void StartBatchFile(const std::string& batchPath, const std::string& parameters,
                    const std::string& workingFolder, const std::string& lockImage,
                    const std::string& lockFolder, const std::optional<PreparedFrame>& frame) {
  platform::ProcessRequest request;
  request.program = kBatchRunnerPath;
  if (!lockImage.empty()) {
    request.arguments = {"--lock", lockImage};
    if (frame) {
      for (const std::string& argument : PreparedFrameArguments(*frame)) {
        request.arguments.push_back(argument);
      }
    }
  }
  if (!lockFolder.empty()) {
    request.arguments.push_back("--lock-folder");
    request.arguments.push_back(lockFolder);
  }
  request.arguments.push_back(batchPath);
  request.arguments.push_back(parameters);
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
