// The lock on an image's work files. The chain writes them beside the image
// under its base name (".shf", ".cnt", ".00.cnt", ".ast", ".ast1", ".mpc",
// "_old.ast"), so two runs on one image at once would measure, reduce and
// report each other's files. A run holds this lock from its first write of
// them to the last read of its results; a second run on the same image
// waits for it.
//
// The lock is a lock file, the base name in lower case with ".lock", in the
// image folder, taken with flock() and removed when the lock is let go. A
// folder where the file cannot be made (read-only, missing) is not locked:
// no run can write its work files there either.
#pragma once

#include <functional>
#include <string>

namespace velmora::pipeline {

class WorkFileLock {
 public:
  // Takes the lock of the image's work files (imageFolder ends with a
  // backslash). While another run holds it, onWait is called once and the
  // lock is waited for. A caller that may hold the lock itself, for work
  // still going on in another of its threads, gives letGoOwn: called once
  // when the lock is taken, before any waiting, it ends that work, and the
  // lock is tried again.
  WorkFileLock(const std::string& imageFolder, const std::string& baseName,
               const std::function<void()>& onWait = {},
               const std::function<void()>& letGoOwn = {});
  ~WorkFileLock();
  WorkFileLock(const WorkFileLock&) = delete;
  WorkFileLock& operator=(const WorkFileLock&) = delete;

  // False when the folder could take no lock file.
  bool held() const { return fd_ >= 0; }

  // The lock file of an image (a Windows path).
  static std::string LockFilePath(const std::string& imageFolder, const std::string& baseName);

 private:
  int fd_ = -1;
  std::string native_;
};

}  // namespace velmora::pipeline
