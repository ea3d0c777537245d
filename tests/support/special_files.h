// Things that are no files, made where a test wants the file a program
// reads or writes: a FIFO, a folder, a device (a link to /dev/null) and a
// socket, each with the words the system's messages use for it.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace velmora::testing {

struct SpecialFile {
  const char* kind;  // "FIFO", for a test's trace
  const char* why;   // "it is a FIFO (a named pipe), not a file"
  std::function<void(const std::filesystem::path&)> make;
};

const std::vector<SpecialFile>& SpecialFiles();

}  // namespace velmora::testing
