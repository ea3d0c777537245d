#include "pipeline/work_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <mutex>
#include <optional>
#include <set>

#include "common/printable_text.h"
#include "platform/win_file.h"
#include "platform/win_path.h"

namespace velmora::pipeline {

namespace {

constexpr const char* kFolderLockName = ".lock";

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string NativeOf(const std::string& windowsPath) {
  try {
    return platform::ToNative(windowsPath).string();
  } catch (const platform::PathError&) {
    return "";
  }
}

// Whether the open lock file is still the one at its path: the holder before
// may have removed it while this one waited for it.
bool IsAtPath(int fd, const std::string& native) {
  struct stat held, present;
  return ::fstat(fd, &held) == 0 && ::stat(native.c_str(), &present) == 0 &&
         held.st_dev == present.st_dev && held.st_ino == present.st_ino;
}

// Opens the file at native as a lock file, creating it when it is not there:
// its descriptor, or -1. Something that is no file (a FIFO, a folder, a
// device, a socket) is never waited on or kept: -1, with `refusal` saying
// what it is (named as `shown`).
int OpenLockFile(const std::string& native, const std::string& shown, std::string& refusal) {
  if (const std::optional<std::string> notFile = platform::OutputRefusal(shown)) {
    refusal = *notFile;
    return -1;
  }
  const int fd =
      ::open(native.c_str(), O_RDONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    refusal = platform::OutputRefusal(shown).value_or(shown + " is no regular file");
    return -1;
  }
  return fd;
}

// Opens the lock file at native and locks it (operation LOCK_SH or LOCK_EX):
// its descriptor, or -1. While others hold it: letGoOwn, when given, is
// called once and the lock tried again; then, without waiting, busy is set
// and -1 returned; with waiting, onWait is called once and the lock waited
// for. Something that is no file in its place (`shown` names it) is
// refused (`refusal`).
int LockFile(const std::string& native, const std::string& shown, int operation, bool wait,
             bool& busy, std::string& refusal, const std::function<void()>& onWait,
             const std::function<void()>& letGoOwn) {
  if (native.empty()) return -1;
  bool ownLetGo = !letGoOwn, told = false;
  for (;;) {
    const int fd = OpenLockFile(native, shown, refusal);
    if (fd < 0) return -1;
    if (::flock(fd, operation | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK || !ownLetGo || !wait) {
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK) return -1;
        if (!ownLetGo) {
          ownLetGo = true;
          letGoOwn();
          continue;
        }
        busy = true;
        return -1;
      }
      if (!told && onWait) onWait();
      told = true;
      int locked;
      do {
        locked = ::flock(fd, operation);
      } while (locked != 0 && errno == EINTR);
      if (locked != 0) {
        ::close(fd);
        return -1;
      }
    }
    if (IsAtPath(fd, native)) return fd;
    ::close(fd);
  }
}

// Lets go of a lock file. The file goes only once nobody holds it any more:
// a program of the run that still runs keeps the lock it was given, and its
// file, so that no new run starts beside it. One who opened the file
// meanwhile finds it gone and makes the next (IsAtPath).
void RemoveIfUnheld(const std::string& native) {
  const int probe = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (probe < 0) return;
  struct stat info;
  if (::fstat(probe, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(probe);
    return;
  }
  if (::flock(probe, LOCK_EX | LOCK_NB) == 0 && IsAtPath(probe, native)) ::unlink(native.c_str());
  ::close(probe);
}

void LetGo(int fd, const std::string& native) {
  if (fd < 0) return;
  ::close(fd);
  RemoveIfUnheld(native);
}

// The image locks this process holds, by their native path.
std::mutex heldHereMutex;
std::multiset<std::string> heldHere;

}  // namespace

const char* WorkFileLock::FolderLockName() { return kFolderLockName; }

std::string WorkFileLock::LockFilePath(const std::string& imageFolder,
                                       const std::string& baseName) {
  // Names do not tell case apart: "M1" and "m1" share their work files, so
  // they share one lock file too. An image never takes the folder's lock
  // file for its own (images that share one only wait for each other).
  std::string name = Lower(baseName) + ".lock";
  if (name == kFolderLockName) name = Lower(baseName) + "_.lock";
  return imageFolder + name;
}

bool WorkFileLock::HeldHere(const std::string& imageFolder, const std::string& baseName) {
  const std::string native = NativeOf(LockFilePath(imageFolder, baseName));
  const std::lock_guard<std::mutex> guard(heldHereMutex);
  return !native.empty() && heldHere.count(native) > 0;
}

WorkFileLock::WorkFileLock(const std::string& imageFolder, const std::string& baseName,
                           const std::function<void()>& onWait,
                           const std::function<void()>& letGoOwn) {
  Take(imageFolder, baseName, true, onWait, letGoOwn);
}

WorkFileLock::WorkFileLock(const std::string& imageFolder, const std::string& baseName, NoWaiting) {
  Take(imageFolder, baseName, false, {}, {});
}

void WorkFileLock::Take(const std::string& imageFolder, const std::string& baseName, bool wait,
                        const std::function<void()>& onWait,
                        const std::function<void()>& letGoOwn) {
  const std::string folderLock = imageFolder + kFolderLockName;
  const std::string imageLock = LockFilePath(imageFolder, baseName);
  folderNative_ = NativeOf(folderLock);
  imageNative_ = NativeOf(imageLock);
  bool told = false;
  const auto tellOnce = [&] {
    if (!told && onWait) onWait();
    told = true;
  };
  // The folder's lock first, shared with the other runs of the folder: only
  // the deletion of its work files waits for it, and is waited for.
  folderFd_ = LockFile(folderNative_, folderLock, LOCK_SH, wait, busy_, refusal_, tellOnce, {});
  if (folderFd_ < 0) return;
  imageFd_ = LockFile(imageNative_, imageLock, LOCK_EX, wait, busy_, refusal_, tellOnce, letGoOwn);
  if (imageFd_ < 0) {
    LetGo(folderFd_, folderNative_);
    folderFd_ = -1;
    return;
  }
  const std::lock_guard<std::mutex> guard(heldHereMutex);
  heldHere.insert(imageNative_);
}

WorkFileLock::~WorkFileLock() {
  if (imageFd_ >= 0) {
    {
      const std::lock_guard<std::mutex> guard(heldHereMutex);
      heldHere.erase(heldHere.find(imageNative_));
    }
    LetGo(imageFd_, imageNative_);
  }
  LetGo(folderFd_, folderNative_);
}

void WorkFileLock::RemoveUnheldFiles(const std::string& imageFolder, const std::string& baseName) {
  for (const std::string& native :
       {NativeOf(LockFilePath(imageFolder, baseName)), NativeOf(imageFolder + kFolderLockName)}) {
    if (!native.empty()) RemoveIfUnheld(native);
  }
}

std::vector<int> WorkFileLock::descriptors() const {
  if (imageFd_ < 0) return {};
  return {folderFd_, imageFd_};
}

WorkFilesWriterLock::WorkFilesWriterLock(const std::string& imageFolder,
                                         const std::string& baseName)
    : image_(imageFolder + baseName) {
  if (!WorkFileLock::HeldHere(imageFolder, baseName)) {
    lock_.emplace(imageFolder, baseName, WorkFileLock::NoWaiting{});
  }
}

std::string WorkFilesWriterLock::BusyText(const std::string& what) const {
  if (lock_ && !lock_->refusal().empty()) {
    return common::PrintableText(lock_->refusal()) + ": the work files of " +
           common::PrintableText(image_) + " cannot be locked, so " + what + " was not written.";
  }
  return "The work files of " + common::PrintableText(image_) +
         " are in use by a run that has not ended: " + what +
         " was not written. Try again once that run has ended.";
}

FolderWorkFilesLock::FolderWorkFilesLock(const std::string& folder,
                                         const std::function<void()>& onWait)
    : native_(NativeOf(folder + kFolderLockName)) {
  bool busy = false;
  fd_ = LockFile(native_, folder + kFolderLockName, LOCK_EX, true, busy, refusal_, onWait, {});
}

FolderWorkFilesLock::~FolderWorkFilesLock() { LetGo(fd_, native_); }

std::vector<int> FolderWorkFilesLock::descriptors() const {
  if (fd_ < 0) return {};
  return {fd_};
}

}  // namespace velmora::pipeline
