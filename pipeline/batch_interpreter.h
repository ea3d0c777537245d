// The command interpreter of the measuring chain's batch files. It runs the
// lines the program writes: echo and echo off, cls, a drive line ("D:"), cd,
// del with wildcards, copy, rename, pause, rem, and program lines with their
// arguments. Every path goes through the path layer, programs are started
// with argument lists, and nothing is ever handed to a shell: a line with
// redirection or command chaining outside double quotes is refused.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "pipeline/batch_failure_report.h"
#include "platform/process.h"

namespace velmora::pipeline {

class BatchInterpreter {
 public:
  // startFolder: the Windows folder the batch file is started in. Messages
  // and echoed lines go to out; pause reads one byte from inputFd, which the
  // programs the batch file starts share as their standard input.
  BatchInterpreter(const std::string& startFolder, std::ostream& out, int inputFd = 0);

  // Runs a batch file; false when it cannot be read (a message says why).
  bool RunFile(const std::string& path);
  // Runs the lines of a batch text (CR LF or LF line ends).
  void RunText(const std::string& bytes);
  // Runs one line; false once the batch file should end (exit, a batch file
  // started from it, a program that failed).
  bool RunLine(const std::string& line);

  // The current folder, a Windows path ending with a backslash.
  std::string CurrentFolder() const;
  // Lines that failed: a program that ended with a failing status or could
  // not be started, a refused line, a folder or drive that is not there, a
  // file that could not be copied, renamed or deleted. Deleting what is not
  // there only says so, as the command interpreter does. A failed line of
  // the interpreter's own is reported and the batch file goes on; after a
  // program that failed the batch file ends, since its later programs would
  // work on files that program did not make.
  int failures() const { return static_cast<int>(failed_.size()); }
  const std::vector<BatchFailure>& failedLines() const { return failed_; }
  // The status a run of the batch file ends with: 0 when no line failed,
  // else the exit status of the first program that failed, or 1 when the
  // first failure was not a program's.
  int ExitStatus() const;
  // Clears the screen on cls when set (a terminal is attached).
  void SetClearScreen(bool clear) { clearScreen_ = clear; }
  // What starts the programs of program lines: platform::RunProcess unless
  // set otherwise (a harness that must start nothing).
  using ProgramRunner = std::function<platform::ProcessResult(const platform::ProcessRequest&)>;
  void SetProgramRunner(ProgramRunner runner) { runProgram_ = std::move(runner); }
  // Asked before each program starts; the check it returns is made once the
  // program has ended with status 0: why its results are not this run's
  // (it did not write them), which fails its line as a failed program does.
  using ResultCheck =
      std::function<std::function<std::optional<std::string>()>(const platform::ProcessRequest&)>;
  void SetResultCheck(ResultCheck check) { resultCheck_ = std::move(check); }
  // Asked before each program starts (ended false) and once it has ended
  // with status 0 (ended true): why a file the run works on is no longer
  // the one it began with, or nothing. The line then fails, its program
  // not started or its results not passed on, and the batch file ends.
  using HoldCheck =
      std::function<std::optional<std::string>(const platform::ProcessRequest&, bool ended)>;
  void SetHoldCheck(HoldCheck check) { holdCheck_ = std::move(check); }
  // Asked before each line: once it says the run was stopped, no further
  // line runs and the batch file ends there, as its runner asked.
  void SetStopCheck(std::function<bool()> stopped) { stopped_ = std::move(stopped); }
  // Descriptors every program keeps while it runs (the locks of the run).
  void SetInheritedDescriptors(std::vector<int> descriptors) {
    inherited_ = std::move(descriptors);
  }

  // A batch file that starts itself, directly, through other batch files or
  // through another interpreter process, would never end; the chain stops
  // at this many batch files running one inside another.
  static constexpr int kMaxBatchDepth = 32;
  static constexpr const char* kBatchDepthVariable = "VELMORA_BATCH_DEPTH";

  // Splits an argument text at blanks; double quotes group and are removed.
  static std::vector<std::string> SplitArguments(const std::string& text);

 private:
  std::string Resolve(const std::string& path) const;
  bool RunBatch(const std::string& path, const std::string& shownName);
  // Records the current line as failed; the message is also shown when
  // given. status: the program's exit status, 0 for other failures.
  void Fail(const std::string& message, const std::string& reason = {}, int status = 0);
  void Echo(const std::string& rest);
  void ChangeDrive(char letter);
  void ChangeFolder(const std::vector<std::string>& arguments);
  void Delete(const std::vector<std::string>& arguments);
  void DeniedDelete(const std::string& path);
  void Copy(const std::vector<std::string>& arguments);
  void Rename(const std::vector<std::string>& arguments);
  void Pause();
  bool RunProgram(const std::vector<std::string>& arguments);

  std::ostream& out_;
  int inputFd_;
  ProgramRunner runProgram_ = platform::RunProcess;
  ResultCheck resultCheck_;
  HoldCheck holdCheck_;
  std::function<bool()> stopped_;
  std::vector<int> inherited_;
  bool echo_ = true;
  bool clearScreen_ = false;
  std::vector<BatchFailure> failed_;
  int lineNumber_ = 0;    // of the line running, counted from 1 in its file
  std::string lineText_;  // the line running, without its end
  char drive_ = 'C';
  std::map<char, std::string> folders_;  // current folder of each drive used
  // Batch files running, this one included, in the chain that led here: the
  // ones this interpreter runs and those of the interpreters that started
  // it (carried to the programs it starts in kBatchDepthVariable). A chain
  // holds at most kMaxBatchDepth, however it is made.
  int batchDepth_ = 0;
};

}  // namespace velmora::pipeline
