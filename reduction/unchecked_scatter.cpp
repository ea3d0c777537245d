#include "reduction/unchecked_scatter.h"

#include <cmath>

#include "common/fixed_field.h"
#include "reduction/measurement_scatter.h"
#include "reduction/plate_vouch.h"

namespace velmora::reduction {

namespace {

constexpr double kArcsec = 206264.8;

// What a real sky adds to the stated errors (catalogue errors, proper
// motions, seeing): the standards of sound frames scatter within about
// twice them.
constexpr double kSkyShare = 2.0;

// The 99.9 % point of the standard normal law.
constexpr double kNormalPoint = 3.090;

// The 99.9 % point of chi-square over its degrees of freedom, after Wilson
// and Hilferty (within 1 % from 6 degrees of freedom up).
double ChiSquarePointPerFreedom(int freedom) {
  const double a = 2.0 / (9.0 * freedom);
  const double root = 1 - a + kNormalPoint * std::sqrt(a);
  return root * root * root;
}

std::string Standards(int n) { return std::to_string(n) + " standard" + (n == 1 ? "" : "s"); }

}  // namespace

std::optional<UncheckedScatter> ScatterThePassesCouldNotCheck(const InputTables& t,
                                                              const PlateSolution& plate,
                                                              const BuildSettings& build) {
  if (plate.endedByAnswer) return std::nullopt;
  const int kept = static_cast<int>(t.standards.size());
  const int fewest = FewestStandardsToCheck(build);
  if (kept > fewest && plate.notAdoptedLeft < 0) return std::nullopt;
  // Both axes' residuals over the degrees of freedom the plate leaves.
  const int freedom = 2 * (kept - build.terms - 1);
  if (freedom <= 0) return std::nullopt;
  UncheckedScatter u;
  u.standards = kept;
  u.wouldLeave = plate.notAdoptedLeft;
  u.scatter = std::sqrt((plate.xi.s * plate.xi.s + plate.eta.s * plate.eta.s) / 2);
  u.explained = TypicalExplainedScatter(t.standards, PixelScaleOf(plate.xiTerms, plate.etaTerms));
  u.limit = kSkyShare * std::sqrt(ChiSquarePointPerFreedom(freedom));
  if (!(u.scatter > u.limit * u.explained)) return std::nullopt;
  return u;
}

std::string UncheckedScatterText(const UncheckedScatter& u) {
  return "the " + Standards(u.standards) + " of the final fit scatter" +
         common::FormatReal(kArcsec * u.scatter, 7, 2) + " arcsec about it," +
         common::FormatReal(u.scatter / u.explained, 6, 1) + " times the" +
         common::FormatReal(kArcsec * u.explained, 6, 3) +
         " arcsec the stated errors of most of them and the file's digits explain (beyond" +
         common::FormatReal(u.limit, 5, 1) + ")";
}

std::string UncheckedScatterReason(const UncheckedScatter& u, const BuildSettings& build) {
  const std::string takes = "checking the plate's " + std::to_string(build.terms) +
                            " terms takes " + std::to_string(FewestStandardsToCheck(build)) +
                            " standards at least";
  if (u.wouldLeave < 0) return "none can be rejected to find which are off: " + takes;
  return "the passes would reject " + std::to_string(u.standards - u.wouldLeave) +
         " of them, leaving " + std::to_string(u.wouldLeave) + "; " + takes;
}

}  // namespace velmora::reduction
