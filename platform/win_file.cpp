#include "win_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <system_error>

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

}  // namespace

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

std::FILE* OpenFile(const std::string& path, const char* mode) {
  auto native = Native(path);
  if (!native) return nullptr;
  return std::fopen(native->c_str(), mode);
}

std::ifstream OpenInput(const std::string& path, std::ios::openmode mode) {
  auto native = Native(path);
  std::ifstream stream;
  if (native) stream.open(*native, mode | std::ios::in);
  return stream;
}

std::ofstream OpenOutput(const std::string& path, std::ios::openmode mode) {
  auto native = Native(path);
  std::ofstream stream;
  if (native) stream.open(*native, mode | std::ios::out);
  return stream;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in = OpenInput(path);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return bytes.str();
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes) {
  auto native = Native(path);
  if (!native) return false;
  static std::atomic<unsigned> counter{0};
  fs::path temp = *native;
  temp += ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) {
      ::close(fd);
      ::unlink(temp.c_str());
      return false;
    }
    written += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  std::error_code ec;
  fs::rename(temp, *native, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

bool AppendToFile(const std::string& path, const std::string& bytes) {
  auto native = Native(path);
  if (!native) return false;
  int fd = ::open(native->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return false;
  ssize_t n = ::write(fd, bytes.data(), bytes.size());
  bool ok = n == static_cast<ssize_t>(bytes.size());
  if (::close(fd) != 0) ok = false;
  return ok;
}

bool RemoveFile(const std::string& path) {
  auto native = Native(path);
  std::error_code ec;
  return native && fs::is_regular_file(*native, ec) && fs::remove(*native, ec);
}

bool RenameFile(const std::string& from, const std::string& to) {
  auto source = Native(from);
  auto target = Native(to);
  if (!source || !target) return false;
  std::error_code ec;
  fs::rename(*source, *target, ec);
  return !ec;
}

bool CopyFile(const std::string& from, const std::string& to, bool overwrite) {
  auto source = Native(from);
  auto target = Native(to);
  if (!source || !target) return false;
  std::error_code ec;
  auto options = overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none;
  return fs::copy_file(*source, *target, options, ec) && !ec;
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
