#include "pause_hook_run.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <utility>

namespace velmora::testing {
namespace {

// The state of a process ('Z' when it has ended but is not reaped) and its
// parent; nothing when it is gone.
std::optional<std::pair<char, pid_t>> StateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), {});
  const size_t nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(nameEnd + 1));
  char state = 0;
  pid_t parent = 0;
  if (!(fields >> state >> parent)) return std::nullopt;
  return std::pair{state, parent};
}

// Under the sanitizers the preloaded hook comes before their runtime, which
// they take for a wrong link order unless told otherwise.
std::string AsanOptions() {
  const char* given = std::getenv("ASAN_OPTIONS");
  return std::string(given && *given ? std::string(given) + ":" : "") + "verify_asan_link_order=0";
}

}  // namespace

std::vector<std::string> PauseHook::Preload() const {
  return {"LD_PRELOAD=" + library_, "ASAN_OPTIONS=" + AsanOptions()};
}

std::vector<std::string> PauseHook::Environment(int at) const {
  std::vector<std::string> entries = Preload();
  entries.push_back("VELMORA_PAUSE_FILE=" + pauseFile_.string());
  entries.push_back("VELMORA_PAUSE_AT=" + std::to_string(at));
  return entries;
}

void PauseHook::Set(int at) const {
  ::setenv("VELMORA_PAUSE_FILE", pauseFile_.c_str(), 1);
  ::setenv("VELMORA_PAUSE_AT", std::to_string(at).c_str(), 1);
}

void PauseHook::Unset() {
  ::unsetenv("VELMORA_PAUSE_FILE");
  ::unsetenv("VELMORA_PAUSE_AT");
}

std::optional<pid_t> PauseHook::WaitPaused(const std::function<bool()>& running) const {
  for (;;) {
    std::ifstream file(pauseFile_);
    pid_t pid = 0;
    if (file >> pid && pid > 0) return pid;
    if (!running()) {
      // It may have stopped just before the look.
      std::ifstream again(pauseFile_);
      if (again >> pid && pid > 0) return pid;
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void PauseHook::Release() const {
  std::error_code ec;
  std::filesystem::remove(pauseFile_, ec);
}

pid_t ParentOf(pid_t pid) {
  const auto state = StateOf(pid);
  return state ? state->second : 0;
}

bool StillWorks(pid_t pid) {
  const auto state = StateOf(pid);
  return state && state->first != 'Z';
}

void PauseHook::WaitGone(pid_t pid) {
  while (::kill(pid, 0) == 0 || errno == EPERM) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace velmora::testing
