#include "pseudo_terminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace velmora::testing {

PseudoTerminal::PseudoTerminal(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::string& folder) {
  std::vector<std::string> all{program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
  if (pid_ == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
}

PseudoTerminal::~PseudoTerminal() {
  if (pid_ > 0 && exitCode_ < 0) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
}

void PseudoTerminal::Drain(int timeoutMs) {
  if (master_ < 0) return;
  pollfd fd{master_, POLLIN, 0};
  while (::poll(&fd, 1, timeoutMs) > 0 && (fd.revents & POLLIN)) {
    char buffer[4096];
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got <= 0) break;
    output_.append(buffer, static_cast<std::size_t>(got));
    timeoutMs = 0;
  }
}

bool PseudoTerminal::Wait(std::chrono::seconds limit) {
  if (pid_ < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (exitCode_ < 0) {
    Drain(100);
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      Drain(100);
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // Still waiting, most likely for a key nobody will press. The program
      // leads its own session: end all of it.
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      exitCode_ = 128 + SIGKILL;
      return false;
    }
  }
  return true;
}

const std::string& PseudoTerminal::output() {
  Drain(0);
  return output_;
}

}  // namespace velmora::testing
