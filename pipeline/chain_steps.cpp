/*
 * Tells which chain step a batch line runs, by its program's file name or by which of the image's
 * files its first argument is, and checks that each step replaced the files it must write. Before
 * is called as each program starts: it records the extractor and second centroid calls, stamps the
 * step's results, and returns a check to run once the program has ended with status 0.
 */
#include "pipeline/chain_steps.h"

#include <algorithm>
#include <cctype>

#include "pipeline/batch_interpreter.h"
#include "pipeline/best_measures.h"
#include "pipeline/result_freshness.h"
#include "platform/win_file.h"
#include "platform/win_path.h"

namespace velmora::pipeline {

namespace {

// The comparison ignores case and covers whole strings: "PELLUCOR1.DLL" equals "pellucor1.dll",
// but "pellucor1" does not.
bool SameText(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::string FileName(const std::string& path) {
  // For example, "C:\bin\pellucor2.dll" gives "pellucor2.dll"; a name without a separator comes
  // back whole.
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// StepOfProgram checks these first, so a line such as "copy m1.shf b.shf" is never taken for a
// centroid step by its first argument.
bool IsInterpreterCommand(const std::string& word) {
  for (const char* command : {"copy", "del", "erase", "cd", "chdir", "rename", "ren", "echo",
                              "pause", "cls", "rem", "exit"}) {
    if (SameText(word, command)) return true;
  }
  return false;
}

// A file of the batch's folder, or one named with its drive.
std::string InFolder(const std::string& folder, const std::string& file) {
  return platform::HasDriveLetter(file) ? file : folder + file;
}

// What tells one version of a file from the next: every program of the
// chain replaces its results whole (a new file renamed over the old), and a
// file rewritten in place gets a new time.
bool Replaced(const std::optional<image::FileStamp>& before,
              const std::optional<image::FileStamp>& after) {
  // A result that is missing after the step is never counted as replaced, even if it existed
  // before.
  return after && (!before || !(*before == *after));
}

// The files a step must write, as the batch names them.
std::vector<std::string> Results(ChainStep step, const std::vector<std::string>& arguments,
                                 const std::string& name) {
  switch (step) {
    case ChainStep::CentroidStep1:
      return {name + ".cnt"};
    case ChainStep::CentroidStep2:
      return {name + ".ast"};
    case ChainStep::LineFilter:
      if (!arguments.empty()) return {arguments[0]};
      return {};
    case ChainStep::PlateReduction:
      return {name + ".mpc", name + ".ast1"};
    case ChainStep::Extractor:
      // The collected report, the image folder's report and the one with
      // uncertainties.
      if (arguments.size() >= 5) return {arguments[1], arguments[2], arguments[4]};
      // With fewer than five arguments the extractor names no results, so Before returns a check
      // that always passes.
      return {};
    case ChainStep::Other:
      break;
  }
  return {};
}

// Whether the extractor has measures to collect: an image MPC file without
// any leaves the reports as they are.
bool HasMeasures(const std::string& mpcFile) {
  const std::optional<std::string> bytes = platform::ReadWholeFile(mpcFile);
  if (!bytes) return false;
  std::optional<RecordError> error;
  // An unreadable file, or one with a record error, counts as having no measures, so the check in
  // Before then skips its replacement test.
  return !SelectBestMeasures(*bytes, error).empty() && !error;
}

}  // namespace

ChainStep StepOfProgram(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& name) {
  if (IsInterpreterCommand(program)) return ChainStep::Other;
  const std::string file = FileName(program);
  if (SameText(file, "pellucor2.dll")) return ChainStep::LineFilter;
  if (SameText(file, "pellucor1.dll")) return ChainStep::Extractor;
  // Other programs go by their first argument: with name "m1", "m1.shf" is centroid step 1,
  // "m1.cnt" is step 2 and "m1.ast" is the plate reduction.
  if (arguments.empty()) return ChainStep::Other;
  const std::string& input = arguments[0];
  if (SameText(input, name + ".shf")) return ChainStep::CentroidStep1;
  if (SameText(input, name + ".cnt")) return ChainStep::CentroidStep2;
  if (SameText(input, name + ".ast")) return ChainStep::PlateReduction;
  return ChainStep::Other;
}

ChainStep StepOfLine(const std::string& lineText, const std::string& name) {
  std::vector<std::string> words = BatchInterpreter::SplitArguments(lineText);
  if (words.empty()) return ChainStep::Other;
  const std::string program = words.front();
  words.erase(words.begin());
  return StepOfProgram(program, words, name);
}

std::string StepName(ChainStep step, int line) {
  switch (step) {
    case ChainStep::CentroidStep1:
      return "centroid step 1";
    case ChainStep::CentroidStep2:
      return "centroid step 2";
    case ChainStep::LineFilter:
      return "line filter";
    case ChainStep::PlateReduction:
      return "plate reduction";
    case ChainStep::Extractor:
      return "extractor";
    case ChainStep::Other:
      break;
  }
  return "batch line " + std::to_string(line);
}

std::function<std::optional<std::string>()> ChainStepCheck::Before(
    const platform::ProcessRequest& request) {
  const ChainStep step = StepOfProgram(request.program, request.arguments, name_);
  const std::string& folder = request.workingFolder;
  if (step == ChainStep::Extractor) {
    extractor_ = ExtractorCall{folder, request.arguments, BatchClockNow()};
  }
  if (step == ChainStep::CentroidStep2)
    secondCentroid_ = CentroidCall{folder, request.arguments[0]};
  std::vector<std::pair<std::string, std::optional<image::FileStamp>>> results;
  for (const std::string& file : Results(step, request.arguments, name_)) {
    // The stamps are taken before the program runs; a file that is not there yet has no stamp, so
    // any file the program then writes counts as replaced.
    results.emplace_back(file, image::StampOfFile(InFolder(folder, file)));
  }
  if (results.empty()) return [] { return std::nullopt; };
  const std::string measures =
      step == ChainStep::Extractor ? InFolder(folder, request.arguments[0]) : "";
  return [results, folder, measures]() -> std::optional<std::string> {
    // An extractor whose MPC file holds no measures leaves the reports as they were, so reports it
    // did not replace are then no failure.
    if (!measures.empty() && !HasMeasures(measures)) return std::nullopt;
    std::string missing;
    for (const auto& [file, before] : results) {
      if (Replaced(before, image::StampOfFile(InFolder(folder, file)))) continue;
      missing += (missing.empty() ? "" : ", ") + file;
    }
    if (missing.empty()) return std::nullopt;
    // For example, a plate reduction that replaced neither file gives "exit status 0 without
    // writing m1.mpc, m1.ast1".
    return "exit status 0 without writing " + missing;
  };
}

std::optional<std::string> ChainStepCheck::FrameChange(const platform::ProcessRequest& request,
                                                       bool ended) const {
  if (!frame_) return std::nullopt;
  if (ended && StepOfProgram(request.program, request.arguments, name_) == ChainStep::Extractor) {
    return std::nullopt;
  }
  return PreparedFrameChange(*frame_);
}

}  // namespace velmora::pipeline
