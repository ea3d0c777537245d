/*
 * Turns what a chain run left behind into its outcome: the failures of its batch lines and the MPC
 * lines its extractor put in the reports. StepFailures names each failed line by its chain step,
 * adding the plate reduction's refusal message and any cause that PlateRefusalCause finds among
 * the second centroid call's set-aside trails. CollectedLines re-reads the extractor's MPC file,
 * picks the best measure of each object and checks that every report written during this run holds
 * that measure's report record. EvaluateChainRun and EvaluateStoppedChainRun combine these, and
 * FormatChainOutcome writes the outcome as prefixed lines that ReadChainOutcome reads back from a
 * status text.
 */
#include "pipeline/chain_run_outcome.h"

#include <algorithm>

#include "common/plate_refusals.h"
#include "common/printable_text.h"
#include "pipeline/batch_interpreter.h"
#include "pipeline/best_measures.h"
#include "pipeline/result_freshness.h"
#include "pipeline/set_aside_trails.h"
#include "pipeline/text_lines.h"
#include "platform/win_file.h"
#include "platform/win_path.h"

namespace velmora::pipeline {

namespace {

// ReadChainOutcome finds the heading by whole-line equality and the entries by these prefixes, so
// writing and reading both depend on these exact strings.
constexpr const char* kOutcomeHeading = "chain outcome:";
constexpr const char* kFailedPrefix = "failed: ";
constexpr const char* kLinePrefix = "MPC line: ";
constexpr const char* kNotePrefix = "note: ";

// A file with a drive letter is taken as it stands; any other has the folder prepended as is, with
// no separator added.
std::string InFolder(const std::string& folder, const std::string& file) {
  return platform::HasDriveLetter(file) ? file : folder + file;
}

// The report options the extractor was given (its fields 4, 6 and 7).
ReportOptions OptionsOf(const std::vector<std::string>& arguments) {
  ReportOptions options;
  // Callers index fields 3, 5 and 6 only after CollectedLines has checked that there are eight; a
  // note field that is empty or longer than one character becomes '-', and only exactly "H" asks
  // for high precision.
  options.observatoryCode = arguments[3];
  options.note = arguments[5].size() == 1 ? arguments[5][0] : '-';
  options.highPrecision = arguments[6] == "H";
  return options;
}

}  // namespace

std::vector<std::string> StepFailures(const std::vector<BatchFailure>& failed,
                                      const std::string& name,
                                      const std::string& plateRefusalCause) {
  std::vector<std::string> failures;
  // The failure report shows its lines as every message shows text, with
  // the bytes outside printable ASCII escaped: so is the name they hold.
  const std::string shown = common::PrintableText(name);
  for (const BatchFailure& failure : failed) {
    // Failed lines are matched against the escaped name, since that is how their text shows it.
    const ChainStep step = StepOfLine(failure.text, shown);
    std::string reason = failure.reason;
    std::string cause;
    // The plate reduction names the plate it refused by its exit status.
    if (const common::PlateRefusal* refusal = common::PlateRefusalOfStatus(failure.status);
        refusal != nullptr && step == ChainStep::PlateReduction) {
      reason += std::string(": ") + refusal->message;
      if (!plateRefusalCause.empty()) cause = ": " + plateRefusalCause;
    }
    // With reason R, refusal message M and cause C this gives "<step> failed (R: M): C".
    failures.push_back(StepName(step, failure.line) + " failed (" + reason + ")" + cause);
  }
  return failures;
}

std::string PlateRefusalCause(const std::vector<BatchFailure>& failed, const std::string& name,
                              const std::optional<CentroidCall>& secondCentroid,
                              const timespec& since) {
  // Without a second centroid call there is no set-aside trail to look for.
  if (!secondCentroid) return "";
  const std::string shown = common::PrintableText(name);
  const bool refused = std::any_of(failed.begin(), failed.end(), [&shown](const BatchFailure& f) {
    return common::PlateRefusalOfStatus(f.status) != nullptr &&
           StepOfLine(f.text, shown) == ChainStep::PlateReduction;
  });
  if (!refused) return "";
  return SetAsideTrailsOfRun(secondCentroid->folder, secondCentroid->input, since);
}

ExtractorCall ExtractorCallOf(const ChainBatchInput& input) {
  return {input.imageFolder, BatchInterpreter::SplitArguments(input.extractorArguments)};
}

Collection CollectedLines(const ExtractorCall& extractor, const timespec& since) {
  Collection collection;
  const std::vector<std::string>& arguments = extractor.arguments;
  // OptionsOf and the three report names below read fields by position, so any other count is
  // refused before they are read.
  if (arguments.size() != 8) {
    collection.problems.push_back("the extractor was not given its eight fields");
    return collection;
  }
  const std::string mpcPath = InFolder(extractor.folder, arguments[0]);
  const std::optional<std::string> mpc = platform::ReadWholeFile(mpcPath);
  if (!mpc) {
    collection.problems.push_back(mpcPath + " cannot be read");
    return collection;
  }
  // An MPC file older than the run start was left by an earlier run, and its measures would be
  // credited to this one.
  if (!WrittenSince(mpcPath, since)) {
    collection.problems.push_back(mpcPath + " was written before this run began");
    return collection;
  }
  std::optional<RecordError> error;
  const std::vector<std::string> measures = SelectBestMeasures(*mpc, error);
  if (error) {
    collection.problems.push_back(mpcPath + " line " + std::to_string(error->line) + ": " +
                                  error->message);
    return collection;
  }
  if (measures.empty()) {
    collection.problems.push_back("no MPC line came out of the plate reduction");
    return collection;
  }
  const ReportOptions options = OptionsOf(arguments);
  // The reports take this run's lines from its extractor: written before it
  // started, they hold what another run wrote.
  const timespec& reportsSince = Earlier(since, extractor.started) ? extractor.started : since;
  struct Report {
    const std::string& name;
    bool withUncertainties;
  };
  // The reports named by fields 3, 5 and 2; only field 5's report carries the full 146-column
  // records, the others the 80 observation columns.
  for (const Report& report :
       {Report{arguments[2], false}, Report{arguments[4], true}, Report{arguments[1], false}}) {
    const std::string path = InFolder(extractor.folder, report.name);
    if (!WrittenSince(path, reportsSince)) {
      collection.problems.push_back("the extractor did not write " + report.name +
                                    " during this run");
      // Goes on rather than returning, so that every report's problem is listed.
      continue;
    }
    // A report that cannot be read counts as empty, so each of its measures is listed as missing.
    const std::vector<std::string> lines = SplitLines(platform::ReadWholeFile(path).value_or(""));
    for (const std::string& measure : measures) {
      const std::string record = ReportRecord(measure, options, report.withUncertainties);
      // Lines are compared whole, so note, code and rounding must match exactly what the extractor
      // wrote.
      if (std::find(lines.begin(), lines.end(), record) == lines.end()) {
        collection.problems.push_back("the extractor left no line for " + measure.substr(0, 12) +
                                      " in " + report.name);
      }
    }
  }
  // Lines are handed on only when every report agrees; they are the 80-column form whatever the
  // reports hold.
  if (collection.problems.empty()) {
    for (const std::string& measure : measures) {
      collection.lines.push_back(ReportRecord(measure, options, false));
    }
  }
  return collection;
}

ChainRunOutcome EvaluateChainRun(const std::string& name, const std::vector<BatchFailure>& failed,
                                 const std::optional<ExtractorCall>& extractor,
                                 const timespec& since,
                                 const std::optional<CentroidCall>& secondCentroid) {
  ChainRunOutcome outcome;
  outcome.failures =
      StepFailures(failed, name, PlateRefusalCause(failed, name, secondCentroid, since));
  const auto extractorFailure =
      std::find_if(failed.begin(), failed.end(), [&name](const BatchFailure& failure) {
        return StepOfLine(failure.text, common::PrintableText(name)) == ChainStep::Extractor;
      });
  // Without an extractor call, "did not run" is added only when no earlier step's failure already
  // explains it.
  if (!extractor) {
    if (outcome.failures.empty()) outcome.failures.push_back("the extractor did not run");
    return outcome;
  }
  if (extractorFailure != failed.end()) {
    // An extractor that failed has said why, and the reports it was to
    // write stay as they were. One ended by a signal may have been stopped
    // once they held the image's lines (a stop it held off until they
    // agreed, a kill after its last report): what reached them is measured.
    if (extractorFailure->signal != 0) {
      // Only the lines are taken: CollectedLines gives them only when all three reports hold them,
      // and its problems are not added beside the extractor's own failure.
      outcome.reportLines = CollectedLines(*extractor, since).lines;
    }
    return outcome;
  }
  Collection collection = CollectedLines(*extractor, since);
  outcome.reportLines = std::move(collection.lines);
  for (std::string& problem : collection.problems) outcome.failures.push_back(std::move(problem));
  return outcome;
}

ChainRunOutcome EvaluateStoppedChainRun(const std::string& name,
                                        const std::vector<BatchFailure>& failed, bool programCut,
                                        const std::optional<ExtractorCall>& extractor,
                                        const timespec& since, const std::string& stop,
                                        const std::optional<CentroidCall>& secondCentroid) {
  // A run stopped before its extractor has no more to tell than the stop.
  ChainRunOutcome outcome;
  if (extractor) {
    outcome = EvaluateChainRun(name, failed, extractor, since, secondCentroid);
  } else {
    outcome.failures =
        StepFailures(failed, name, PlateRefusalCause(failed, name, secondCentroid, since));
  }
  // The failures begin with one for each failed line, in their order: the
  // program the stop ended is told as the stop.
  if (programCut && !failed.empty()) {
    outcome.failures.erase(outcome.failures.begin() +
                           static_cast<std::ptrdiff_t>(failed.size() - 1));
  }
  outcome.failures.push_back(stop);
  return outcome;
}

std::string FormatChainOutcome(const ChainRunOutcome& outcome) {
  std::string text = std::string(kOutcomeHeading) + "\n";
  for (const std::string& failure : outcome.failures) text += kFailedPrefix + failure + "\n";
  for (const std::string& line : outcome.reportLines) text += kLinePrefix + line + "\n";
  for (const std::string& note : outcome.notes) text += kNotePrefix + note + "\n";
  return text;
}

std::optional<ChainRunOutcome> ReadChainOutcome(const std::string& status) {
  const std::vector<std::string> lines = SplitLines(status);
  // Anything before the heading is ignored; with no heading the status holds no outcome.
  const auto heading = std::find(lines.begin(), lines.end(), kOutcomeHeading);
  if (heading == lines.end()) return std::nullopt;
  ChainRunOutcome outcome;
  const std::string failed = kFailedPrefix, reported = kLinePrefix, noted = kNotePrefix;
  for (auto line = heading + 1; line != lines.end(); ++line) {
    // Lines after the heading that carry none of the three prefixes are skipped.
    if (line->rfind(failed, 0) == 0) outcome.failures.push_back(line->substr(failed.size()));
    if (line->rfind(reported, 0) == 0) outcome.reportLines.push_back(line->substr(reported.size()));
    if (line->rfind(noted, 0) == 0) outcome.notes.push_back(line->substr(noted.size()));
  }
  return outcome;
}

}  // namespace velmora::pipeline
