#include "reduction/contradicted_pair.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "common/fixed_field.h"
#include "common/printable_text.h"
#include "reduction/measurement_scatter.h"
#include "reduction/plate_design.h"
#include "reduction/plate_vouch.h"

namespace velmora::reduction {

namespace {

constexpr double kArcsec = 206264.8;
// How far beyond the Chauvenet limit of so many pairs a pair must lie from
// the plate of the others, as for a single standard.
constexpr double kFarBeyond = 2.0;

}  // namespace

bool PairsMayHide(int standards, const BuildSettings& build) {
  return standards < 2 * FewestStandardsToCheck(build);
}

std::optional<ContradictedPair> MostContradictedPair(const InputTables& t,
                                                     const PlateSolution& plate,
                                                     const BuildSettings& build) {
  const std::vector<Standard>& stds = t.standards;
  const int n = static_cast<int>(stds.size());
  const PlateDesign d = MakePlateDesign(stds, build.terms);
  const int p = d.p, freedom = n - 2 - p;  // of the plate of the others
  if (freedom <= 0) return std::nullopt;
  PlateUnknowns unknowns;
  NormalFactor factor;
  if (!SolveForAll(d, unknowns, &factor)) return std::nullopt;
  std::vector<UnknownsRow> whitened(n);
  std::vector<double> rx(n), ry(n);
  double residuals = 0;
  for (int k = 0; k < n; ++k) {
    const double* row = d.Row(k);
    whitened[k] = Whitened(factor, p, row);
    rx[k] = d.xi[k] - PlateValue(unknowns.xi, p, row);
    ry[k] = d.eta[k] - PlateValue(unknowns.eta, p, row);
    residuals += rx[k] * rx[k] + ry[k] * ry[k];
  }
  auto dot = [&](int a, int b) {
    double sum = 0;
    for (int i = 0; i < p; ++i) sum += whitened[a][i] * whitened[b][i];
    return sum;
  };
  const double explained = ExplainedScatter(stds, PixelScaleOf(plate.xiTerms, plate.etaTerms));
  // A right pair's offsets from the plate of the others, squared and summed
  // over both axes in units of their scatter, follow chi-square with four
  // degrees of freedom; half of it is the mean of the two standards'
  // totals, which the single check's limit bounds for one standard.
  const double pairs = n * (n - 1) / 2.0;
  const double limit = kFarBeyond * std::sqrt(2 * std::log(2.0 * pairs));
  std::optional<ContradictedPair> worst;
  for (int a = 0; a < n; ++a) {
    const double keptA = 1 - dot(a, a);
    for (int b = a + 1; b < n; ++b) {
      const double keptB = 1 - dot(b, b), cross = dot(a, b);
      // The residuals of both are what is left of their offsets from the
      // plate of the others: r = (I - H) e over the pair's part of the hat
      // matrix H, so that e = (I - H)^-1 r, and what explains e is the
      // others' scatter times (I - H)^-1.
      const double det = keptA * keptB - cross * cross;
      if (!(det > 1e-9)) continue;  // the others cannot hold the plate at both
      auto offsets = [&](const std::vector<double>& r) {
        return std::pair{(keptB * r[a] + cross * r[b]) / det, (cross * r[a] + keptA * r[b]) / det};
      };
      const auto [ax, bx] = offsets(rx);
      const auto [ay, by] = offsets(ry);
      // r' (I - H)^-1 r = e' (I - H) e over both axes.
      const double squared = rx[a] * ax + rx[b] * bx + ry[a] * ay + ry[b] * by;
      const double others = std::max(residuals - squared, 0.0) / (2.0 * freedom);
      const double scatter = std::sqrt(std::max(others, explained * explained));
      const double deviation = std::sqrt(std::max(squared, 0.0) / 2) / scatter;
      if (deviation <= limit || (worst && deviation <= worst->deviation)) continue;
      worst = ContradictedPair{a, b, std::hypot(ax, ay), std::hypot(bx, by), deviation, limit};
    }
  }
  return worst;
}

std::string PairContradictionText(const InputTables& t, const ContradictedPair& c) {
  const std::vector<Standard>& stds = t.standards;
  return common::PrintableText(stds[c.first].id) + " and " +
         common::PrintableText(stds[c.second].id) + " lie" +
         common::FormatReal(kArcsec * c.offsetFirst, 8, 2) + " and" +
         common::FormatReal(kArcsec * c.offsetSecond, 8, 2) +
         " arcsec from the plate of the other " + std::to_string(stds.size() - 2) + " standards," +
         common::FormatReal(c.deviation, 6, 1) +
         " times what their scatter explains there (beyond" + common::FormatReal(c.limit, 5, 1) +
         ")";
}

}  // namespace velmora::reduction
