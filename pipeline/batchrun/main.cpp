// batchrun: runs a batch file of the measuring chain the way the command
// interpreter would, without any shell.
//
//   batchrun [--wait] BATCHFILE [PARAMETERS...]
//
// PARAMETERS are the start parameters of the batch file; " < FILE" makes FILE
// the standard input of the batch file, so that its pauses and the programs
// it starts read their answers from it. Paths may be Windows paths.
//
// Without --wait the batch file runs in a terminal window of its own when the
// desktop has one, otherwise detached with its output in a log file beside
// the batch file (its name with ".log") and nothing to read from the
// terminal it was started from; batchrun returns at once. With --wait it
// runs here and now, its output on standard output.
//
// Like the command interpreter, a run goes on after a line that failed. Its
// output then ends with a report of the failed lines, and batchrun --wait
// exits with the status of the first program that failed (1 when the first
// failure was not a program's); 0 when every line succeeded.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/printable_text.h"
#include "pipeline/batch_interpreter.h"
#include "pipeline/result_freshness.h"
#include "platform/process.h"
#include "platform/win_path.h"

namespace {

using velmora::pipeline::BatchInterpreter;
namespace platform = velmora::platform;

int Usage() {
  std::cerr << "usage: batchrun [--wait] BATCHFILE [PARAMETERS...]\n"
               "  PARAMETERS \" < FILE\" reads the batch file's standard input from FILE.\n"
               "  --wait runs it here and waits; otherwise it runs in its own terminal\n"
               "  window, or detached with its output in BATCHFILE's name with \".log\".\n"
               "  With --wait the exit status is that of the first program that failed\n"
               "  (1 for another failed line), 0 when every line succeeded.\n";
  return 2;
}

// The file of a " < FILE" parameter text, or empty.
std::string InputFile(const std::string& parameters, std::string& rest) {
  std::vector<std::string> words = BatchInterpreter::SplitArguments(parameters);
  std::string input;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "<" && i + 1 < words.size()) {
      input = words[++i];
    } else if (words[i].size() > 1 && words[i][0] == '<') {
      input = words[i].substr(1);
    } else {
      rest += (rest.empty() ? "" : " ") + words[i];
    }
  }
  return input;
}

int RunHere(const std::string& batchFile, const std::string& parameters) {
  std::string ignored;
  std::string input = InputFile(parameters, ignored);
  if (!ignored.empty()) {
    std::cout << "Batch parameters are not used: " << velmora::common::PrintableText(ignored)
              << "\n";
  }
  if (!input.empty()) {
    int fd = -1;
    try {
      fd = ::open(platform::ToNative(input).c_str(), O_RDONLY | O_CLOEXEC);
    } catch (const platform::PathError&) {
    }
    if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0) {
      std::cerr << "batchrun: cannot read the input file " << velmora::common::PrintableText(input)
                << "\n";
      return 1;
    }
    ::close(fd);
  }
  std::string folder = platform::ToWindows(std::filesystem::current_path());
  BatchInterpreter interpreter(folder, std::cout, STDIN_FILENO);
  interpreter.SetClearScreen(::isatty(STDOUT_FILENO));
  // The programs of this run tell its results from those of earlier runs.
  velmora::pipeline::NoteBatchStart();
  interpreter.RunFile(batchFile);
  std::cout << velmora::pipeline::FormatFailureReport(batchFile, interpreter.failedLines());
  std::cout.flush();
  return interpreter.ExitStatus();
}

std::string Self() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("batchrun") : self.string();
}

// The log beside the batch file: its name with ".log" in place of ".bat".
std::string LogPath(const std::string& batchFile) {
  size_t dot = batchFile.find_last_of('.');
  size_t slash = batchFile.find_last_of("\\/");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    return batchFile.substr(0, dot) + ".log";
  }
  return batchFile + ".log";
}

// Terminal programs differ in how they pass on the command after "-e"; some
// join it into one text and split it again. So the batch file, its
// parameters and its folder reach the runner in the window through the
// environment, and the command line holds no path at all.
constexpr const char* kFileVariable = "VELMORA_BATCHRUN_FILE";
constexpr const char* kParametersVariable = "VELMORA_BATCHRUN_PARAMETERS";
constexpr const char* kFolderVariable = "VELMORA_BATCHRUN_FOLDER";

bool StartInTerminal(const std::string& batchFile, const std::string& parameters) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
  ::setenv(kFileVariable, batchFile.c_str(), 1);
  ::setenv(kParametersVariable, parameters.c_str(), 1);
  ::setenv(kFolderVariable, std::filesystem::current_path().c_str(), 1);
  for (const char* terminal : {"x-terminal-emulator", "xterm"}) {
    try {
      platform::ProcessRequest request;
      request.program = platform::ResolveProgram(terminal);
      request.arguments = {"-e", Self(), "--wait-from-environment"};
      request.wait = false;
      platform::RunProcess(request);
      return true;
    } catch (const platform::ProcessError&) {
    }
  }
  return false;
}

int RunFromEnvironment() {
  const char* file = std::getenv(kFileVariable);
  const char* parameters = std::getenv(kParametersVariable);
  const char* folder = std::getenv(kFolderVariable);
  if (!file || !folder) return Usage();
  std::error_code ec;
  std::filesystem::current_path(folder, ec);
  if (ec) {
    std::cerr << "batchrun: no such folder " << folder << "\n";
    return 1;
  }
  return RunHere(file, parameters ? parameters : "");
}

int StartDetached(const std::string& batchFile, const std::string& parameters) {
  if (StartInTerminal(batchFile, parameters)) return 0;
  platform::ProcessRequest request;
  request.program = Self();
  request.arguments = {"--wait", batchFile, parameters};
  request.wait = false;
  request.standardInput = "/dev/null";
  request.standardOutput = LogPath(batchFile);
  request.errorToOutput = true;
  try {
    platform::RunProcess(request);
  } catch (const platform::ProcessError& error) {
    std::cerr << "batchrun: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--wait-from-environment") == 0) {
    return RunFromEnvironment();
  }
  bool wait = false;
  int index = 1;
  if (index < argc && std::strcmp(argv[index], "--wait") == 0) {
    wait = true;
    ++index;
  }
  if (index >= argc) return Usage();
  std::string batchFile = argv[index++];
  std::string parameters;
  for (; index < argc; ++index) parameters += std::string(" ") + argv[index];
  return wait ? RunHere(batchFile, parameters) : StartDetached(batchFile, parameters);
}
