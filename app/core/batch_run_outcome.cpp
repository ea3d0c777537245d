#include "app/core/batch_run_outcome.h"

#include "pipeline/batch_failure_report.h"
#include "pipeline/batch_run_folder.h"
#include "pipeline/chain_run_outcome.h"
#include "platform/win_file.h"

namespace velmora::app {

std::optional<BatchEnd> EndOfBatch(const StartedBatch& batch) {
  // Whether it runs first: a runner leaves its status before it lets go.
  const bool running = pipeline::BatchFileRunning(batch.batchPath);
  if (std::optional<std::string> status =
          platform::ReadWholeFile(pipeline::BatchStatusPath(batch.batchPath))) {
    return BatchEnd{std::move(*status), false};
  }
  if (running) return std::nullopt;
  return BatchEnd{"", true};
}

namespace {

// Why a run did not get to its end, or nothing when it did.
std::optional<std::string> StopReason(const BatchEnd& end) {
  if (end.stopped) return "its runner is gone and left no status (it was killed)";
  return pipeline::ReadStoppedRun(end.status);
}

// Reports the extractor completed after a stopped run, as it said it.
std::string NotesText(const pipeline::ChainRunOutcome& run) {
  std::string text;
  for (const std::string& note : run.notes) text += "  " + note + "\n";
  return text;
}

}  // namespace

BatchOutcome DescribeEndedBatch(const StartedBatch& batch, const BatchEnd& end) {
  BatchOutcome outcome;
  const std::string log = "  log: " + pipeline::BatchLogPath(batch.batchPath) + "\n";
  const std::optional<pipeline::ChainRunOutcome> chainOutcome =
      batch.chain ? pipeline::ReadChainOutcome(end.status) : std::nullopt;
  // A run stopped once its lines were in the reports is measured, the stop
  // told after them.
  if (const std::optional<std::string> stopped = StopReason(end);
      stopped && !(chainOutcome && chainOutcome->measured())) {
    outcome.text = batch.title + ": STOPPED: " + *stopped + "\n";
    if (chainOutcome) outcome.text += NotesText(*chainOutcome);
    outcome.text += log;
    return outcome;
  }
  if (!batch.chain) {
    outcome.ok = pipeline::ReadRunExitStatus(end.status).value_or(1) == 0;
    if (outcome.ok) {
      outcome.text = batch.doneText + "\n";
    } else {
      outcome.text = batch.title + ": FAILED\n";
      for (const pipeline::BatchFailure& failure : pipeline::ReadFailureReport(end.status)) {
        outcome.text += "  line " + std::to_string(failure.line) + " (" + failure.reason +
                        "): " + failure.text + "\n";
      }
    }
    outcome.text += log;
    return outcome;
  }
  if (!chainOutcome) {
    outcome.text = batch.title + ": FAILED: its run left no outcome\n" + log;
    return outcome;
  }
  const pipeline::ChainRunOutcome& run = *chainOutcome;
  if (!run.measured()) {
    outcome.text = batch.title + ": FAILED:";
    for (const std::string& failure : run.failures) outcome.text += " " + failure + ";";
    if (run.failures.empty()) outcome.text += " no MPC line of this run reached the reports;";
    outcome.text.back() = '\n';
  } else {
    // Measured is what reached the reports, even when a later line failed.
    outcome.ok = true;
    const size_t count = run.reportLines.size();
    outcome.text = batch.title + ": measured, " + std::to_string(count) + " MPC line" +
                   (count == 1 ? "" : "s") + " in " + batch.input.imageFolder + "mpc_local.mpc\n";
    for (const std::string& line : run.reportLines) outcome.text += "  " + line + "\n";
    for (const std::string& failure : run.failures) outcome.text += "  but: " + failure + "\n";
  }
  outcome.text += NotesText(run) + log;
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
