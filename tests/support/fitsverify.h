// fitsverify, the FITS checker of the FITS standard's maintainers, run on a
// file as a test's outside judge.
#pragma once

#include <filesystem>
#include <string>

namespace velmora::testing {

// The checker's report when it found errors or warnings in the native file,
// empty when the file passed (checksum cards included).
std::string FitsverifyProblems(const std::filesystem::path& file);

}  // namespace velmora::testing
