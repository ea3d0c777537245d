#include "pipeline/work_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "platform/win_path.h"

namespace velmora::pipeline {

std::string WorkFileLock::LockFilePath(const std::string& imageFolder,
                                       const std::string& baseName) {
  // Names do not tell case apart: "M1" and "m1" share their work files, so
  // they share one lock file too.
  std::string lower = baseName;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return imageFolder + lower + ".lock";
}

WorkFileLock::WorkFileLock(const std::string& imageFolder, const std::string& baseName,
                           const std::function<void()>& onWait,
                           const std::function<void()>& letGoOwn) {
  try {
    native_ = platform::ToNative(LockFilePath(imageFolder, baseName)).string();
  } catch (const platform::PathError&) {
    return;
  }
  bool told = false, ownLetGo = !letGoOwn;
  for (;;) {
    const int fd = ::open(native_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) {
        ::close(fd);
        return;
      }
      if (!ownLetGo) {
        ::close(fd);
        ownLetGo = true;
        letGoOwn();
        continue;
      }
      if (!told && onWait) onWait();
      told = true;
      int locked;
      do {
        locked = ::flock(fd, LOCK_EX);
      } while (locked != 0 && errno == EINTR);
      if (locked != 0) {
        ::close(fd);
        return;
      }
    }
    // The run before may have removed the file while this one waited for
    // it: the lock counts only on the file that is there now.
    struct stat held, present;
    if (::fstat(fd, &held) == 0 && ::stat(native_.c_str(), &present) == 0 &&
        held.st_dev == present.st_dev && held.st_ino == present.st_ino) {
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
}

WorkFileLock::~WorkFileLock() {
  if (fd_ < 0) return;
  // Removed while still held, so that a run waiting on this file opens the
  // next one instead.
  ::unlink(native_.c_str());
  ::close(fd_);
}

}  // namespace velmora::pipeline
