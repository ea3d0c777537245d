// The rejection passes over the standards: fit, listing, residuals,
// threshold and rejection, pass after pass, with a question after each pass
// that rejected stars.
#pragma once

#include <cmath>
#include <iosfwd>

#include "reduction/gridfix.h"

namespace velmora::reduction {

// A standard's offset from the plate, arcsec: in right ascension (times the
// cosine of the declination), in declination and in total.
struct Residual {
  double ra = 0, dec = 0, total = 0;
  bool Beyond(double limit) const {
    return std::fabs(ra) > limit || std::fabs(dec) > limit || total > limit;
  }
};

// How the rejection passes ended.
enum class PassesEnd {
  NothingRejected,  // a pass rejected nothing
  TooFewLeft,       // a pass would have left too few standards
  Answered,         // the answer 'x' ended them
  ExcellentFit,     // Gridfix1's fit below 0.1 arcsec: no rejection
};

// The rejection limits of a pass: the Chauvenet factor of its residuals
// and the threshold it gives their RMS.
struct PassLimits {
  double factor = 0, threshold = 0;
};

// Fit, listing, residuals, threshold and rejection, pass after pass, over
// the standards of the tables (projected about the tangent point). The fit
// of the last pass is left in `plate`, its limits in `last`. A standard is
// rejected only beyond both the threshold and what its own measurement
// explains at the pass's Chauvenet factor; a pass that would leave fewer
// standards than the plate's check takes is not adopted.
PassesEnd RunPasses(InputTables& t, const BuildSettings& build, AnswerReader& answers,
                    std::ostream& out, PlateSolution& plate, PassLimits& last);

}  // namespace velmora::reduction
