#include "special_files.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace fs = std::filesystem;

namespace velmora::testing {
namespace {

void MakeSocket(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path)
    throw std::runtime_error("socket path too long");
  std::strcpy(address.sun_path, path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const bool bound =
      fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);  // the socket's file stays
  if (!bound) throw std::runtime_error("cannot make a socket at " + path.string());
}

}  // namespace

const std::vector<SpecialFile>& SpecialFiles() {
  static const std::vector<SpecialFile> files = {
      {"FIFO", "it is a FIFO (a named pipe), not a file",
       [](const fs::path& path) {
         if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
       }},
      {"folder", "it is a folder, not a file",
       [](const fs::path& path) { fs::create_directory(path); }},
      {"device", "it is a character device, not a file",
       [](const fs::path& path) { fs::create_symlink("/dev/null", path); }},
      {"socket", "it is a socket, not a file", MakeSocket},
  };
  return files;
}

}  // namespace velmora::testing
