// Reading only the start of a file, for the small files of fixed size or
// line count the shell reads: a stray huge file is never read whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace velmora::app {

// At most maxBytes from the start of the file at a Windows path (fewer when
// the file is shorter); nothing when it cannot be opened.
std::optional<std::string> ReadFileStart(const std::string& path, std::size_t maxBytes);

}  // namespace velmora::app
