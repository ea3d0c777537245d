// Windows-style paths on a native file system.
//
// The program computes with Windows paths ("C:\CODE\centroid.setup", folders
// with a trailing backslash, "D:" drive lines in batch files). They are turned
// into native paths only where a file is touched:
//   - a drive letter maps to a native root: C: to $VELMORA_DRIVE_C (default
//     ~/.local/share/velmora/drive_c, created on first use), Z: to "/", any
//     other letter X to $VELMORA_DRIVE_X when that is set;
//   - backslashes become separators, "." and ".." are resolved without ever
//     climbing above the drive root (as on Windows, "C:\.." is "C:\");
//   - each name is matched case-insensitively against what exists, so
//     "Centroid.setup" finds "centroid.setup"; names that do not exist yet
//     are kept as written.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace velmora::platform {

// A path that cannot be mapped: an unknown drive letter, an empty path.
class PathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Native root of a drive letter, or nothing when the letter is not mapped.
// The C root is created on first use.
std::optional<std::filesystem::path> DriveRoot(char letter);

// The native path of a Windows path. A path without a drive letter is taken
// relative to the current folder; a path that starts with a backslash but has
// no drive is on the drive of the current folder. Native absolute paths
// ("/home/...") are accepted unchanged, so a caller holding a native path
// may pass it through. Throws PathError for an unmapped drive.
std::filesystem::path ToNative(const std::string& windowsPath);

// The Windows path of a native path: under the C root "C:\...", under another
// configured drive root that drive, elsewhere "Z:\...". A folder keeps no
// trailing separator; callers add the backslash where the program wants one.
std::string ToWindows(const std::filesystem::path& nativePath);

// The current folder as a Windows path, ending with a backslash. Throws
// PathError when it cannot be read (it was deleted): no other folder,
// least of all the file system's root, stands in for it unasked.
std::string CurrentFolderWindows();

// True when text looks like a Windows path with a drive ("C:", "c:\x").
bool HasDriveLetter(const std::string& text);

// The Windows path a name means in a folder (a Windows path with a drive):
// a name with a drive as it stands, one from a backslash on the folder's
// drive, any other below the folder ("..\m1.fit" in "C:\obs\night1" is
// "C:\obs\night1\..\m1.fit", which ToNative resolves).
std::string WindowsPathIn(const std::string& windowsFolder, const std::string& name);

}  // namespace velmora::platform
