// The text files that go with each frame: the catalogue star list (".gaia")
// as the catalogue extraction writes it for the image, the object list
// (".xy") with the moving objects marked, and the truth table (CSV).
#pragma once

#include <string>
#include <vector>

#include "tools/skygen/field.h"
#include "tools/skygen/fits_writer.h"
#include "tools/skygen/render.h"
#include "tools/skygen/sky.h"

namespace velmora::skygen {

// How the image reader sees a frame's orientation from its CD matrix: the
// flip flag (north down), the mirror flag (east right) and the rotation left
// after the flags. Rotations of more than 90 degrees are taken as a flip and
// a mirror (a turn by 180) plus the rest.
struct ReaderOrientation {
  bool flip = false;
  bool mirror = false;
  double rotation = 0.0;  // degrees, in (-90, 90]
};
ReaderOrientation OrientationOf(const Plate& plate);

// The five header lines and one line per catalogue star, positions at the
// middle of the frame's exposure and the predicted pixel positions that the
// extraction computes (projection about the centre, the reader's flags, no
// rotation).
std::string FormatStarList(const FieldDescription& field, const Sky& sky, const Frame& frame,
                           const std::vector<Source>& sources);

// An object's name as the report's designation columns want it: a name of up
// to 7 characters is a temporary or provisional designation and stands in
// columns 6-12, after five blanks, as an observer marks an object without a
// number; a longer name stands as it is.
std::string DesignationField(const std::string& name);

// One line per moving object on the frame: its designation field (above),
// position at the middle of the exposure and a box along its trail.
std::string FormatObjectList(const FieldDescription& field, const std::vector<Source>& sources);

// Every star, object and hot pixel with its true position and brightness.
std::string FormatTruthTable(const FieldDescription& field, const Sky& sky, const Frame& frame,
                             const std::vector<Source>& sources);

// The frame's header cards after the mandatory ones.
FitsHeader BuildFrameHeader(const FieldDescription& field, const Frame& frame);

}  // namespace velmora::skygen
