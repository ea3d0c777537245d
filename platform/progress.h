// Progress of long pixel loops: a caption (the operation's name), a range,
// one step per row, and clear at the end. The desktop program shows it in a
// status-bar pane; window-free code and tests use the silent one.
#pragma once

#include <string>

namespace velmora::platform {

class Progress {
 public:
  virtual ~Progress() = default;
  virtual void Start(const std::string& caption, int range) = 0;
  virtual void Step() = 0;
  virtual void SetPosition(int position) = 0;
  virtual void Clear() = 0;
};

class SilentProgress : public Progress {
 public:
  void Start(const std::string&, int) override {}
  void Step() override {}
  void SetPosition(int) override {}
  void Clear() override {}
};

// The progress in use (silent until the desktop program installs its own).
Progress& CurrentProgress();
Progress* InstallProgress(Progress* progress);  // not owned; returns the previous

// Starts on construction and clears on destruction, so an early return or an
// exception never leaves a progress bar behind.
class ProgressScope {
 public:
  ProgressScope(const std::string& caption, int range) : progress_(CurrentProgress()) {
    progress_.Start(caption, range);
  }
  ~ProgressScope() { progress_.Clear(); }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;
  void Step() { progress_.Step(); }
  void SetPosition(int position) { progress_.SetPosition(position); }

 private:
  Progress& progress_;
};

}  // namespace velmora::platform
