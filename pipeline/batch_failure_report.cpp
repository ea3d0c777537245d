#include "pipeline/batch_failure_report.h"

#include "common/printable_text.h"
#include "pipeline/text_lines.h"

namespace velmora::pipeline {

namespace {

constexpr const char* kLinePrefix = "batchrun: line ";
constexpr const char* kExitStatusPrefix = "exit status ";
constexpr const char* kRunnerPrefix = "batchrun: ";
constexpr const char* kStoppedText = "the run was stopped by signal ";

}  // namespace

std::string FormatFailureReport(const std::string& batchFile,
                                const std::vector<BatchFailure>& failures) {
  if (failures.empty()) return "";
  std::string report = "batchrun: " + std::to_string(failures.size()) + " failure" +
                       (failures.size() == 1 ? "" : "s") + " in " +
                       common::PrintableText(batchFile) + "\n";
  for (const BatchFailure& failure : failures) {
    // Shown as every message shows text: a byte outside printable ASCII of
    // a path or name is escaped, and so is it where the report is read.
    report += kLinePrefix + std::to_string(failure.line) + " (" +
              common::PrintableText(failure.reason) + "): " + common::PrintableText(failure.text) +
              "\n";
  }
  return report;
}

std::vector<BatchFailure> ReadFailureReport(const std::string& output) {
  std::vector<BatchFailure> failures;
  const std::string prefix = kLinePrefix;
  for (const std::string& line : SplitLines(output)) {
    if (line.rfind(prefix, 0) != 0) continue;
    const std::size_t open = line.find(" (", prefix.size());
    const std::size_t close = line.find("): ", open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) continue;
    BatchFailure failure;
    try {
      failure.line = std::stoi(line.substr(prefix.size(), open - prefix.size()));
    } catch (const std::exception&) {
      continue;
    }
    failure.reason = line.substr(open + 2, close - open - 2);
    failure.text = line.substr(close + 3);
    failures.push_back(failure);
  }
  return failures;
}

std::string FormatRunStatus(int exitStatus, const std::string& failureReport) {
  return kExitStatusPrefix + std::to_string(exitStatus) + "\n" + failureReport;
}

std::optional<int> ReadRunExitStatus(const std::string& status) {
  const std::string prefix = kExitStatusPrefix;
  if (status.rfind(prefix, 0) != 0) return std::nullopt;
  try {
    return std::stoi(status.substr(prefix.size()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string StoppedRunText(int signal) {
  return kStoppedText + std::to_string(signal) + (signal == 1 ? " (its window was closed)" : "") +
         " before its end";
}

std::string StoppedRunReport(int signal) { return kRunnerPrefix + StoppedRunText(signal) + "\n"; }

std::optional<std::string> ReadStoppedRun(const std::string& status) {
  const std::string stopped = std::string(kRunnerPrefix) + kStoppedText;
  for (const std::string& line : SplitLines(status)) {
    if (line.rfind(stopped, 0) == 0) return line.substr(std::string(kRunnerPrefix).size());
  }
  return std::nullopt;
}

}  // namespace velmora::pipeline
