#include "pipeline/chain_run_outcome.h"

#include <algorithm>
#include <cctype>

#include "pipeline/batch_failure_report.h"
#include "pipeline/batch_interpreter.h"
#include "pipeline/best_measures.h"
#include "pipeline/text_lines.h"
#include "platform/win_file.h"

namespace velmora::pipeline {

namespace {

bool SameText(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && SameText(text.substr(text.size() - end.size()), end);
}

}  // namespace

std::string ChainStepOfLine(int line, const std::string& text, const ChainBatchInput& input) {
  const std::vector<std::string> words = BatchInterpreter::SplitArguments(text);
  if (!words.empty()) {
    const std::string& program = words[0];
    const std::string argument = words.size() > 1 ? words[1] : "";
    if (SameText(program, input.spotwellPath)) {
      if (EndsWith(argument, ".shf")) return "centroid step 1";
      if (EndsWith(argument, ".cnt")) return "centroid step 2";
    }
    if (SameText(program, input.startFolder + "pellucor2.dll")) return "line filter";
    if (SameText(program, input.gridfixPath)) return "plate reduction";
    if (SameText(program, input.startFolder + "pellucor1.dll")) return "extractor";
  }
  return "batch line " + std::to_string(line);
}

ChainRunOutcome EvaluateChainRun(const ChainBatchInput& input, int exitStatus,
                                 const std::string& log) {
  ChainRunOutcome outcome;
  for (const BatchFailure& failure : ReadFailureReport(log)) {
    outcome.failures.push_back(ChainStepOfLine(failure.line, failure.text, input) + " failed (" +
                               failure.reason + ")");
  }
  if (exitStatus != 0 && outcome.failures.empty()) {
    outcome.failures.push_back("the batch run failed (exit status " + std::to_string(exitStatus) +
                               ")");
  }
  if (!outcome.ok()) return outcome;

  const std::string mpcPath = input.imageFolder + input.name + ".mpc";
  const std::optional<std::string> mpc = platform::ReadWholeFile(mpcPath);
  std::optional<RecordError> error;
  const std::vector<std::string> measures =
      mpc ? SelectBestMeasures(*mpc, error) : std::vector<std::string>{};
  if (error) {
    outcome.failures.push_back(mpcPath + " line " + std::to_string(error->line) + ": " +
                               error->message);
    return outcome;
  }
  if (measures.empty()) {
    outcome.failures.push_back("no MPC line came out of the plate reduction");
    return outcome;
  }
  const std::vector<std::string> report =
      SplitLines(platform::ReadWholeFile(input.imageFolder + "mpc_local.mpc").value_or(""));
  for (const std::string& measure : measures) {
    const auto line = std::find_if(report.begin(), report.end(), [&](const std::string& l) {
      return l.size() >= 32 && ObservationKey(l) == ObservationKey(measure);
    });
    if (line == report.end()) {
      outcome.failures.push_back("the extractor left no line for " + measure.substr(0, 12) +
                                 " in mpc_local.mpc");
    } else {
      outcome.reportLines.push_back(*line);
    }
  }
  return outcome;
}

}  // namespace velmora::pipeline
