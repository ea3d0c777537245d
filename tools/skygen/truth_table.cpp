/*
 * Reads a truth table CSV back into maps: "# key,value" lines fill meta, split at the first comma,
 * and other lines starting with '#' are skipped. The first remaining line names the columns, and
 * each later line becomes one row.
 */
#include "tools/skygen/truth_table.h"

#include <fstream>
#include <sstream>

namespace velmora::skygen {

TruthTable ReadTruthTable(const std::filesystem::path& path) {
  TruthTable table;
  std::ifstream in(path);
  std::vector<std::string> columns;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#", 0) == 0) {
      const size_t comma = line.find(',');
      if (line.rfind("# ", 0) == 0 && comma != std::string::npos)
        table.meta[line.substr(2, comma - 2)] = line.substr(comma + 1);
      continue;
    }
    std::vector<std::string> cells;
    std::stringstream cellStream(line);
    for (std::string cell; std::getline(cellStream, cell, ',');) cells.push_back(cell);
    if (columns.empty()) {
      columns = cells;
      continue;
    }
    std::map<std::string, std::string>& row = table.rows.emplace_back();
    // Cells beyond the header's count are dropped, and a short line leaves its trailing columns
    // absent from the row rather than empty.
    for (size_t i = 0; i < cells.size() && i < columns.size(); ++i) row[columns[i]] = cells[i];
  }
  return table;
}

}  // namespace velmora::skygen
