// An object whose place rests on one standard the others cannot check.
// Near the chip's edge, with few standards about it, one standard holds
// the plate almost alone: the plate of the others is far less certain
// there, and an offset of that standard that no check tells from its noise
// (its offset from the plate of the others within kMovingLimit times what
// explains it) moves the object farther than the plate may be off there.
// The plate's own uncertainty at the object holds every standard right and
// says nothing of it: the object's place is known only as well as the
// plate of the others knows it, and that is the uncertainty stated for it.
#pragma once

#include <string>
#include <vector>

#include "reduction/gridfix.h"

namespace velmora::reduction {

struct UncheckedStandardAt {
  int standard = -1;  // its place among the standards of the final fit; -1: none
  // The uncertainty of the plate of the others at the object over the
  // plate's own there; 1 where no standard is unchecked at it.
  double widening = 1;
};

// For each program object, the standard its place rests on unchecked that
// widens its uncertainty most.
std::vector<UncheckedStandardAt> UncheckedStandardsAtObjects(const InputTables& t,
                                                             const PlateSolution& plate);

// The sentence that names the object and the standard.
std::string UncheckedStandardText(const InputTables& t, int object, const UncheckedStandardAt& u);

}  // namespace velmora::reduction
