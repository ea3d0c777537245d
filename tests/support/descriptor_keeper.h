// A child process that keeps open descriptors of the test (locks it took) and
// does nothing else, as a program of a run does that was handed its locks:
// they stay held after the test lets go of its own, until the child ends.
#pragma once

#include <sys/types.h>

#include <vector>

namespace velmora::testing {

class DescriptorKeeper {
 public:
  explicit DescriptorKeeper(const std::vector<int>& descriptors);
  ~DescriptorKeeper() { End(); }
  DescriptorKeeper(const DescriptorKeeper&) = delete;
  DescriptorKeeper& operator=(const DescriptorKeeper&) = delete;

  // Ends the child and waits for it.
  void End();

 private:
  pid_t pid_ = 0;
};

}  // namespace velmora::testing
