// The standards projected about a tangent point and the plate fitted to
// them by least squares: the step that the rejection passes repeat and that
// the choice of the tangent point tries about each candidate.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "reduction/gridfix.h"

namespace velmora::reduction {

// Standard coordinates of every standard about the tangent point.
void ProjectStandards(std::vector<Standard>& stds, double ra0, double dec0, RoutineStatus& err);

// The least-squares fit of xi and eta over the standards, in terms scaled
// to the standards' spread; the status of each axis's fit in statusXi and
// err.status.
void FitStandards(const std::vector<Standard>& stds, int m, PlateSolution& plate,
                  std::int32_t& statusXi, RoutineStatus& err);

// Whether the fits of both axes stand: no error of the fitting routine but
// a merely poor inverse, and a correlation matrix that is not singular in
// all but rounding.
bool FitStands(const PlateSolution& plate, std::int32_t statusXi, std::int32_t statusEta);

// A plate solved about a tangent point: the standards projected about it
// and fitted with the build's terms; nothing when no sound fit comes out.
std::optional<PlateSolution> FitAbout(std::vector<Standard>& stds, double ra0, double dec0,
                                      const BuildSettings& build, RoutineStatus& err);

}  // namespace velmora::reduction
