// The peer pipeline's own measure of the moving object: the source of a
// source-extractor catalogue (FITS_1.0, a binary table in the first
// extension) nearest to the marked position, within a radius. Prints its
// windowed centroid (columns XWIN_IMAGE and YWIN_IMAGE, 1-based FITS
// pixels), the input of the solved WCS's conversion to the sky.
//
//   nearest_source CATALOGUE.fits X Y RADIUS
//
// Exit status 1 when no source lies within RADIUS pixels of (X, Y).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kCard = 80, kBlock = 2880;

struct Column {
  std::size_t offset = 0;
  char type = 0;  // E, D, J or I
};

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\'')) text.pop_back();
  std::size_t first = text.find_first_not_of(" '");
  return first == std::string::npos ? "" : text.substr(first);
}

// The header starting at `at`: its cards by keyword, and the offset of the
// data that follows it.
std::map<std::string, std::string> ReadHeader(const std::string& bytes, std::size_t& at) {
  std::map<std::string, std::string> cards;
  for (; at + kCard <= bytes.size(); at += kCard) {
    const std::string key = Trimmed(bytes.substr(at, 8));
    if (key == "END") {
      at = (at + kCard + kBlock - 1) / kBlock * kBlock;
      return cards;
    }
    std::string value = bytes.substr(at + 10, 70);
    if (const std::size_t slash = value.find(" /"); slash != std::string::npos) {
      value.resize(slash);
    }
    cards[key] = Trimmed(value);
  }
  at = bytes.size();
  return cards;
}

std::size_t TypeSize(char type) {
  switch (type) {
    case 'D':
      return 8;
    case 'E':
    case 'J':
      return 4;
    case 'I':
      return 2;
    case 'B':
    case 'L':
    case 'A':
      return 1;
    default:
      return 0;
  }
}

double ValueAt(const unsigned char* p, char type) {
  uint64_t u = 0;
  const std::size_t n = TypeSize(type);
  for (std::size_t i = 0; i < n; ++i) u = (u << 8) | p[i];
  switch (type) {
    case 'D': {
      double d;
      std::memcpy(&d, &u, 8);
      return d;
    }
    case 'E': {
      const uint32_t w = static_cast<uint32_t>(u);
      float f;
      std::memcpy(&f, &w, 4);
      return f;
    }
    case 'J':
      return static_cast<int32_t>(static_cast<uint32_t>(u));
    default:
      return static_cast<int16_t>(static_cast<uint16_t>(u));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: nearest_source CATALOGUE.fits X Y RADIUS\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const double x = std::atof(argv[2]), y = std::atof(argv[3]), radius = std::atof(argv[4]);
  std::size_t at = 0;
  ReadHeader(bytes, at);  // the primary unit holds no data
  auto table = ReadHeader(bytes, at);
  const std::size_t rowBytes = std::strtoul(table["NAXIS1"].c_str(), nullptr, 10);
  const std::size_t rows = std::strtoul(table["NAXIS2"].c_str(), nullptr, 10);
  const int fields = std::atoi(table["TFIELDS"].c_str());
  std::map<std::string, Column> columns;
  std::size_t offset = 0;
  for (int i = 1; i <= fields; ++i) {
    const std::string form = table["TFORM" + std::to_string(i)];
    const std::size_t repeat = std::isdigit(static_cast<unsigned char>(form[0]))
                                   ? std::strtoul(form.c_str(), nullptr, 10)
                                   : 1;
    const char type = form.empty() ? 0 : form.back();
    columns[table["TTYPE" + std::to_string(i)]] = {offset, type};
    offset += repeat * TypeSize(type);
  }
  if (!columns.count("XWIN_IMAGE") || !columns.count("YWIN_IMAGE") ||
      at + rowBytes * rows > bytes.size()) {
    std::fprintf(stderr, "%s: no XWIN_IMAGE and YWIN_IMAGE table\n", argv[1]);
    return 2;
  }
  const Column cx = columns["XWIN_IMAGE"], cy = columns["YWIN_IMAGE"];
  double best = radius, bestX = 0, bestY = 0;
  bool found = false;
  for (std::size_t r = 0; r < rows; ++r) {
    const auto* row = reinterpret_cast<const unsigned char*>(bytes.data() + at + r * rowBytes);
    const double sx = ValueAt(row + cx.offset, cx.type), sy = ValueAt(row + cy.offset, cy.type);
    const double d = std::hypot(sx - x, sy - y);
    if (d <= best) {
      best = d;
      bestX = sx;
      bestY = sy;
      found = true;
    }
  }
  if (!found) return 1;
  std::printf("%.4f %.4f\n", bestX, bestY);
  return 0;
}
