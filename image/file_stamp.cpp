/*
 * Takes stamps of files with stat or fstat, compares them, writes them as text and reads that text
 * back. StampOf and StampOfFile both fill a stamp through StampOfStatus. ChangeSince takes a fresh
 * stamp of the path and compares it with the old one in two steps, device and inode first and then
 * the whole stamp, so that a vanished file, a replaced file and a file overwritten in place each
 * get their own answer.
 */
#include "image/file_stamp.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "platform/win_path.h"

namespace velmora::image {
namespace {

FileStamp StampOfStatus(const struct stat& status) {
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(status.st_dev);
  stamp.inode = static_cast<std::uint64_t>(status.st_ino);
  stamp.size = static_cast<std::uint64_t>(status.st_size);
  // st_mtim carries the change time to the nanosecond, so two writes within the same second still
  // give different stamps.
  stamp.modified = status.st_mtim;
  return stamp;
}

// The whole text as a number, nothing otherwise.
template <typename Value>
std::optional<Value> Number(const std::string& text) {
  Value value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // A partial number such as "12x" leaves stop short of end and is refused. A value too large for
  // Value, or a '-' on an unsigned type, sets error.
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

bool FileStamp::operator==(const FileStamp& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

FileStamp StampOf(std::FILE* file) {
  struct stat status;
  // A null file or a failed fstat gives an all-zero stamp, whose known() is false.
  if (file == nullptr || ::fstat(::fileno(file), &status) != 0) return {};
  return StampOfStatus(status);
}

std::optional<FileStamp> StampOfFile(const std::string& windowsPath) {
  struct stat status;
  try {
    // A path that ToNative cannot convert throws PathError and is answered like a missing file.
    if (::stat(platform::ToNative(windowsPath).c_str(), &status) != 0) return std::nullopt;
  } catch (const platform::PathError&) {
    return std::nullopt;
  }
  return StampOfStatus(status);
}

std::string FileStampText(const FileStamp& stamp) {
  std::string nanoseconds = std::to_string(stamp.modified.tv_nsec);
  // Pads the nanoseconds to nine digits, so the text after the point reads as a true fraction:
  // tv_nsec 5000 becomes "000005000". ParseFileStamp requires exactly these nine digits.
  nanoseconds.insert(0, 9 - std::min<std::size_t>(9, nanoseconds.size()), '0');
  return std::to_string(stamp.device) + ":" + std::to_string(stamp.inode) + ":" +
         std::to_string(stamp.size) + ":" + std::to_string(stamp.modified.tv_sec) + "." +
         nanoseconds;
}

std::optional<FileStamp> ParseFileStamp(const std::string& text) {
  std::vector<std::string> fields(1);
  for (const char c : text) {
    // A '.' splits only while the fourth field (seconds) is being filled: "1:2:3:-4.000000005"
    // gives "1","2","3","-4","000000005". A later '.' stays in the nanoseconds field and fails
    // Number there.
    if (c == ':' || (c == '.' && fields.size() == 4)) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  // Exactly five fields with nine nanosecond digits are taken; any other shape gives nothing.
  if (fields.size() != 5 || fields[4].size() != 9) return std::nullopt;
  const auto device = Number<std::uint64_t>(fields[0]), inode = Number<std::uint64_t>(fields[1]),
             size = Number<std::uint64_t>(fields[2]),
             nanoseconds = Number<std::uint64_t>(fields[4]);
  // A file may carry a time before 1970.
  const auto seconds = Number<std::int64_t>(fields[3]);
  if (!device || !inode || !size || !seconds || !nanoseconds) return std::nullopt;
  FileStamp stamp;
  stamp.device = *device;
  stamp.inode = *inode;
  stamp.size = *size;
  stamp.modified.tv_sec = static_cast<time_t>(*seconds);
  stamp.modified.tv_nsec = static_cast<long>(*nanoseconds);
  return stamp;
}

std::optional<std::string> ChangeSince(const std::string& windowsPath, const FileStamp& stamp) {
  const std::optional<FileStamp> now = StampOfFile(windowsPath);
  if (!now) return "it is gone";
  // A different device or inode is checked before full equality, so a replacement is never
  // reported as an overwrite.
  if (now->device != stamp.device || now->inode != stamp.inode) {
    return "another file took its name";
  }
  // Same device and inode but a different size or change time means the same file was changed in
  // place.
  if (!(*now == stamp)) return "it was written over";
  return std::nullopt;
}

}  // namespace velmora::image
