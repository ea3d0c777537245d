#include "reduction/agreeing_standards.h"

#include <algorithm>
#include <cmath>

namespace velmora::reduction {

namespace {

// How far member j of the group lies from the plate of the kept rows and
// the rest of the group, in units of what explains it there; infinite
// where that plate cannot be solved.
double OffsetOverExplained(const PlateDesign& d, const std::vector<int>& kept,
                           const std::vector<int>& group, int j, double scatter, double within) {
  std::vector<int> list = kept;
  for (int k : group) {
    if (k != j) list.push_back(k);
  }
  PlateUnknowns plate;
  NormalFactor factor;
  if (!SolveFor(d, list.data(), static_cast<int>(list.size()), plate, &factor)) return HUGE_VAL;
  const double leverage = Leverage(factor, d.p, d.Row(j));
  const double explained = within * scatter * std::sqrt(1 + leverage);
  return std::sqrt(SquaredOffset(d, plate, j)) / explained;
}

}  // namespace

std::vector<int> StandardsThatAgree(const PlateDesign& d, const std::vector<int>& kept,
                                    std::vector<int> candidates, double scatter, double within) {
  // The member farthest off goes first, until every one left is explained.
  while (candidates.size() >= 2) {
    double worst = 0;
    std::size_t worstAt = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const double r = OffsetOverExplained(d, kept, candidates, candidates[i], scatter, within);
      if (!(r <= worst)) {
        worst = r;
        worstAt = i;
      }
    }
    if (worst <= 1) return candidates;
    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(worstAt));
  }
  return {};
}

}  // namespace velmora::reduction
