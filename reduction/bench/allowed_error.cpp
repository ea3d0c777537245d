/*
 * Gives, for each object of a synthetic field, a bound on its error and the error that the least
 * squares plate of the right standards itself makes. Both functions read the field's text with the
 * build of the order and drop the planted outliers. AllowedErrors uses only the solved design's
 * normal factor, to get the plate's leverage at each object's pixel. RightPlateErrors fits that
 * plate as the program would, after settling the tangent point and projecting the standards. It
 * then measures each object's distance from its true position. All messages go to a local stream
 * that nobody reads.
 */
#include "reduction/bench/allowed_error.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <sstream>

#include "reduction/gridfix.h"
#include "reduction/plate_design.h"
#include "reduction/plate_fit.h"
#include "reduction/tangent_point.h"

namespace velmora::reduction::synthetic {

namespace {

constexpr double kArcsecPerRadian = 180.0 * 3600 / std::numbers::pi;
constexpr double kWithinNoise = 3.0;
constexpr double kAtLeastArcsec = 1.0;

// The field's standards without its planted outliers, the first ones.
void KeepTheRightStandards(const FieldSpec& spec, std::vector<Standard>& stds) {
  // MakeField plants outliers at indexes below spec.outliers and numbers standards from 1, so
  // numbers 1 to outliers are exactly the planted ones.
  std::erase_if(stds, [&](const Standard& s) { return s.number <= spec.outliers; });
}

}  // namespace

std::vector<double> AllowedErrors(const FieldSpec& spec, const Field& field, int order) {
  std::ostringstream quiet;
  const BuildSettings build = SettingsForOrder(order);
  const InputTables read = ReadInput(field.text, build, quiet);
  std::vector<Standard> right = read.standards;
  KeepTheRightStandards(spec, right);
  const PlateDesign d = MakePlateDesign(right, build.terms);
  std::vector<int> all(d.n);
  std::iota(all.begin(), all.end(), 0);
  PlateUnknowns unknowns;
  NormalFactor factor;
  // When this solve fails, the leverage is set to 1e30, so every bound becomes so wide that no
  // object can miss it.
  const bool solved = SolveFor(d, all.data(), d.n, unknowns, &factor);
  // For example, 0.1 px at 3"/px is 0.3" per axis, turned into radians.
  const double noise = spec.noise * spec.plate.scale / kArcsecPerRadian;  // per axis
  std::vector<double> allowed;
  for (const ProgramObject& o : read.objects) {
    const UnknownsRow g = d.RowAt(o.x, o.y);
    const double leverage = solved ? Leverage(factor, d.p, g.data()) : 1e30;
    // The factor 2 adds both axes. With zero leverage and 0.3" of noise, the bound is 3 × 0.3 × √2
    // ≈ 1.27", which is above the 1" floor.
    allowed.push_back(std::max(kAtLeastArcsec / kArcsecPerRadian,
                               kWithinNoise * noise * std::sqrt(2 * (1 + leverage))));
  }
  return allowed;
}

std::vector<double> RightPlateErrors(const FieldSpec& spec, const Field& field, int order) {
  std::ostringstream quiet;
  RoutineStatus err{0, &quiet};
  const BuildSettings build = SettingsForOrder(order);
  InputTables t = ReadInput(field.text, build, quiet);
  KeepTheRightStandards(spec, t.standards);
  SettleTangentPoint(t, build, quiet);
  ProjectStandards(t.standards, t.ra0, t.dec0, err);
  PlateSolution plate;
  std::int32_t status = 0;
  FitStandards(t.standards, build.terms, plate, status, err);
  std::vector<double> errors;
  // Stops at the shorter of the objects read and the true positions.
  for (std::size_t k = 0; k < t.objects.size() && k < field.objects.size(); ++k) {
    const FittedPosition f = PositionOf(plate, t.ra0, t.dec0, t.objects[k].x, t.objects[k].y, err);
    errors.push_back(GreatCircleDistance(f.ra, f.dec, field.objects[k].ra, field.objects[k].dec));
  }
  return errors;
}

}  // namespace velmora::reduction::synthetic
