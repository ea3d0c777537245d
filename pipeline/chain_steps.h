// The steps of the measuring chain as the lines of its batch files run them
// on one image: which step a program line is, and what each step must
// write. A program that ends with status 0 but did not write its result
// would hand on the file an earlier run left, so each step's results are
// checked once it has ended: a file it did not replace is a failure.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/prepared_frame.h"
#include "platform/process.h"

namespace velmora::pipeline {

enum class ChainStep { Other, CentroidStep1, CentroidStep2, LineFilter, PlateReduction, Extractor };

// The step a batch line runs, told by its program and its first argument
// for the image of base name `name`: Spotwell on name.shf and on name.cnt,
// the line filter (pellucor2.dll), the plate reduction on name.ast, the
// extractor (pellucor1.dll). The interpreter's own commands are Other.
ChainStep StepOfLine(const std::string& lineText, const std::string& name);
ChainStep StepOfProgram(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& name);

// "centroid step 1" ... "extractor"; Other lines by their number ("batch
// line 36").
std::string StepName(ChainStep step, int line);

// The extractor as a run started it: the folder it ran in (a Windows path
// ending with a backslash) and its eight arguments, and when it was started
// (on the clock files are stamped with; zero when not known).
struct ExtractorCall {
  std::string folder;
  std::vector<std::string> arguments;
  timespec started{};
};

// The second centroid run as a run started it: the folder it ran in (a
// Windows path ending with a backslash) and its input (NAME.cnt).
struct CentroidCall {
  std::string folder;
  std::string input;
};

// Watches the programs of one image's batch run.
class ChainStepCheck {
 public:
  // With `frame`, the run measures that frame as it was prepared.
  explicit ChainStepCheck(std::string name, std::optional<PreparedFrame> frame = std::nullopt)
      : name_(std::move(name)), frame_(std::move(frame)) {}

  // Before a program runs: notes what it must write, and returns the check
  // to make once it has ended with status 0: why its results are not its
  // own ("exit status 0 without writing m1.ast"), or nothing.
  std::function<std::optional<std::string>()> Before(const platform::ProcessRequest& request);

  // Before a program starts, and once it has ended with status 0: why the
  // frame is no longer the one prepared, or nothing. The extractor's end is
  // not asked: it reads no pixels, and those it reports on were measured
  // before it started.
  std::optional<std::string> FrameChange(const platform::ProcessRequest& request, bool ended) const;

  // The extractor, once it has been started.
  const std::optional<ExtractorCall>& extractor() const { return extractor_; }
  // The second centroid run, once it has been started.
  const std::optional<CentroidCall>& secondCentroid() const { return secondCentroid_; }

 private:
  std::string name_;
  std::optional<PreparedFrame> frame_;
  std::optional<ExtractorCall> extractor_;
  std::optional<CentroidCall> secondCentroid_;
};

}  // namespace velmora::pipeline
