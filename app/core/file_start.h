// Reading only the start of a file, for the small files of fixed size or
// line count the shell reads: a stray huge file is never read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora::app {

// At most maxBytes from the start of the file at a Windows path (fewer when
// the file is shorter); nothing when it cannot be opened, when it is no
// regular file or when it holds more than sizeLimit bytes (errno set, see
// platform/win_file.h).
std::optional<std::string> ReadFileStart(
    const std::string& path, std::size_t maxBytes,
    std::uintmax_t sizeLimit = static_cast<std::uintmax_t>(-1));

}  // namespace velmora::app
