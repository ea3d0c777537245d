// Whether the rejection passes could check the scatter of the standards a
// plate's final fit rests on. Above the fewest standards checked, a pass
// rejects the standards its scatter does not explain, and what scatter is
// left is shared by all of them: catalogue errors, proper motions and
// seeing on a real sky. Where the passes could reject none (the plate
// rests on the fewest checked), or would reject more than the check can
// spare (their last pass was not adopted), a scatter far beyond what the
// standards' measurements explain may as well be that of a few wrong
// standards: about as many as the plate has terms bend it to halve their
// residuals, so that none lies beyond the passes' threshold or the plate
// of the others, and the robust plate, fitted on 70 % of them with a few
// to spare, takes them all back. Nothing then tells which standards are
// off, and the objects far from the chip's middle are off by many times
// the scatter.
#pragma once

#include <optional>
#include <string>

#include "reduction/gridfix.h"

namespace velmora::reduction {

struct UncheckedScatter {
  int standards = 0;  // of the final fit
  // The standards the last pass would have left; -1 where it rejected
  // none, the plate resting on the fewest checked.
  int wouldLeave = -1;
  double scatter = 0;    // per axis, over the degrees of freedom, radians
  double explained = 0;  // what the stated errors of most standards and the file's digits explain
  double limit = 0;      // of scatter over explained
};

// Nothing where the passes could reject what they would, the answer x
// ended them, or the scatter lies within what the measurements explain,
// with a sky's share, at the 99.9 % point of so few degrees of freedom.
std::optional<UncheckedScatter> ScatterThePassesCouldNotCheck(const InputTables& t,
                                                              const PlateSolution& plate,
                                                              const BuildSettings& build);

// The two sentences that say why: the scatter, and why no standard could be
// rejected.
std::string UncheckedScatterText(const UncheckedScatter& u);
std::string UncheckedScatterReason(const UncheckedScatter& u, const BuildSettings& build);

}  // namespace velmora::reduction
