#include "descriptor_keeper.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace velmora::testing {

DescriptorKeeper::DescriptorKeeper(const std::vector<int>& descriptors) {
  pid_ = ::fork();
  if (pid_ == 0) {
    // Kept across the start of the program as the runs pass them on; every
    // other descriptor opened to close there closes.
    for (int fd : descriptors) ::fcntl(fd, F_SETFD, 0);
    ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
    ::_exit(127);
  }
}

void DescriptorKeeper::End() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status;
  ::waitpid(pid_, &status, 0);
  pid_ = 0;
}

}  // namespace velmora::testing
