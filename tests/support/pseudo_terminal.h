// A program run on a pseudo-terminal of its own, as from a remote login:
// the terminal is its standard input, output and error, no display is set,
// and nothing is ever typed. The terminal stays open until this object ends,
// so a process that reads it would wait.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace velmora::testing {

class PseudoTerminal {
 public:
  // Starts program (a native path) with its arguments in folder.
  PseudoTerminal(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& folder);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Waits until the program ends or limit has passed (the program is then
  // ended); true when it ended by itself.
  bool Wait(std::chrono::seconds limit);
  int exitCode() const { return exitCode_; }
  // Everything the program wrote on the terminal so far.
  const std::string& output();

 private:
  void Drain(int timeoutMs);

  int master_ = -1;
  pid_t pid_ = -1;
  int exitCode_ = -1;
  std::string output_;
};

}  // namespace velmora::testing
