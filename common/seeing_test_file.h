// Spotwell's seeing test file: "seeing.test" in the folder it measures in,
// rewritten by every run that makes one, so that a folder keeps the file of
// the last image measured there. A chain that measures several images of a
// folder at once gives each Spotwell run a file of its own through the
// environment and puts those files in place in image order, so that the
// folder ends with the same file as when its images are measured one after
// the other.
#pragma once

#include <cstdlib>
#include <string>

namespace velmora::common {

inline constexpr const char* kSeeingTestFileName = "seeing.test";
inline constexpr const char* kSeeingTestFileVariable = "VELMORA_SEEING_TEST_FILE";

// Where Spotwell writes its seeing test file: the file the environment
// names, or "seeing.test" in the working folder.
inline std::string SeeingTestFile() {
  const char* named = std::getenv(kSeeingTestFileVariable);
  return named && *named ? std::string(named) : std::string(kSeeingTestFileName);
}

}  // namespace velmora::common
