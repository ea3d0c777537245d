// Holds off the signals that end a program on a request (SIGHUP, SIGINT,
// SIGQUIT, SIGTERM) for the calling thread while it lives: a short series
// of file replacements that belong together runs to its end, and a signal
// that came meanwhile takes effect once it is let go. SIGKILL cannot be held.
#pragma once

#include <signal.h>

namespace velmora::platform {

class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace velmora::platform
