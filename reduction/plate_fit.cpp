#include "reduction/plate_fit.h"

#include <algorithm>

namespace velmora::reduction {

namespace {

// A correlation matrix that InvertMatrix could invert may still be singular in all
// but rounding: standards along one line, or too few to tell the terms
// apart. Its inverse then has negative or enormous diagonal elements (the
// variance inflation of each term), while in the fitting units any usable
// star field stays far below. A merely poor inverse is kept, as reported.
bool SingularToWorkingPrecision(const RegressionFit& fit) {
  for (int j = 0; j < fit.m; ++j) {
    const double d = fit.cinv[j + static_cast<std::size_t>(j) * fit.ndim];
    if (!(d > 0 && d < 1e12)) return true;
  }
  return false;
}

// The statuses of FitRegression after which its fit stands: none, or the poor inverse
// of InvertMatrix (status 2), which it only reports.
bool StatusStands(std::int32_t status) { return status == 0 || status == 2; }

}  // namespace

void ProjectStandards(std::vector<Standard>& stds, double ra0, double dec0, RoutineStatus& err) {
  for (Standard& s : stds) SkyToStandardCoordinates(s.ra, s.dec, ra0, dec0, s.xi, s.eta, err);
}

void FitStandards(const std::vector<Standard>& stds, int m, PlateSolution& plate,
                  std::int32_t& statusXi, RoutineStatus& err) {
  const int n = static_cast<int>(stds.size());
  std::vector<double> rows(static_cast<std::size_t>(kMaxTerms) * std::max(n, 1));
  std::vector<double> xi(n), eta(n), sig(n, 1.0), xs(n), ys(n);
  for (int i = 0; i < n; ++i) {
    xs[i] = stds[i].x;
    ys[i] = stds[i].y;
  }
  plate.scaling = TermScaling(xs, ys);
  for (int i = 0; i < n; ++i) {
    auto terms = plate.scaling.Terms(stds[i].x, stds[i].y);
    std::copy(terms.begin(), terms.end(),
              rows.begin() + static_cast<std::ptrdiff_t>(i) * kMaxTerms);
    xi[i] = stds[i].xi;
    eta[i] = stds[i].eta;
  }
  FitRegression(rows.data(), xi.data(), sig.data(), n, m, kMaxTerms, plate.xi, err);
  statusXi = err.status;
  FitRegression(rows.data(), eta.data(), sig.data(), n, m, kMaxTerms, plate.eta, err);
}

bool FitStands(const PlateSolution& plate, std::int32_t statusXi, std::int32_t statusEta) {
  return StatusStands(statusXi) && StatusStands(statusEta) && !SingularToWorkingPrecision(plate.xi);
}

std::optional<PlateSolution> FitAbout(std::vector<Standard>& stds, double ra0, double dec0,
                                      const BuildSettings& build, RoutineStatus& err) {
  if (static_cast<int>(stds.size()) <= build.terms) return std::nullopt;
  ProjectStandards(stds, ra0, dec0, err);
  PlateSolution plate;
  std::int32_t statusXi = 0;
  FitStandards(stds, build.terms, plate, statusXi, err);
  if (!FitStands(plate, statusXi, err.status)) return std::nullopt;
  return plate;
}

}  // namespace velmora::reduction
