// What became of one image's run of its image batch file (or astromt1.bat),
// told in the chain's steps: which steps failed, and the report lines its
// measures gave. It follows what reached the reports: a line of this run
// that every report holds is measured, even when a later line failed; a
// line that is not there, or a report that was not written during the run,
// is a failure, whatever the programs' exit statuses said.
//
// It is taken while the run still holds the image's work-file lock, so that
// no later run's files are read for it: the batch runner keeps it in the
// run's status file, where the desktop reads it, and the headless chain
// prints it.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/batch_failure_report.h"
#include "pipeline/batch_files.h"
#include "pipeline/chain_steps.h"

namespace velmora::pipeline {

struct ChainRunOutcome {
  // "centroid step 1 failed (exit status 1)", "no MPC line came out of the
  // plate reduction" ...
  std::vector<std::string> failures;
  // This run's report lines (80 columns), as every report holds them.
  std::vector<std::string> reportLines;
  // What the extractor said besides (extractor_notes.h), as it said it:
  // "pellucor1: a run stopped while it wrote the reports left ...".
  std::vector<std::string> notes;
  bool measured() const { return !reportLines.empty(); }
  bool ok() const { return measured() && failures.empty(); }
};

// The failed lines of a run of the image batch file of `name`, named by
// their step. A plate the plate reduction refused is told with
// `plateRefusalCause` after it, when given: what left it short of
// standards.
std::vector<std::string> StepFailures(const std::vector<BatchFailure>& failed,
                                      const std::string& name,
                                      const std::string& plateRefusalCause = "");

// When the plate reduction of a run of the image `name` refused its plate:
// what the run's second centroid run set aside of the frame's standards,
// "centroid step 2 set aside ..." (set_aside_trails.h); otherwise empty.
std::string PlateRefusalCause(const std::vector<BatchFailure>& failed, const std::string& name,
                              const std::optional<CentroidCall>& secondCentroid,
                              const timespec& since);

// The extractor as the image batch file of `input` starts it.
ExtractorCall ExtractorCallOf(const ChainBatchInput& input);

// What of a run's measures reached the reports: the report record of each
// best measure of the image's MPC file, when that file and every report
// were written since `since` and every report holds the record; otherwise
// why not, and no lines.
struct Collection {
  std::vector<std::string> lines;
  std::vector<std::string> problems;
};
Collection CollectedLines(const ExtractorCall& extractor, const timespec& since);

// The outcome of a run of the image `name` that began at `since`: its failed
// lines by their step (a refused plate with what the second centroid run
// set aside of its standards) and, when the extractor ran and its line did
// not fail, this run's lines as the reports hold them, or why they do not.
ChainRunOutcome EvaluateChainRun(const std::string& name, const std::vector<BatchFailure>& failed,
                                 const std::optional<ExtractorCall>& extractor,
                                 const timespec& since,
                                 const std::optional<CentroidCall>& secondCentroid = std::nullopt);

// The outcome of a run that its runner stopped before its end (`stop` says
// how: StoppedRunText), taken once its programs have ended: the lines that
// failed before the stop and what reached the reports, as EvaluateChainRun
// tells them, with the stop after them. `programCut`: the last failed line
// is the program the stop ended, which failed by it alone; an extractor
// stopped so has its lines measured when every report holds them (it holds
// a stop off until they agree).
ChainRunOutcome EvaluateStoppedChainRun(
    const std::string& name, const std::vector<BatchFailure>& failed, bool programCut,
    const std::optional<ExtractorCall>& extractor, const timespec& since, const std::string& stop,
    const std::optional<CentroidCall>& secondCentroid = std::nullopt);

// The outcome as the status file keeps it, after the exit status and the
// failure report, and read back; nothing when a status holds none (its run
// was stopped before its end, or was no run of an image).
std::string FormatChainOutcome(const ChainRunOutcome& outcome);
std::optional<ChainRunOutcome> ReadChainOutcome(const std::string& status);

}  // namespace velmora::pipeline
