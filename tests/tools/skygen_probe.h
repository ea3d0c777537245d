// Independent readers for the generator's files, used by its tests: a small
// FITS reader, a CSV reader for the truth tables and a temporary folder.
// They share no code with the generator, so a fault on either side shows.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::skygen::probe {

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct FitsFile {
  std::vector<std::string> cards;  // up to and including END
  size_t headerBytes = 0;
  int bitpix = 0;
  int width = 0;
  int height = 0;
  double bzero = 0.0;
  std::vector<double> pixels;

  // The value text of a card: columns 11-80 up to the comment, trimmed.
  std::string Value(const std::string& key) const {
    for (const std::string& card : cards) {
      std::string name = card.substr(0, 8);
      name.erase(name.find_last_not_of(' ') + 1);
      if (name != key || card.substr(8, 2) != "= ") continue;
      std::string value = card.substr(10);
      if (value.find_first_not_of(' ') != std::string::npos &&
          value[value.find_first_not_of(' ')] == '\'') {
        size_t open = value.find('\'');
        size_t close = value.find('\'', open + 1);
        std::string text = value.substr(open + 1, close - open - 1);
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
      }
      value = value.substr(0, value.find('/'));
      value.erase(0, value.find_first_not_of(' '));
      value.erase(value.find_last_not_of(' ') + 1);
      return value;
    }
    return "";
  }
  double Number(const std::string& key) const { return std::strtod(Value(key).c_str(), nullptr); }
  double at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline FitsFile ReadFits(const std::filesystem::path& path) {
  std::string bytes = ReadFile(path);
  FitsFile fits;
  size_t pos = 0;
  for (;; pos += 80) {
    if (pos + 80 > bytes.size()) throw std::runtime_error("no END card");
    fits.cards.push_back(bytes.substr(pos, 80));
    if (bytes.compare(pos, 8, "END     ") == 0) break;
  }
  fits.headerBytes = (pos / 2880 + 1) * 2880;
  fits.bitpix = std::atoi(fits.Value("BITPIX").c_str());
  fits.width = std::atoi(fits.Value("NAXIS1").c_str());
  fits.height = std::atoi(fits.Value("NAXIS2").c_str());
  fits.bzero = fits.Number("BZERO");
  size_t count = static_cast<size_t>(fits.width) * fits.height;
  size_t size = fits.bitpix == 16 ? 2 : 4;
  if (bytes.size() < fits.headerBytes + count * size) throw std::runtime_error("short data");
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data() + fits.headerBytes);
  fits.pixels.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* p = data + i * size;
    if (fits.bitpix == 16) {
      auto raw = static_cast<std::int16_t>((p[0] << 8) | p[1]);
      fits.pixels[i] = raw + fits.bzero;
    } else {
      std::uint32_t raw = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                          (std::uint32_t{p[2]} << 8) | p[3];
      float value;
      static_assert(sizeof value == sizeof raw);
      std::memcpy(&value, &raw, sizeof value);
      fits.pixels[i] = value;
    }
  }
  return fits;
}

// The truth table: its "# key,value" lines and its rows by column name.
struct Truth {
  std::map<std::string, std::string> meta;
  std::vector<std::map<std::string, std::string>> rows;

  double Meta(const std::string& key) const { return std::strtod(meta.at(key).c_str(), nullptr); }
  std::vector<const std::map<std::string, std::string>*> Kind(const std::string& kind) const {
    std::vector<const std::map<std::string, std::string>*> out;
    for (const auto& row : rows) {
      if (row.at("kind") == kind) out.push_back(&row);
    }
    return out;
  }
};

inline double Field(const std::map<std::string, std::string>& row, const std::string& key) {
  return std::strtod(row.at(key).c_str(), nullptr);
}

inline std::vector<std::string> SplitComma(const std::string& line) {
  std::vector<std::string> out;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, ',')) out.push_back(cell);
  if (!line.empty() && line.back() == ',') out.push_back("");
  return out;
}

inline Truth ReadTruth(const std::filesystem::path& path) {
  Truth truth;
  std::istringstream in(ReadFile(path));
  std::string line;
  std::vector<std::string> columns;
  while (std::getline(in, line)) {
    if (line.rfind("# ", 0) == 0) {
      size_t comma = line.find(',');
      if (comma != std::string::npos) {
        truth.meta[line.substr(2, comma - 2)] = line.substr(comma + 1);
      }
      continue;
    }
    std::vector<std::string> cells = SplitComma(line);
    if (columns.empty()) {
      columns = cells;
      continue;
    }
    if (cells.size() != columns.size()) {
      throw std::runtime_error("truth row with " + std::to_string(cells.size()) +
                               " cells: " + line);
    }
    std::map<std::string, std::string> row;
    for (size_t i = 0; i < cells.size(); ++i) row[columns[i]] = cells[i];
    truth.rows.push_back(row);
  }
  return truth;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A fresh folder removed at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmora_skygen_XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace velmora::skygen::probe
