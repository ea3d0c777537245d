/*
 * Splits text into lines without their ends, taking LF or CR LF.
 */
#include "text_lines.h"

namespace velmora::pipeline {

std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A trailing line feed adds no empty line: "a\n" and "a" both give one line.
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace velmora::pipeline
