// The test's side of the pause hook (pause_hook.c): the environment that
// makes a real program stop before one of its renames or removals, and the
// waiting for it there.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

class PauseHook {
 public:
  // The hook library (VELMORA_PAUSE_HOOK of a test program that uses it) and
  // the pause file: the paused program makes it, and waits while it is there.
  PauseHook(std::string library, std::filesystem::path pauseFile)
      : library_(std::move(library)), pauseFile_(std::move(pauseFile)) {}

  // "NAME=VALUE" entries for a program that stops before its call number
  // `at` (counted from 1) of rename, renameat, renameat2, unlink, unlinkat
  // or remove.
  std::vector<std::string> Environment(int at) const;
  // The pause file and `at` set in this process's environment, for the
  // programs it starts that load the library themselves (Preload()), or
  // taken out of it again (Unset).
  void Set(int at) const;
  static void Unset();
  // "NAME=VALUE" entries that load the library.
  std::vector<std::string> Preload() const;

  // Waits until a program has stopped at its call: its process. Nothing
  // once `running` says that no program of the run is left that could.
  std::optional<pid_t> WaitPaused(const std::function<bool()>& running) const;
  // Lets the stopped program go on.
  void Release() const;
  // Waits until a process that is not this one's child has ended.
  static void WaitGone(pid_t pid);

 private:
  std::string library_;
  std::filesystem::path pauseFile_;
};

// The parent of a process, or 0 when it is gone.
pid_t ParentOf(pid_t pid);
// Whether a process still works (it is there and has not ended unreaped).
bool StillWorks(pid_t pid);

}  // namespace velmora::testing
