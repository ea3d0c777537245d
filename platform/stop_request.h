// Stopping a long step of the window's thread (reading a frame, searching
// it for stars) while it runs. The step asks StopRequested() now and then,
// between rows, and ends early when it answers true; its caller then drops
// what the step made. Nothing stops unless a run has installed its check
// (the desktop's "Open and Process" does, for Esc); without one the answer
// is always false, so every other caller runs to the end as before.
#pragma once

#include <functional>

namespace velmora::platform {

// True once the check in force on this thread has answered true; from then
// on true until that check is removed. Other threads always get false.
bool StopRequested();

// Puts a check in force on the constructing thread for its lifetime (scopes
// nest; the innermost one is asked). The check is asked at every
// StopRequested() until it answers true, so it must be cheap.
class StopCheckScope {
 public:
  explicit StopCheckScope(std::function<bool()> check);
  ~StopCheckScope();
  StopCheckScope(const StopCheckScope&) = delete;
  StopCheckScope& operator=(const StopCheckScope&) = delete;

  // Whether this scope's check has answered true.
  bool Stopped() const { return stopped_; }

 private:
  friend bool StopRequested();
  std::function<bool()> check_;
  bool stopped_ = false;
  StopCheckScope* outer_;
};

}  // namespace velmora::platform
