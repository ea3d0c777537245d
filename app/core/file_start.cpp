#include "app/core/file_start.h"

#include <fstream>

#include "platform/win_file.h"

namespace velmora::app {

std::optional<std::string> ReadFileStart(const std::string& path, std::size_t maxBytes,
                                         std::uintmax_t sizeLimit) {
  std::ifstream in = platform::OpenInput(path, std::ios::binary, sizeLimit);
  if (!in) return std::nullopt;
  std::string bytes(maxBytes, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

}  // namespace velmora::app
