// Actions run in a forked child under a restriction the test itself must
// not live with, so that a test can check what is left on disk afterwards:
//  - a nearly full disk: files cannot grow beyond a byte limit, and a write
//    past it fails as it would on a full disk;
//  - a small disk: a folder is the mount point of a file system of a few
//    bytes of its own, seen by the child and the programs it starts alone,
//    so that a write past its room fails with "no space left";
//  - file permissions that bind: the child loses the rights that let root
//    read and write past them (programs it starts lose them too), so a file
//    without read permission cannot be read even in a test run as root;
//  - a time limit: an action that would wait for ever (an open of a FIFO)
//    is ended, and the test fails instead of hanging.
// The second restriction also exists for the calling thread alone, for as
// long as an object lives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace velmora::testing {

// The child's result (true/false), or nothing when it did not end normally
// (a crash) or the restriction could not be set up.
std::optional<bool> RunWithFileSizeLimit(std::uint64_t limit, const std::function<bool()>& action);
std::optional<bool> RunBoundByFilePermissions(const std::function<bool()>& action);
std::optional<bool> RunWithTimeLimit(unsigned seconds, const std::function<bool()>& action);
// The folder (which must exist; what it holds is hidden meanwhile) holds
// an empty file system of `bytes` while the action runs. Nothing when no
// such file system can be made here (no mount namespace for the test's
// user): the test should then be skipped.
std::optional<bool> RunOnSmallDisk(const std::filesystem::path& folder, std::uint64_t bytes,
                                   const std::function<bool()>& action);

// For as long as it lives, the calling thread is bound by file permissions
// as the child above is: for a test that must stay in its process (the
// windows of the desktop program). The rights come back at the end; a
// program started meanwhile gets them back at once.
class ThreadBoundByFilePermissions {
 public:
  ThreadBoundByFilePermissions();
  ~ThreadBoundByFilePermissions();
  ThreadBoundByFilePermissions(const ThreadBoundByFilePermissions&) = delete;
  ThreadBoundByFilePermissions& operator=(const ThreadBoundByFilePermissions&) = delete;

  // False when the rights could not be set aside (the test should then be
  // skipped).
  bool holds() const { return holds_; }

 private:
  std::uint32_t effective_ = 0;  // the first word of the effective set, as it was
  bool holds_ = false;
};

}  // namespace velmora::testing
