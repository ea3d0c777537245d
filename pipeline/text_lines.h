// Lines of a text file as the chain's programs write them: CR LF or LF line
// ends, the last line with or without one.
#pragma once

#include <string>
#include <vector>

namespace velmora::pipeline {

// The lines of bytes without their line ends.
std::vector<std::string> SplitLines(const std::string& bytes);

}  // namespace velmora::pipeline
