// A catalogue star list with its star lines moved: each line's pixel
// position (columns 53-70) mirrored (its column reversed about the centre)
// when `mirror`, turned by `turn` degrees about a centre, scaled by `scale`
// about it and shifted; lines of stars brighter than `cut` left out. The
// other lines stay as they are.
#pragma once

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

namespace velmora::testing {

struct StarListRewriting {
  double turn = 0, scale = 1, shiftX = 0, shiftY = 0, cut = 0;
  double centreX = 512, centreY = 512;
  bool mirror = false;
};

inline bool IsStarListStarLine(const std::string& line) {
  return line.size() > 70 && line[51] != ' ';
}

inline std::string RewriteStarList(const std::string& list, const StarListRewriting& r) {
  std::istringstream in(list);
  std::string out, line;
  const double t = r.turn * M_PI / 180, c = std::cos(t), s = std::sin(t);
  while (std::getline(in, line)) {
    if (IsStarListStarLine(line)) {
      if (std::stod(line.substr(42, 5)) < r.cut) continue;
      const double x = (std::stod(line.substr(52, 9)) - r.centreX) * r.scale * (r.mirror ? -1 : 1);
      const double y = (std::stod(line.substr(61, 9)) - r.centreY) * r.scale;
      char position[32];
      std::snprintf(position, sizeof position, " %8.2f %8.2f", c * x - s * y + r.centreX + r.shiftX,
                    s * x + c * y + r.centreY + r.shiftY);
      line.replace(52, 18, position);
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace velmora::testing
