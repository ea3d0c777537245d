#include "pause_hook_run.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace velmora::testing {
namespace {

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

void PauseHook::WaitGone(pid_t pid) {
  while (::kill(pid, 0) == 0 || errno == EPERM) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace velmora::testing
