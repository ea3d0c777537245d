#include "win_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <vector>

#include "win_path.h"

namespace fs = std::filesystem;

namespace velmora::platform {
namespace {

std::optional<fs::path> Native(const std::string& path) {
  try {
    return ToNative(path);
  } catch (const PathError&) {
    return std::nullopt;
  }
}

// A native file that exists and may not be changed. The write permission
// bits stand for the read-only attribute: the superuser, whom access()
// lets write anything, must not overwrite a file the user protected.
bool NativeReadOnly(const fs::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

// The first name of a path that is longer than a file system takes.
std::optional<std::string> OverlongName(const fs::path& path) {
  for (const fs::path& part : path) {
    if (part.native().size() > kFileNameLimit) return part.string();
  }
  return std::nullopt;
}

// Whether an fopen mode changes the file.
bool Writes(const char* mode) { return std::strpbrk(mode, "wa+") != nullptr; }

// Why a file is no input a reader may take, as an errno value; 0 for a
// regular file of at most `limit` bytes.
int InputRefusalOf(const struct stat& info, std::uintmax_t limit) {
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return ENODEV;
  if (static_cast<std::uintmax_t>(info.st_size) > limit) return EFBIG;
  return 0;
}

// Opens a native path for reading (access O_RDONLY or O_RDWR) when it is a
// regular file of at most `limit` bytes; -1 with errno set otherwise. What
// is no regular file is never opened: an open of a FIFO waits for a writer,
// and an open of a device may act on it. The open does not wait either (a
// file swapped for a FIFO after the look), and what was opened is checked
// again, so the descriptor is a file that passed the check.
int OpenRegularFile(const fs::path& native, int access, std::uintmax_t limit) {
  struct stat info;
  if (::stat(native.c_str(), &info) != 0) return -1;
  if (const int refusal = InputRefusalOf(info, limit)) {
    errno = refusal;
    return -1;
  }
  const int fd = ::open(native.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  int refusal = ::fstat(fd, &info) != 0 ? errno : InputRefusalOf(info, limit);
  if (refusal == 0) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) refusal = errno;
  }
  if (refusal != 0) {
    ::close(fd);
    errno = refusal;
    return -1;
  }
  return fd;
}

// What a file that is no regular one is, for a message.
std::string NonRegularKind(const fs::path& native) {
  struct stat info;
  if (::stat(native.c_str(), &info) != 0) return "no regular file";
  if (S_ISCHR(info.st_mode)) return "a character device";
  if (S_ISBLK(info.st_mode)) return "a block device";
  if (S_ISFIFO(info.st_mode)) return "a FIFO (a named pipe)";
  if (S_ISSOCK(info.st_mode)) return "a socket";
  return "no regular file";
}

// Why what is at a native path (no regular file) is not taken for one.
std::string NotAFile(const std::optional<fs::path>& native, int error) {
  if (error == EISDIR) return "it is a folder, not a file";
  return "it is " + (native ? NonRegularKind(*native) : std::string("no regular file")) +
         ", not a file";
}

}  // namespace

std::optional<std::string> InputRefusal(const std::string& path, int error, std::uintmax_t limit,
                                        const std::string& kind) {
  const std::optional<fs::path> native = Native(path);
  std::string why;
  switch (error) {
    case EISDIR:
    case ENODEV:
      why = NotAFile(native, error);
      break;
    case EFBIG: {
      std::error_code ec;
      const std::uintmax_t size = native ? fs::file_size(*native, ec) : 0;
      why = (native && !ec ? "it holds " + std::to_string(size) + " bytes, more"
                           : std::string("it is larger")) +
            " than the " + std::to_string(limit) + " bytes " + kind + " can need";
      break;
    }
    default:
      return std::nullopt;
  }
  return path + " is not read: " + why;
}

std::optional<std::string> UnreadableRefusal(const std::string& path, int error,
                                             std::uintmax_t limit, const std::string& kind) {
  if (auto refusal = InputRefusal(path, error, limit, kind)) return refusal;
  if (error == ENOENT || error == ENOTDIR) {
    // A symbolic link whose file is gone is there all the same: the user
    // put it in place of the file, which is missing, not the link.
    const std::optional<fs::path> native = Native(path);
    std::error_code ec;
    if (!native || !fs::is_symlink(*native, ec)) return std::nullopt;
    const fs::path target = fs::read_symlink(*native, ec);
    return path + " is not read: it is a symbolic link to " +
           (ec ? std::string("a file") : target.string()) + ", which is not there";
  }
  std::string why = error != 0 ? std::strerror(error) : "it cannot be read";
  why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
  return path + " is not read: " + why;
}

std::optional<std::string> OutputRefusal(const std::string& path) {
  const std::optional<fs::path> native = Native(path);
  struct stat info;
  if (!native || ::stat(native->c_str(), &info) != 0 || S_ISREG(info.st_mode)) return std::nullopt;
  return path + " is not written: " + NotAFile(native, S_ISDIR(info.st_mode) ? EISDIR : ENODEV);
}

bool PathExists(const std::string& path) {
  auto native = Native(path);
  std::error_code ec;
  return native && fs::exists(*native, ec);
}

bool IsReadOnly(const std::string& path) {
  auto native = Native(path);
  return native && NativeReadOnly(*native);
}

std::string FileFailureReason(const std::string& path, int error) {
  if (auto native = Native(path)) {
    if (auto name = OverlongName(*native)) {
      return "the name " + *name + " is longer than the " + std::to_string(kFileNameLimit) +
             " bytes a file name may hold";
    }
    if (NativeReadOnly(*native)) return "the file is read-only";
  } else {
    return "the path cannot be mapped to a folder of this machine";
  }
  return std::strerror(error);
}

bool FileExists(const std::string& path) {
  auto native = Native(path);
  std::error_code ec;
  return native && fs::is_regular_file(*native, ec);
}

bool SameFile(const std::string& a, const std::string& b) {
  auto first = Native(a), second = Native(b);
  std::error_code ec;
  return first && second && fs::equivalent(*first, *second, ec);
}

bool FolderExists(const std::string& path) {
  auto native = Native(path);
  std::error_code ec;
  return native && fs::is_directory(*native, ec);
}

std::optional<std::uintmax_t> FileSize(const std::string& path) {
  auto native = Native(path);
  if (!native) return std::nullopt;
  std::error_code ec;
  auto size = fs::file_size(*native, ec);
  if (ec) return std::nullopt;
  return size;
}

std::FILE* OpenFile(const std::string& path, const char* mode, std::uintmax_t limit) {
  auto native = Native(path);
  if (!native) return nullptr;
  if (Writes(mode) && NativeReadOnly(*native)) {
    errno = EACCES;
    return nullptr;
  }
  if (mode[0] != 'r') return std::fopen(native->c_str(), mode);
  const int fd = OpenRegularFile(*native, std::strchr(mode, '+') ? O_RDWR : O_RDONLY, limit);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, mode);
  if (!file) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return file;
}

std::ifstream OpenInput(const std::string& path, std::ios::openmode mode, std::uintmax_t limit) {
  auto native = Native(path);
  std::ifstream stream;
  // A stream that was never opened is as one whose open failed.
  stream.setstate(std::ios::failbit);
  if (!native) return stream;
  const int fd = OpenRegularFile(*native, O_RDONLY, limit);
  if (fd < 0) return stream;
  stream.clear();
  // The stream opens the very file that was checked, through its descriptor.
  stream.open("/proc/self/fd/" + std::to_string(fd), mode | std::ios::in);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return stream;
}

std::ofstream OpenOutput(const std::string& path, std::ios::openmode mode) {
  auto native = Native(path);
  std::ofstream stream;
  if (!native) return stream;
  if (NativeReadOnly(*native)) {
    errno = EACCES;
    return stream;
  }
  stream.open(*native, mode | std::ios::out);
  return stream;
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::uintmax_t limit) {
  std::FILE* file = OpenFile(path, "rb", limit);
  if (!file) return std::nullopt;
  // One allocation of the file's size and one read into it; whatever the
  // file holds beyond that size (it grew meanwhile) follows, up to the limit.
  std::string bytes;
  struct stat info;
  if (::fstat(::fileno(file), &info) == 0 && info.st_size > 0) {
    bytes.resize(static_cast<size_t>(info.st_size));
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  }
  char chunk[65536];
  bool tooLarge = false;
  for (size_t n; !tooLarge && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    bytes.append(chunk, n);
    tooLarge = bytes.size() > limit;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (tooLarge) errno = EFBIG;
  if (failed || tooLarge) return std::nullopt;
  return bytes;
}

namespace {

bool WriteAll(int fd, const char* data, size_t size) {
  size_t written = 0;
  while (written < size) {
    ssize_t n = ::write(fd, data + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

// The name of a temporary file beside target: the target's name, cut where
// it would make the whole name longer than a file system takes, and a suffix
// that no other write of this or another process uses.
fs::path TemporaryBeside(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  const std::string suffix = ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  std::string name = target.filename().string();
  name.resize(std::min(name.size(), kFileNameLimit - suffix.size()));
  return target.parent_path() / (name + suffix);
}

// The process that made a temporary file named NAME.tmpPID_N for a target
// named target_name (NAME is the target's name, or its beginning where the
// suffix would make the name too long); nothing for any other name.
std::optional<pid_t> TemporaryMaker(const std::string& name, const std::string& target_name) {
  const size_t mark = name.rfind(".tmp");
  if (mark == std::string::npos) return std::nullopt;
  const std::string head = name.substr(0, mark), suffix = name.substr(mark + 4);
  const size_t underscore = suffix.find('_');
  if (underscore == 0 || underscore == std::string::npos || underscore + 1 == suffix.size() ||
      suffix.find_first_not_of("0123456789_") != std::string::npos ||
      suffix.find('_', underscore + 1) != std::string::npos)
    return std::nullopt;
  auto same = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
             return std::tolower(x) == std::tolower(y);
           });
  };
  const bool cut = name.size() == kFileNameLimit && head.size() < target_name.size() &&
                   same(head, target_name.substr(0, head.size()));
  if (!same(head, target_name) && !cut) return std::nullopt;
  const std::string pid = suffix.substr(0, underscore);
  if (pid.size() > 9) return std::nullopt;
  return static_cast<pid_t>(std::stol(pid));
}

bool ProcessRuns(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// Whether a writer still holds the lock it keeps on its temporary file. A
// process id tells a writer of this machine's processes; the lock tells one
// of any (another container sharing the folder, a process id used again).
bool WriterHoldsTemporary(const fs::path& temporary) {
  const int fd = ::open(temporary.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno != ENOENT;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

int RemoveInterruptedWritesOf(const fs::path& target) {
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string target_name = target.filename().string();
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Only a file itself: a link of that name is nobody's temporary file.
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    const std::string name = it->path().filename().string();
    const std::optional<pid_t> maker = TemporaryMaker(name, target_name);
    if (!maker || ProcessRuns(*maker) || WriterHoldsTemporary(it->path())) continue;
    std::error_code removal;
    if (fs::remove(it->path(), removal)) ++removed;
  }
  return removed;
}

// Fills a new temporary file beside target, flushes it to the disk and
// renames it over target. Any failure (a full disk, a write error) removes
// the temporary file and leaves target exactly as it was. A target that
// exists is replaced by a file of its own permissions and owner; a
// read-only one is not replaced at all (EACCES). A symbolic link stays and
// the file it names is replaced. The temporary files of earlier writes of
// target that were killed go first; this one is locked while it is written.
template <typename Fill>
bool ReplaceThroughTemporary(const fs::path& given, Fill fill) {
  std::error_code ec;
  const fs::path target = fs::is_symlink(given, ec) ? fs::weakly_canonical(given, ec) : given;
  if (OverlongName(target)) {
    errno = ENAMETOOLONG;
    return false;
  }
  struct stat existing;
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    // A folder, a FIFO or a device (a link to /dev/null) is not replaced
    // by a file of the same name.
    errno = S_ISDIR(existing.st_mode) ? EISDIR : ENODEV;
    return false;
  }
  if (exists && NativeReadOnly(target)) {
    errno = EACCES;
    return false;
  }
  RemoveInterruptedWritesOf(target);
  const fs::path temp = TemporaryBeside(target);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // Held while it is written: no one takes it for a killed write's.
  ::flock(fd, LOCK_EX | LOCK_NB);
  bool ok = fill(fd);
  if (ok && exists) {
    // The owner only where the process may give it (otherwise the file is
    // the process's own, as any new file); the permissions always.
    [[maybe_unused]] const int owned = ::fchown(fd, existing.st_uid, existing.st_gid);
    ok = ::fchmod(fd, existing.st_mode & 07777) == 0;
  }
  ok = ok && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) {
    fs::rename(temp, target, ec);
    ok = !ec;
    if (ec) errno = ec.value();
  }
  if (!ok) {
    const int saved = errno;
    fs::remove(temp, ec);
    errno = saved;
  }
  return ok;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, const std::string& bytes) {
  auto native = Native(path);
  if (!native) return false;
  return ReplaceThroughTemporary(*native,
                                 [&](int fd) { return WriteAll(fd, bytes.data(), bytes.size()); });
}

int RemoveInterruptedWrites(const std::string& path) {
  auto native = Native(path);
  if (!native) return 0;
  return RemoveInterruptedWritesOf(*native);
}

std::string TemporaryPathBeside(const std::string& path) {
  const fs::path native = ToNative(path);
  return ToWindows(TemporaryBeside(native));
}

bool AppendToFile(const std::string& path, const std::string& bytes) {
  std::string whole;
  if (FileExists(path)) {
    std::optional<std::string> old = ReadWholeFile(path);
    if (!old) return false;
    whole = std::move(*old);
  }
  whole += bytes;
  return WriteFileAtomic(path, whole);
}

bool RemoveFile(const std::string& path) {
  auto native = Native(path);
  std::error_code ec;
  if (!native || !fs::is_regular_file(*native, ec)) return false;
  if (NativeReadOnly(*native)) {
    errno = EACCES;
    return false;
  }
  return fs::remove(*native, ec);
}

bool RenameFile(const std::string& from, const std::string& to) {
  auto source = Native(from);
  auto target = Native(to);
  if (!source || !target) return false;
  std::error_code ec;
  struct stat existing;
  if (::stat(target->c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
      !fs::equivalent(*source, *target, ec)) {
    errno = S_ISDIR(existing.st_mode) ? EISDIR : ENODEV;
    return false;
  }
  if (!fs::equivalent(*source, *target, ec) && NativeReadOnly(*target)) {
    errno = EACCES;
    return false;
  }
  fs::rename(*source, *target, ec);
  if (ec) errno = ec.value();
  return !ec;
}

bool CopyFile(const std::string& from, const std::string& to, bool overwrite) {
  auto source = Native(from);
  auto target = Native(to);
  if (!source || !target) return false;
  std::error_code ec;
  if (!overwrite && fs::exists(*target, ec)) return false;
  int in = OpenRegularFile(*source, O_RDONLY, kNoSizeLimit);
  if (in < 0) return false;
  struct stat status;
  bool ok = ::fstat(in, &status) == 0;
  ok = ok && ReplaceThroughTemporary(*target, [&](int out) {
         std::vector<char> buffer(1 << 16);
         for (;;) {
           ssize_t n = ::read(in, buffer.data(), buffer.size());
           if (n < 0 && errno == EINTR) continue;
           if (n < 0) return false;
           if (n == 0) return true;
           if (!WriteAll(out, buffer.data(), static_cast<size_t>(n))) return false;
         }
       });
  // The copy carries the source's permissions, a read-only source's too.
  if (ok) {
    std::error_code ec;
    fs::permissions(*target, static_cast<fs::perms>(status.st_mode & 07777),
                    fs::perm_options::replace, ec);
    ok = !ec;
  }
  const int saved = errno;
  ::close(in);
  errno = saved;
  return ok;
}

bool CreateFolder(const std::string& path) {
  auto native = Native(path);
  if (!native) return false;
  std::error_code ec;
  fs::create_directories(*native, ec);
  return fs::is_directory(*native, ec);
}

bool MatchWildcard(const std::string& pattern, const std::string& name) {
  // Iterative matcher with single-star backtracking.
  size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
  auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> ListFolder(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> names;
  auto native = Native(folder.empty() ? std::string(".") : folder);
  if (!native) return names;
  std::error_code ec;
  for (fs::directory_iterator it(*native, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string name = it->path().filename().string();
    if (MatchWildcard(pattern, name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace velmora::platform
