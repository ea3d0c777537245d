// The online lookups of the desktop program (GAIA download, Horizons and
// Scout ephemerides) run on a worker thread. The window's thread meanwhile
// keeps the window alive and, when the answer takes a while, shows how much
// has arrived with a Stop button (Esc stops it too).
#pragma once

#include <string>

#include "platform/http/http_fetch.h"

namespace velmora::app {

// The fetch of one address on a worker thread while the window waits with
// its progress. Called from another thread, it fetches right there.
platform::HttpFetchResult FetchWithProgress(const std::string& address,
                                            const platform::HttpReadLimits& limits);

// Makes the catalogue and ephemeris clients fetch this way while it lives.
class ScopedFetchProgress {
 public:
  ScopedFetchProgress();
  ~ScopedFetchProgress();
  ScopedFetchProgress(const ScopedFetchProgress&) = delete;
  ScopedFetchProgress& operator=(const ScopedFetchProgress&) = delete;

 private:
  platform::HttpFetchRunner previous_;
};

// How long a lookup runs before its progress window shows, in milliseconds.
inline constexpr int kFetchProgressDelayMs = 400;

}  // namespace velmora::app
