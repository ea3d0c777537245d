// The lock on an image's work files. The chain writes them beside the image
// under its base name (".shf", ".cnt", ".00.cnt", ".ast", ".ast1", ".mpc",
// "_old.ast"), so two runs on one image at once would measure, reduce and
// report each other's files. A run holds this lock from its first write of
// them to the last read of its results; a second run on the same image
// waits for it.
//
// The lock is a lock file, the base name in lower case with ".lock", in the
// image folder, taken with flock() and removed when the lock is let go. It
// belongs to the open file, not to a process: passed on to the programs of
// the run (descriptors()), it stays held for as long as any of them runs,
// however the one that took it ended. A folder where the file cannot be made
// (read-only, missing) is not locked: no run can write its work files there
// either. Something that is no file in the lock file's place (a FIFO, a
// folder, a device, a socket) is never waited on: the lock is not taken, and
// refusal() names it.
//
// Beside it every holder shares the folder's own lock (FolderLockName()),
// which the deletion of a folder's work files takes alone
// (FolderWorkFilesLock): it waits for every run in the folder to end, and
// none starts while it deletes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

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
  // Takes the lock only when nobody holds it: busy() when another run does.
  struct NoWaiting {};
  WorkFileLock(const std::string& imageFolder, const std::string& baseName, NoWaiting);
  ~WorkFileLock();
  WorkFileLock(const WorkFileLock&) = delete;
  WorkFileLock& operator=(const WorkFileLock&) = delete;

  // False when the folder could take no lock file, or another run holds it.
  bool held() const { return imageFd_ >= 0; }
  // Not taken because another run holds it (only without waiting).
  bool busy() const { return busy_; }
  // Not taken because its lock file, or its folder's, is no file: the
  // message naming it ("C:\obs\m1.lock is not written: it is a FIFO (a
  // named pipe), not a file"); empty otherwise.
  const std::string& refusal() const { return refusal_; }
  // The descriptors that hold the lock, for the programs of the run to keep.
  std::vector<int> descriptors() const;

  // Whether this process holds the lock of the image (in any thread).
  static bool HeldHere(const std::string& imageFolder, const std::string& baseName);
  // The lock file of an image (a Windows path).
  static std::string LockFilePath(const std::string& imageFolder, const std::string& baseName);
  // The name of the folder's own lock file, which no image's lock file has.
  static const char* FolderLockName();
  // Removes the image's lock file and its folder's when nobody holds them.
  // A program that another thread of this process was starting when the
  // lock was let go held a copy of its descriptors until it had started, so
  // that the files stayed: once no program is being started, they can go.
  static void RemoveUnheldFiles(const std::string& imageFolder, const std::string& baseName);

 private:
  void Take(const std::string& imageFolder, const std::string& baseName, bool wait,
            const std::function<void()>& onWait, const std::function<void()>& letGoOwn);
  int folderFd_ = -1;
  int imageFd_ = -1;
  bool busy_ = false;
  std::string refusal_;
  std::string folderNative_, imageNative_;
};

// What a writer of an image's work files outside a run (the desktop's star
// match file, the stacked image's files) holds while it writes: the image's
// lock when this process does not hold it already. It never waits: busy()
// when another run holds the image, whose files are then left as they are,
// and when the lock file is no file (refusal()).
class WorkFilesWriterLock {
 public:
  WorkFilesWriterLock(const std::string& imageFolder, const std::string& baseName);
  bool busy() const { return lock_ && (lock_->busy() || !lock_->refusal().empty()); }
  // The message of a busy lock: the image (or the lock file that is no
  // file), and that `what` was not written.
  std::string BusyText(const std::string& what) const;

 private:
  std::string image_;
  std::optional<WorkFileLock> lock_;
};

// The lock on every work file of a folder, for deleting them: taken alone,
// once no run holds the lock of an image of the folder; while it is held
// none can take one.
class FolderWorkFilesLock {
 public:
  // folder ends with a backslash. While runs in the folder go on, onWait is
  // called once and their end is waited for.
  explicit FolderWorkFilesLock(const std::string& folder, const std::function<void()>& onWait = {});
  ~FolderWorkFilesLock();
  FolderWorkFilesLock(const FolderWorkFilesLock&) = delete;
  FolderWorkFilesLock& operator=(const FolderWorkFilesLock&) = delete;

  bool held() const { return fd_ >= 0; }
  // As WorkFileLock::refusal().
  const std::string& refusal() const { return refusal_; }
  std::vector<int> descriptors() const;

 private:
  int fd_ = -1;
  std::string refusal_;
  std::string native_;
};

}  // namespace velmora::pipeline
