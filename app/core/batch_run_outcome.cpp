#include "app/core/batch_run_outcome.h"

#include "pipeline/batch_failure_report.h"
#include "pipeline/batch_run_folder.h"
#include "pipeline/chain_run_outcome.h"
#include "pipeline/result_freshness.h"
#include "platform/win_file.h"

namespace velmora::app {

std::optional<std::string> EndedBatchStatus(const StartedBatch& batch) {
  return platform::ReadWholeFile(pipeline::BatchStatusPath(batch.batchPath));
}

BatchOutcome DescribeEndedBatch(const StartedBatch& batch, const std::string& status) {
  BatchOutcome outcome;
  const int exitStatus = pipeline::ReadRunExitStatus(status).value_or(1);
  const std::string log = "  log: " + pipeline::BatchLogPath(batch.batchPath) + "\n";
  if (!batch.chain) {
    outcome.ok = exitStatus == 0;
    if (outcome.ok) {
      outcome.text = batch.doneText + "\n";
    } else {
      outcome.text = batch.title + ": FAILED\n";
      for (const pipeline::BatchFailure& failure : pipeline::ReadFailureReport(status)) {
        outcome.text += "  line " + std::to_string(failure.line) + " (" + failure.reason +
                        "): " + failure.text + "\n";
      }
    }
    outcome.text += log;
    return outcome;
  }
  const pipeline::ChainRunOutcome run = pipeline::EvaluateChainRun(batch.input, exitStatus, status);
  const std::string mpc = batch.input.imageFolder + batch.input.name + ".mpc";
  if (!run.ok()) {
    outcome.text = batch.title + ": FAILED:";
    for (const std::string& failure : run.failures) outcome.text += " " + failure + ";";
    outcome.text.back() = '\n';
  } else if (pipeline::WrittenAfter(mpc, pipeline::BatchStatusPath(batch.batchPath))) {
    // A later run of the image has already measured it again.
    outcome.text = batch.title + ": measured, but a later run has replaced its results\n";
  } else {
    outcome.ok = true;
    const size_t count = run.reportLines.size();
    outcome.text = batch.title + ": measured, " + std::to_string(count) + " MPC line" +
                   (count == 1 ? "" : "s") + " in " + batch.input.imageFolder + "mpc_local.mpc\n";
    for (const std::string& line : run.reportLines) outcome.text += "  " + line + "\n";
  }
  outcome.text += log;
  return outcome;
}

std::string DescribeEndedBatches(const std::vector<BatchOutcome>& outcomes, bool chain) {
  std::string text;
  size_t ok = 0;
  for (const BatchOutcome& outcome : outcomes) {
    text += outcome.text;
    if (outcome.ok) ++ok;
  }
  if (chain) {
    text += std::to_string(ok) + " of " + std::to_string(outcomes.size()) + " image" +
            (outcomes.size() == 1 ? "" : "s") + " measured\n";
  }
  return text;
}

}  // namespace velmora::app
