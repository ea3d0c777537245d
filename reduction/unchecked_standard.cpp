#include "reduction/unchecked_standard.h"

#include <algorithm>
#include <cmath>

#include "common/fixed_field.h"
#include "common/printable_text.h"
#include "reduction/measurement_scatter.h"
#include "reduction/plate_design.h"
#include "reduction/plate_vouch.h"

namespace velmora::reduction {

std::vector<UncheckedStandardAt> UncheckedStandardsAtObjects(const InputTables& t,
                                                             const PlateSolution& plate) {
  std::vector<UncheckedStandardAt> result(t.objects.size());
  const std::vector<Standard>& stds = t.standards;
  const int n = static_cast<int>(stds.size());
  const PlateDesign d = MakePlateDesign(stds, plate.xi.m);
  if (n <= d.p) return result;
  PlateUnknowns unknowns;
  NormalFactor factor;
  if (!SolveForAll(d, unknowns, &factor)) return result;
  std::vector<double> leverage(n);
  double residuals = 0;
  for (int k = 0; k < n; ++k) {
    residuals += SquaredOffset(d, unknowns, k);
    leverage[k] = Leverage(factor, d.p, d.Row(k));
  }
  // The scatter per axis over the degrees of freedom, never below what the
  // stated errors and the file's digits explain.
  const double explained = ExplainedScatter(stds, PixelScaleOf(plate.xiTerms, plate.etaTerms));
  const double scatter = std::sqrt(std::max(residuals / (2.0 * (n - d.p)), explained * explained));
  for (std::size_t g = 0; g < t.objects.size(); ++g) {
    const UnknownsRow row = d.RowAt(t.objects[g].x, t.objects[g].y);
    const double objectLeverage = Leverage(factor, d.p, row.data());
    if (!(objectLeverage > 0)) continue;
    const double allowed = MayBeOffAt(scatter, objectLeverage);
    for (int k = 0; k < n; ++k) {
      const double kept = 1 - leverage[k];
      if (!(kept > 1e-9)) continue;
      // The plate at the object follows the standard by `follows`; the
      // largest offset of it that the checks do not tell from its noise
      // lies kMovingLimit times what explains its offset from the plate of
      // the others, scatter / sqrt(kept).
      const double follows = CrossLeverage(factor, d.p, row.data(), d.Row(k));
      const double unseen = kMovingLimit * scatter / std::sqrt(kept) * std::fabs(follows);
      if (unseen <= allowed) continue;
      // Without it the plate's leverage at the object grows by
      // follows^2 / kept.
      const double widening = std::sqrt(1 + follows * follows / (kept * objectLeverage));
      if (widening > result[g].widening) result[g] = {k, widening};
    }
  }
  return result;
}

std::string UncheckedStandardText(const InputTables& t, int object, const UncheckedStandardAt& u) {
  return common::PrintableText(t.objects[object].id) + " rests on " +
         common::PrintableText(t.standards[u.standard].id) +
         ", which no other standard checks there: its uncertainty is that of the plate of the "
         "others," +
         common::FormatReal(u.widening, 6, 1) + " times the plate's";
}

}  // namespace velmora::reduction
