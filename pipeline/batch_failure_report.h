// What failed in a batch run, as the batch runner reports it at the end of
// its output: one line per failed batch line, in a fixed form that the
// headless chain reads back from the run's log to say which step failed.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora::pipeline {

struct BatchFailure {
  int line = 0;        // in the batch file, counted from 1; 0 for the file itself
  std::string text;    // the batch line, without its end and outer blanks
  std::string reason;  // "exit status 1", "The system cannot find the path specified." ...
  int status = 0;      // a failed program's exit status, else 0
  int signal = 0;      // the signal that ended a failed program, else 0
};

// The report lines, each ending with a line feed: a heading naming the
// batch file, then "batchrun: line N (REASON): TEXT" for each failure.
// Empty when nothing failed.
std::string FormatFailureReport(const std::string& batchFile,
                                const std::vector<BatchFailure>& failures);

// The failures reported in a run's output (the status is not carried).
std::vector<BatchFailure> ReadFailureReport(const std::string& output);

// The status file a run leaves once it has ended: "exit status N" on its
// first line, then the failure report.
std::string FormatRunStatus(int exitStatus, const std::string& failureReport);
// The exit status of a status file; nothing when it holds none.
std::optional<int> ReadRunExitStatus(const std::string& status);

// What is said of a run stopped by a signal before its end: "the run was
// stopped by signal 15 before its end".
std::string StoppedRunText(int signal);
// Its report: one line, which the runner leaves in its status after the
// failure report of the lines before the stop.
std::string StoppedRunReport(int signal);
// The line that says a run was stopped, from its status; nothing when it
// was not.
std::optional<std::string> ReadStoppedRun(const std::string& status);

}  // namespace velmora::pipeline
