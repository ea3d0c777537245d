#include "image/object_list_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "common/mpc_name.h"
#include "image/fits_image.h"

namespace velmora::image {
namespace {

// Token characters of the object list reader: the bytes 33 to 127.
bool IsToken(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 33 && u <= 127;
}

// atof of a token: the longest number at its start, 0 when there is none.
// "nan", "inf" and numbers beyond the double range are no position either
// and read as 0 too.
double TokenNumber(const std::string& token) {
  const char* begin = token.data();
  const char* end = begin + token.size();
  if (begin != end && *begin == '+') ++begin;
  double value = 0;
  const auto result = std::from_chars(begin, end, value);
  return result.ec == std::errc() && std::isfinite(value) ? value : 0;
}

// Splits the file into lines; a CR LF pair, a lone LF and a lone CR each
// end one line.
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  while (i < bytes.size()) {
    const char c = bytes[i++];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i < bytes.size() && bytes[i] == '\n') ++i;
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

std::string FormatFixed(double value, int width, int precision) {
  std::array<char, 400> buffer;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::fixed, precision);
  std::string text(buffer.data(), result.ec == std::errc() ? result.ptr : buffer.data());
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string FormatObjectListLine(const std::string& name, double x, double y, double length,
                                 double width, double angle) {
  std::string clean = name;
  for (char& c : clean) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  char quote = '\'';
  if (clean.find('\'') != std::string::npos) {
    quote = '"';
    for (char& c : clean) {
      if (c == '"') c = '\'';
    }
  }
  return quote + clean + quote + " " + FormatFixed(x, 7, 2) + "  " + FormatFixed(y, 7, 2) + "  " +
         FormatFixed(length, 3, 1) + "  " + FormatFixed(width, 3, 1) + "  " +
         FormatFixed(angle, 3, 1) + " \r\n";
}

std::vector<ObjectListRow> ParseObjectList(const std::string& bytes) {
  std::vector<ObjectListRow> rows;
  for (const std::string& line : SplitLines(bytes)) {
    if (line.size() < 3 || rows.size() >= static_cast<size_t>(kMaxMarkedObjects)) break;
    ObjectListRow row;
    size_t at = 0;
    if (line[0] == '\'' || line[0] == '"') {
      const size_t close = line.find(line[0], 1);
      const size_t stop = close == std::string::npos ? line.size() : close;
      row.name = line.substr(1, stop - 1);
      at = std::min(stop + 1, line.size());
    } else {
      while (at < line.size() && IsToken(line[at])) ++at;
      row.name = line.substr(0, at);
    }
    double* numbers[] = {&row.x, &row.y, &row.length, &row.width, &row.angle};
    for (double* number : numbers) {
      while (at < line.size() && !IsToken(line[at])) ++at;
      const size_t start = at;
      while (at < line.size() && IsToken(line[at])) ++at;
      *number = TokenNumber(line.substr(start, at - start));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<std::string> ObjectListNameRefusal(const std::vector<ObjectListRow>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (auto refusal = common::MpcNameRefusal(rows[i].name)) {
      return "line " + std::to_string(i + 1) + ": " + *refusal;
    }
  }
  return std::nullopt;
}

std::string ProfileFileStem(const std::string& name) {
  std::string stem = name;
  for (char& c : stem) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) {
      c = '_';
    }
  }
  for (size_t i = 0; i + 1 < stem.size(); ++i) {
    if (stem[i] == '.' && stem[i + 1] == '.') stem[i] = stem[i + 1] = '_';
  }
  return stem;
}

}  // namespace velmora::image
