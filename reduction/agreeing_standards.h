// Right standards that the passes rejected where the plate has no other
// standard left to check it (near an edge or a corner, while wrong ones
// still bent the plate) each lie off the final plate by more than its
// uncertainty there explains: the plate itself is off there. Alone none of
// them can be taken back, since a wrong standard there would look the same;
// several that agree with each other vouch for one another.
#pragma once

#include <vector>

#include "reduction/plate_design.h"

namespace velmora::reduction {

// Among the candidates (rows of the design set aside where the final plate
// is no more certain than a standard's own measurement), the largest group
// of two or more whose every member the plate of the kept rows and the
// rest of the group explains: its offset from that plate within `within`
// times `scatter` (radians, per axis), widened by that plate's uncertainty
// at its place. Empty when no two agree.
std::vector<int> StandardsThatAgree(const PlateDesign& d, const std::vector<int>& kept,
                                    std::vector<int> candidates, double scatter, double within);

}  // namespace velmora::reduction
