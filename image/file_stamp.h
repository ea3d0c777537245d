// Which file, and in which state, a program saw: equal stamps mean the same
// file (its device and inode), unchanged since (its size and the time of
// its last change). A file renamed over the name, or written over in place,
// gets another stamp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

namespace velmora::image {

struct FileStamp {
  std::uint64_t device = 0, inode = 0, size = 0;
  timespec modified{};
  bool operator==(const FileStamp& other) const;
  // Taken from a file: a default stamp names none.
  bool known() const { return device != 0 || inode != 0; }
};

// The stamp of an open file; a default stamp when it cannot be taken.
FileStamp StampOf(std::FILE* file);
// The stamp of the file a Windows path names (a link is followed); nothing
// when there is none.
std::optional<FileStamp> StampOfFile(const std::string& windowsPath);

// "DEVICE:INODE:SIZE:SECONDS.NANOSECONDS", for another program, and read
// back (nothing for any other text).
std::string FileStampText(const FileStamp& stamp);
std::optional<FileStamp> ParseFileStamp(const std::string& text);

// What became of the file at windowsPath since `stamp` was taken of it:
// "it is gone", "another file took its name", "it was written over";
// nothing when it is as it was.
std::optional<std::string> ChangeSince(const std::string& windowsPath, const FileStamp& stamp);

}  // namespace velmora::image
