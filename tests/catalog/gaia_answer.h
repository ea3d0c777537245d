// TAP answers in the form both GAIA services give: a header row, then one
// comma-separated row per source (identifier, RA, DEC, pmRA, pmDEC, G).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace velmora::testing {

struct GaiaSource {
  std::string id;
  double ra, dec;      // degrees at the catalogue epoch
  double pmra, pmdec;  // mas/yr, pmra carrying cos(dec)
  double g;
};

inline std::string GaiaRow(const GaiaSource& s) {
  char row[256];
  std::snprintf(row, sizeof row, "%s,%.12f,%.12f,%.6f,%.6f,%.5f\n", s.id.c_str(), s.ra, s.dec,
                s.pmra, s.pmdec, s.g);
  return row;
}

inline std::string GaiaAnswer(
    const std::vector<GaiaSource>& sources,
    const std::string& header = "source_id,ra,dec,pmra,pmdec,phot_g_mean_mag") {
  std::string text = header + "\n";
  for (const GaiaSource& s : sources) text += GaiaRow(s);
  return text;
}

// One star line of a catalog star list, read at the columns its readers use.
struct ListStar {
  std::string id;
  double raDegrees = 0, decDegrees = 0, magnitude = 0, x = 0, y = 0;
  int number = 0;
};

inline ListStar ReadListStar(const std::string& line) {
  ListStar star;
  star.id = line.substr(0, 12);
  star.raDegrees = (std::stod(line.substr(14, 2)) + std::stod(line.substr(17, 2)) / 60.0 +
                    std::stod(line.substr(20, 6)) / 3600.0) *
                   15.0;
  const double dec = std::stod(line.substr(29, 2)) + std::stod(line.substr(32, 2)) / 60.0 +
                     std::stod(line.substr(35, 5)) / 3600.0;
  star.decDegrees = line[28] == '-' ? -dec : dec;
  star.magnitude = std::stod(line.substr(42, 5));
  star.number = std::stoi(line.substr(48, 4));
  star.x = std::stod(line.substr(52, 9));
  star.y = std::stod(line.substr(61, 9));
  return star;
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace velmora::testing
