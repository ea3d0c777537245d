// Starting outside programs. A program is started with an argument list,
// never through a shell, so no name or argument is ever read as command
// syntax. Programs named by a Windows path ("C:\CODE\Spotwell.exe") are found
// through the path layer; a bare name ("funpack") is looked up on PATH.
#pragma once

#include <sys/types.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

// The program is missing or cannot be started, or a redirection file cannot
// be opened. Nothing was started.
class ProcessError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ProcessRequest {
  std::string program;                 // Windows path, native path or bare name
  std::vector<std::string> arguments;  // without the program itself
  std::string workingFolder;           // Windows path; empty: the current folder
  std::string standardInput;           // file read as standard input; empty: inherited
  std::string standardOutput;          // file for standard output; empty: inherited
  std::string standardError;           // file for standard error; empty: inherited
  bool appendOutput = false;           // append to the output files instead of emptying them
  bool errorToOutput = false;          // standard error goes where standard output goes
  bool wait = true;                    // false: start detached and return at once
  // Descriptors of the caller that the program keeps, though opened to be
  // closed on a start: locks it must go on holding for as long as it runs,
  // and the programs it starts with it.
  std::vector<int> inheritedDescriptors;
  // With wait: the program is sent SIGTERM when the thread that started it
  // ends (the caller was killed), so that it never runs on without it.
  bool endWithCaller = false;
  // With wait and no standardOutput: what the program writes on its
  // standard output is handed here a piece at a time, as it comes. Once
  // this answers false nothing more is read: the program's next write fails
  // (SIGPIPE), so that it ends.
  std::function<bool(std::string_view)> receiveOutput;
  // With wait: told the program's process once it is started, before it is
  // waited for. The stop signals (SIGHUP, SIGINT, SIGQUIT, SIGTERM) are held
  // in the calling thread until it has been told, so that a handler of them
  // there always finds the program it may have to pass a stop on to; the
  // program starts with the caller's handlers of them reset, as its start
  // resets them, even for a stop that comes before it has begun.
  std::function<void(pid_t)> onStarted;
};

struct ProcessResult {
  bool exited = false;  // ended normally; exitCode is valid
  int exitCode = -1;
  int signal = 0;  // the signal that ended it, when it did not exit
  bool ok() const { return exited && exitCode == 0; }
};

// Starts the program. With wait, returns how it ended; without, returns at
// once (exited false) and the program runs on in a session of its own, never
// left behind as a zombie. Throws ProcessError when it cannot be started.
ProcessResult RunProcess(const ProcessRequest& request);

// The native path of the program a request names, or a ProcessError that
// says what is missing.
std::string ResolveProgram(const std::string& program);

}  // namespace velmora::platform
