// The catalogue stars Spotwell's second run set aside as star trails it
// cannot take for standards (common/trail_rejections.h), so that a plate
// may be left with too few. Read back from the run's log, for the verdict
// of a frame whose plate was refused.
#pragma once

#include <array>
#include <ctime>
#include <string>

#include "common/trail_rejections.h"

namespace velmora::pipeline {

// How many lines of a log carry each of common::kTrailRejections.
using SetAsideTrails = std::array<int, common::kTrailRejections.size()>;

// The stars a log of Spotwell (its 147-column lines) names as set aside.
SetAsideTrails CountSetAsideTrails(const std::string& log);

// The typical star shape a star match file gave Spotwell: the length,
// width and tilt of its catalogue star lines.
struct StarMatchShape {
  double length = 0, width = 0, tiltDegrees = 0;
};
StarMatchShape ReadStarMatchShape(const std::string& starMatchFile);

// "centroid step 2 set aside 53 catalogue stars as no standards (20 trail
// ends too faint, 1 neighbour trail alongside, 32 trail too long or
// short); the stars are trails of about 303 pixels at +30.0 degrees: ...",
// with what keeps them as standards. Empty unless some were set aside
// because their trails cannot place their centres: other frames' verdicts
// stay as they were.
std::string SetAsideTrailsText(const SetAsideTrails& setAside, const StarMatchShape& shape);

// The text of the second centroid run that read `input` (NAME.cnt, in the
// Windows folder `folder`), from its log NAME.ast.log written since `since`
// and the star match file NAME.shf; empty when its log is not this run's.
std::string SetAsideTrailsOfRun(const std::string& folder, const std::string& input,
                                const timespec& since);

}  // namespace velmora::pipeline
