#include "win_path.h"

#include <cctype>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace velmora::platform {
namespace {

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

fs::path DefaultCRoot() {
  std::string home = EnvOrEmpty("HOME");
  if (home.empty()) home = "/tmp";
  return fs::path(home) / ".local/share/velmora/drive_c";
}

// Splits a Windows path body (after the drive) into names, resolving "." and
// "..": ".." at the root stays at the root.
std::vector<std::string> SplitNames(const std::string& body, std::vector<std::string> start) {
  std::vector<std::string> names = std::move(start);
  std::string current;
  auto flush = [&]() {
    if (current.empty() || current == ".") {
    } else if (current == "..") {
      if (!names.empty()) names.pop_back();
    } else {
      names.push_back(current);
    }
    current.clear();
  };
  for (char c : body) {
    if (c == '\\' || c == '/') {
      flush();
    } else {
      current.push_back(c);
    }
  }
  flush();
  return names;
}

// Appends names to root, matching each against the entries that exist
// without regard to case. An exact match wins over a case-insensitive one.
fs::path ResolveUnder(const fs::path& root, const std::vector<std::string>& names) {
  fs::path result = root;
  bool parentExists = true;
  for (const std::string& name : names) {
    fs::path candidate = result / name;
    std::error_code ec;
    if (parentExists && !fs::exists(candidate, ec)) {
      bool found = false;
      for (fs::directory_iterator it(result, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (EqualNoCase(entry, name)) {
          candidate = it->path();
          found = true;
          break;
        }
      }
      if (!found) parentExists = false;
    }
    result = candidate;
  }
  return result;
}

// The path with every link of its folders resolved but its last name kept:
// a file given as a link keeps the name it was given under (its work files
// go beside the link, a message names the link), while a folder reached
// through a link still maps to the drive that holds it.
fs::path CanonicalFolderOf(const fs::path& path, std::error_code& ec) {
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return fs::weakly_canonical(path, ec);
  return fs::weakly_canonical(path.parent_path(), ec) / name;
}

// Names of a canonical path below a canonical root, or nothing when it is
// not below root.
std::optional<fs::path> NamesBelow(const fs::path& canonicalPath, const fs::path& canonicalRoot) {
  auto rootIt = canonicalRoot.begin();
  auto pathIt = canonicalPath.begin();
  for (; rootIt != canonicalRoot.end(); ++rootIt, ++pathIt) {
    if (rootIt->empty()) continue;  // trailing separator of the root
    if (pathIt == canonicalPath.end() || *rootIt != *pathIt) return std::nullopt;
  }
  fs::path rest;
  for (; pathIt != canonicalPath.end(); ++pathIt) {
    if (!pathIt->empty()) rest /= *pathIt;
  }
  return rest;
}

// Names of a native path below root, or nothing when it is not below root.
// A link named last counts by its own name where that lies below root
// (a link in the night's folder), else by where it leads (the drive's root
// given as a link).
std::optional<fs::path> RelativeBelow(const fs::path& path, const fs::path& root) {
  std::error_code ec;
  const fs::path canonicalRoot = fs::weakly_canonical(root, ec);
  if (ec) return std::nullopt;
  const fs::path linkKept = CanonicalFolderOf(path, ec);
  if (ec) return std::nullopt;
  if (auto rest = NamesBelow(linkKept, canonicalRoot)) return rest;
  const fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return std::nullopt;
  return NamesBelow(resolved, canonicalRoot);
}

std::string JoinWindows(char drive, const fs::path& rest) {
  std::string text(1, drive);
  text += ":\\";
  bool first = true;
  for (const auto& part : rest) {
    if (part.empty()) continue;
    if (!first) text += '\\';
    text += part.string();
    first = false;
  }
  return text;
}

}  // namespace

bool HasDriveLetter(const std::string& text) {
  return text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
}

std::string WindowsPathIn(const std::string& windowsFolder, const std::string& name) {
  if (HasDriveLetter(name)) return name;
  if (!name.empty() && name[0] == '\\') return windowsFolder.substr(0, 2) + name;
  if (!windowsFolder.empty() && windowsFolder.back() == '\\') return windowsFolder + name;
  return windowsFolder + "\\" + name;
}

std::optional<fs::path> DriveRoot(char letter) {
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (upper == 'Z') return fs::path("/");
  std::string variable = std::string("VELMORA_DRIVE_") + upper;
  std::string configured = EnvOrEmpty(variable.c_str());
  if (upper == 'C') {
    fs::path root = configured.empty() ? DefaultCRoot() : fs::path(configured);
    std::error_code ec;
    fs::create_directories(root, ec);
    return root;
  }
  if (configured.empty()) return std::nullopt;
  return fs::path(configured);
}

fs::path ToNative(const std::string& windowsPath) {
  if (windowsPath.empty()) throw PathError("empty path");
  if (HasDriveLetter(windowsPath)) {
    auto root = DriveRoot(windowsPath[0]);
    if (!root) throw PathError("drive " + windowsPath.substr(0, 2) + " is not mapped");
    return ResolveUnder(*root, SplitNames(windowsPath.substr(2), {}));
  }
  if (windowsPath[0] == '/') {
    // Already native.
    return fs::path(windowsPath);
  }
  if (windowsPath[0] == '\\') {
    std::string current = CurrentFolderWindows();
    auto root = DriveRoot(current[0]);
    if (!root) throw PathError("drive of the current folder is not mapped");
    return ResolveUnder(*root, SplitNames(windowsPath, {}));
  }
  // Relative: resolve below the current folder as the program sees it.
  std::string current = CurrentFolderWindows();
  auto root = DriveRoot(current[0]);
  if (!root) throw PathError("drive of the current folder is not mapped");
  std::vector<std::string> start = SplitNames(current.substr(2), {});
  return ResolveUnder(*root, SplitNames(windowsPath, start));
}

std::string ToWindows(const fs::path& nativePath) {
  std::error_code ec;
  fs::path absolute = fs::absolute(nativePath, ec);
  if (ec) absolute = nativePath;
  for (char letter = 'A'; letter <= 'Y'; ++letter) {
    std::string variable = std::string("VELMORA_DRIVE_") + letter;
    if (letter != 'C' && EnvOrEmpty(variable.c_str()).empty()) continue;
    auto root = DriveRoot(letter);
    if (!root) continue;
    if (auto rest = RelativeBelow(absolute, *root)) return JoinWindows(letter, *rest);
  }
  fs::path rest = CanonicalFolderOf(absolute, ec);
  if (ec) rest = absolute;
  return JoinWindows('Z', rest.relative_path());
}

std::string CurrentFolderWindows() {
  std::error_code ec;
  fs::path current = fs::current_path(ec);
  if (ec) throw PathError("the current folder cannot be read: " + ec.message());
  std::string text = ToWindows(current);
  if (text.back() != '\\') text += '\\';
  return text;
}

}  // namespace velmora::platform
