// The star trails a star search found among the brightest stars of a frame
// tracked on a fast mover, where every star is drawn out along one axis.
#pragma once

#include <vector>

namespace velmora::image {

struct StarTrails {
  // Most of the brightest stars found lie along `axis`: the frame's stars
  // are trails.
  bool trailed = false;
  float axis = 0;  // radians, 0 to pi, as the found stars' angles
  // The trails taken whole: the trails alike in length that carry the most
  // light among the brightest stars; their length and width (pixels), and
  // the centres of every found star of that shape.
  float length = 0, width = 0;
  std::vector<float> x, y;
};

}  // namespace velmora::image
