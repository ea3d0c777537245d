#include "reduction/bench/allowed_error.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <sstream>

#include "reduction/gridfix.h"
#include "reduction/plate_design.h"

namespace velmora::reduction::synthetic {

namespace {

constexpr double kArcsecPerRadian = 180.0 * 3600 / std::numbers::pi;
constexpr double kWithinNoise = 3.0;
constexpr double kAtLeastArcsec = 1.0;

}  // namespace

std::vector<double> AllowedErrors(const FieldSpec& spec, const Field& field, int order) {
  std::ostringstream quiet;
  const BuildSettings build = SettingsForOrder(order);
  const InputTables read = ReadInput(field.text, build, quiet);
  std::vector<Standard> right;
  for (const Standard& s : read.standards) {
    if (s.number > spec.outliers) right.push_back(s);  // the first ones are the wrong ones
  }
  const PlateDesign d = MakePlateDesign(right, build.terms);
  std::vector<int> all(d.n);
  std::iota(all.begin(), all.end(), 0);
  PlateUnknowns unknowns;
  NormalFactor factor;
  const bool solved = SolveFor(d, all.data(), d.n, unknowns, &factor);
  const double noise = spec.noise * spec.plate.scale / kArcsecPerRadian;  // per axis
  std::vector<double> allowed;
  for (const ProgramObject& o : read.objects) {
    const UnknownsRow g = d.RowAt(o.x, o.y);
    const double leverage = solved ? Leverage(factor, d.p, g.data()) : 1e30;
    allowed.push_back(std::max(kAtLeastArcsec / kArcsecPerRadian,
                               kWithinNoise * noise * std::sqrt(2 * (1 + leverage))));
  }
  return allowed;
}

}  // namespace velmora::reduction::synthetic
