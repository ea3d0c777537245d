// The means and spreads of the star shapes a measurement pass reads, with
// Chauvenet rejection: the trail statistics, and the yardstick that sets
// aside trails far off the others' length, width or angle.
#pragma once

#include <span>
#include <string>

namespace velmora::spotwell {

struct ShapeMeans {
  float mean_length = 0, sd_length = 0;
  float mean_width = 0, sd_width = 0;
  float mean_angle = 0, sd_angle = 0;  // in [-90, 90)
};

// The means and spreads (at least 0.01) of two or more shapes. Angles are
// directions modulo 180 degrees, taken around their axial mean.
ShapeMeans MeansOfShapes(std::span<const float> lengths, std::span<const float> widths,
                         std::span<const float> angles);

// Whether a line's shape is its own measurement: a line that the previous
// run put back at its expected place carries that run's mean shape and no
// flux (columns 72-81 blank), one copy among many of the same value.
bool ShapeIsMeasured(const std::string& linetext);

}  // namespace velmora::spotwell
