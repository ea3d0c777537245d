#include "pipeline/batch_run_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <utility>

#include "platform/win_file.h"
#include "platform/win_path.h"

namespace velmora::pipeline {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRunsFolder = "runs\\";

std::string WithoutExtension(const std::string& file) {
  const size_t dot = file.find_last_of('.');
  const size_t slash = file.find_last_of("\\/");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    return file.substr(0, dot);
  }
  return file;
}

std::string LowerExtension(const fs::path& file) {
  std::string extension = file.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// Whether anyone holds a lock on the file or folder at native: probed with
// an exclusive lock that is let go at once.
bool Held(const fs::path& native, int flags) {
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

struct RunState {
  bool ended = true;
  bool hasLog = false;
};

RunState StateOf(const fs::path& runFolder) {
  RunState state;
  if (Held(runFolder, O_DIRECTORY)) state.ended = false;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(runFolder, ec)) {
    const fs::path& file = entry.path();
    const std::string extension = LowerExtension(file);
    if (extension == ".log") state.hasLog = true;
    if (extension != ".bat") continue;
    // Running first, then the status: a runner leaves its status before it
    // lets go of its batch file.
    const bool running = Held(file, 0);
    if (running && !fs::exists(fs::path(file).replace_extension(".status"), ec)) {
      state.ended = false;
    }
  }
  return state;
}

}  // namespace

BatchRunFolder BatchRunFolder::Create(const std::string& programFolder) {
  BatchRunFolder folder;
  // The program folder is where the programs are; a run never makes it.
  const std::string runs = programFolder + kRunsFolder;
  if (!platform::FolderExists(programFolder) || !platform::CreateFolder(runs)) return folder;
  fs::path nativeRuns;
  try {
    nativeRuns = platform::ToNative(runs);
  } catch (const platform::PathError&) {
    return folder;
  }
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  static std::atomic<int> counter{0};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string name =
        std::string(stamp) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    const fs::path native = nativeRuns / name;
    // mkdir fails on a folder that is there: the folder is this run's alone.
    if (::mkdir(native.c_str(), 0755) != 0) {
      if (errno != EEXIST) return folder;
      continue;
    }
    // Held from now on; a clean-up that took the empty folder for an ended
    // run before the hold leaves it gone, and the next name is tried.
    const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return folder;
    struct stat held, present;
    if (::flock(fd, LOCK_SH) == 0 && ::fstat(fd, &held) == 0 &&
        ::stat(native.c_str(), &present) == 0 && held.st_ino == present.st_ino &&
        held.st_dev == present.st_dev) {
      folder.path_ = runs + name + "\\";
      folder.fd_ = fd;
      return folder;
    }
    ::close(fd);
  }
  return folder;
}

BatchRunFolder::~BatchRunFolder() { LetGo(); }

BatchRunFolder::BatchRunFolder(BatchRunFolder&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {
  other.path_.clear();
}

BatchRunFolder& BatchRunFolder::operator=(BatchRunFolder&& other) noexcept {
  if (this != &other) {
    LetGo();
    path_ = std::move(other.path_);
    other.path_.clear();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void BatchRunFolder::LetGo() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void RemoveBatchRunFolder(const std::string& runFolder) {
  try {
    std::error_code ec;
    fs::remove_all(platform::ToNative(runFolder), ec);
  } catch (const platform::PathError&) {
  }
}

int RemoveEndedBatchRunFolders(const std::string& programFolder, std::chrono::hours maxAge) {
  fs::path runs;
  try {
    runs = platform::ToNative(programFolder + kRunsFolder);
  } catch (const platform::PathError&) {
    return 0;
  }
  std::error_code ec;
  const auto oldest = fs::file_time_type::clock::now() - maxAge;
  int removed = 0;
  for (const auto& entry : fs::directory_iterator(runs, ec)) {
    if (!entry.is_directory(ec)) continue;
    const auto written = fs::last_write_time(entry.path(), ec);
    if (ec) continue;
    const RunState state = StateOf(entry.path());
    if (!state.ended || (state.hasLog && written > oldest)) continue;
    if (fs::remove_all(entry.path(), ec) > 0 && !ec) ++removed;
  }
  return removed;
}

std::string BatchLogPath(const std::string& batchFile) {
  return WithoutExtension(batchFile) + ".log";
}

std::string BatchStatusPath(const std::string& batchFile) {
  return WithoutExtension(batchFile) + ".status";
}

std::string BatchNotesPath(const std::string& batchFile) {
  return WithoutExtension(batchFile) + ".notes";
}

int HoldBatchFile(const std::string& batchFile) {
  fs::path native;
  try {
    native = platform::ToNative(batchFile);
  } catch (const platform::PathError&) {
    return -1;
  }
  // Not blocking: a FIFO in place of the batch file would wait for a
  // writer here; the interpreter refuses it by name.
  const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int locked;
  do {
    locked = ::flock(fd, LOCK_SH);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool BatchFileRunning(const std::string& batchFile) {
  try {
    return Held(platform::ToNative(batchFile), 0);
  } catch (const platform::PathError&) {
    return false;
  }
}

void WaitForBatchFileEnd(const std::string& batchFile) {
  fs::path native;
  try {
    native = platform::ToNative(batchFile);
  } catch (const platform::PathError&) {
    return;
  }
  const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  // Granted once the last holder's descriptor is closed.
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  ::close(fd);
}

}  // namespace velmora::pipeline
