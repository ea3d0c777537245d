// VELMORA_THREADS set (or unset, with nullptr) for the life of one test.
#pragma once

#include <cstdlib>
#include <string>

namespace velmora::testing {

class ThreadsSetting {
 public:
  explicit ThreadsSetting(const char* value) {
    if (const char* old = std::getenv("VELMORA_THREADS")) old_ = old, had_ = true;
    if (value)
      ::setenv("VELMORA_THREADS", value, 1);
    else
      ::unsetenv("VELMORA_THREADS");
  }
  ~ThreadsSetting() {
    if (had_)
      ::setenv("VELMORA_THREADS", old_.c_str(), 1);
    else
      ::unsetenv("VELMORA_THREADS");
  }

 private:
  std::string old_;
  bool had_ = false;
};

}  // namespace velmora::testing
