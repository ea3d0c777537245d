#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velmora::skygen {

// A truth table (NAME.truth.csv) read back: its "# key,value" lines and its
// rows, each cell under its column's name.
struct TruthTable {
  std::map<std::string, std::string> meta;
  std::vector<std::map<std::string, std::string>> rows;
};

TruthTable ReadTruthTable(const std::filesystem::path& path);

}  // namespace velmora::skygen
