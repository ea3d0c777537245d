// Two wrong standards of a plate of few standards hide each other from the
// one-at-a-time check: each bends the plate of the others towards itself
// and swells their scatter, so that neither lies far off it. Left out
// together, the plate of the others fits them no better than their noise
// allows and puts both far off.
#pragma once

#include <optional>
#include <string>

#include "reduction/gridfix.h"

namespace velmora::reduction {

// Whether the plate's standards are few enough for a pair of wrong ones to
// hide each other: fewer than twice the fewest Gridfix checks.
bool PairsMayHide(int standards, const BuildSettings& build);

// Two standards of the final fit that the plate of the others puts far
// from their catalogue places together: farther than twice the Chauvenet
// limit of so many pairs, in units of what explains it there (the
// others' scatter over the degrees of freedom they leave, never below what
// their stated errors and the file's digits explain, and the others'
// plate's uncertainty at both places). A right pair lies beyond it by a
// chance far below one in a million when the stated errors hold.
struct ContradictedPair {
  int first = 0, second = 0;                 // their places among the standards of the final fit
  double offsetFirst = 0, offsetSecond = 0;  // from the plate of the others, radians
  double deviation = 0;  // the root mean square of both, in units of what explains it
  double limit = 0;
};
std::optional<ContradictedPair> MostContradictedPair(const InputTables& t,
                                                     const PlateSolution& plate,
                                                     const BuildSettings& build);

// The sentence that names both.
std::string PairContradictionText(const InputTables& t, const ContradictedPair& c);

}  // namespace velmora::reduction
