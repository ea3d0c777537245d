// A synthetic star field for the matcher's tests: a catalogue list over a
// 2048 x 2048 frame and a margin, and the frame's found stars as a view of
// it shows them (turned, scaled, shifted, mirrored, with a little
// distortion), 25 % of the stars missing, 0.15 pixel of centroid noise,
// brightness order a little scrambled, a few spurious detections.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "stars/similarity.h"

namespace velmora::stars::testing {

inline constexpr double kFieldSize = 2048;
inline constexpr PlanePoint kFieldCentre{1024, 1024};

// How the image shows the listed stars: turned by `turn` degrees (the
// matcher's rotation is minus that), scaled, shifted at the centre,
// mirrored, and pushed out by `distortion` pixels at the corners (growing
// with the cube of the distance from the centre).
struct View {
  double shiftX = 0, shiftY = 0, turn = 0, scale = 1;
  bool mirrored = false;
  double distortion = 0;

  PlanePoint Apply(PlanePoint p) const {
    const double t = turn * M_PI / 180, c = std::cos(t), s = std::sin(t);
    double u = (p.x - kFieldCentre.x) * scale, v = (p.y - kFieldCentre.y) * scale;
    if (mirrored) u = -u;
    double x = c * u - s * v, y = s * u + c * v;
    const double r = std::hypot(x, y);
    if (distortion > 0 && r > 0) {
      const double grow = distortion * std::pow(r / (kFieldSize / std::sqrt(2.0)), 3);
      x += grow * x / r, y += grow * y / r;
    }
    return {x + kFieldCentre.x + shiftX, y + kFieldCentre.y + shiftY};
  }
};

struct SyntheticField {
  std::vector<PlanePoint> listed;
  std::vector<float> listedRank;  // magnitudes
  std::vector<PlanePoint> found;  // brightest first, inside the frame
};

// `listed` stars over the frame and 150 pixels around it; the found stars
// are all that the view puts inside the frame (or those of another sky when
// unrelated) and four spurious ones, the `found` brightest of them when
// found > 0.
inline SyntheticField MakeField(const View& view, unsigned seed, int listed, int found = 0,
                                bool unrelated = false) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> place(-150, kFieldSize + 150), unit(0, 1);
  std::normal_distribution<double> noise(0, 1);
  SyntheticField field;
  struct Seen {
    double rank;
    PlanePoint at;
  };
  std::vector<Seen> seen;
  for (int k = 0; k < listed; ++k) {
    const PlanePoint star{place(random), place(random)};
    const double magnitude = 10 + 10 * std::cbrt(unit(random));
    field.listed.push_back(star);
    field.listedRank.push_back(static_cast<float>(magnitude));
    PlanePoint at = unrelated ? PlanePoint{place(random), place(random)} : view.Apply(star);
    if (unit(random) < 0.25) continue;
    at.x += 0.15 * noise(random), at.y += 0.15 * noise(random);
    if (at.x < 0 || at.y < 0 || at.x >= kFieldSize || at.y >= kFieldSize) continue;
    seen.push_back({magnitude + 0.2 * noise(random), at});
  }
  for (int k = 0; k < 4; ++k) {
    seen.push_back({12 + 6 * unit(random), {place(random), place(random)}});
  }
  std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.rank < b.rank; });
  for (size_t k = 0; k < seen.size() && (found <= 0 || static_cast<int>(k) < found); ++k) {
    field.found.push_back(seen[k].at);
  }
  return field;
}

// The largest distance, over the frame, between where a transform (listed
// to found) puts a listed position and where the view does.
inline double WorstError(const Similarity& t, const View& view) {
  double worst = 0;
  for (double x = 0; x <= kFieldSize; x += kFieldSize / 8) {
    for (double y = 0; y <= kFieldSize; y += kFieldSize / 8) {
      const PlanePoint a = t.Apply({x, y}), b = view.Apply({x, y});
      worst = std::max(worst, std::hypot(a.x - b.x, a.y - b.y));
    }
  }
  return worst;
}

}  // namespace velmora::stars::testing
