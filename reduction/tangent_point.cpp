#include "reduction/tangent_point.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "common/fixed_field.h"
#include "reduction/measurement_scatter.h"
#include "reduction/plate_design.h"
#include "reduction/plate_fit.h"

namespace velmora::reduction {

namespace {

constexpr double kArcsec = 206264.8;
constexpr double kSameFit = 1e-3;
// How many of its standard deviations the noise must fall short of the
// difference of two plates' sums of squared offsets for one to be better.
constexpr double kClearly = 3.0;

struct SkyPoint {
  double ra = 0, dec = 0;
};

// The optical axis as the plate itself solves it: the sky position of the
// camera object (the pixel the list names as the camera's centre), fitting
// again about it until it stands still. Nothing when the plate cannot be
// solved.
std::optional<SkyPoint> CameraAxis(std::vector<Standard> stds, SkyPoint start,
                                   const ProgramObject& camera, const BuildSettings& build,
                                   RoutineStatus& err) {
  SkyPoint axis = start;
  for (int round = 0; round < 5; ++round) {
    const std::optional<PlateSolution> plate = FitAbout(stds, axis.ra, axis.dec, build, err);
    if (!plate) return std::nullopt;
    const FittedPosition f = PositionOf(*plate, axis.ra, axis.dec, camera.x, camera.y, err);
    if (!std::isfinite(f.ra) || !std::isfinite(f.dec)) return std::nullopt;
    double ra = std::fmod(f.ra, 2 * std::numbers::pi);
    if (ra < 0) ra += 2 * std::numbers::pi;
    const double moved =
        std::hypot(std::cos(f.dec) * RightAscensionDifference(ra, axis.ra), f.dec - axis.dec);
    axis = {ra, f.dec};
    if (moved < 1e-9) break;  // well below a thousandth of an arcsecond
  }
  return axis;
}

// The robust plate of all standards about a point.
RobustPlate PlateAbout(std::vector<Standard>& stds, SkyPoint point, const BuildSettings& build,
                       RoutineStatus& err) {
  ProjectStandards(stds, point.ra, point.dec, err);
  return FitRobustPlate(stds, build.terms);
}

// The RMS offset per axis (arcsec) that decides between the points.
double TrimmedRms(const RobustPlate& plate) {
  return kArcsec * std::sqrt(plate.trimmedSum / (2.0 * std::max(plate.coverage, 1)));
}

// One line of the table: what the point is, where, and how well the
// standards fit about it.
void PrintPoint(const char* label, SkyPoint point, const RobustPlate& plate, std::ostream& out) {
  const PositionTexts texts =
      PositionTextsOf(SphericalToRectangular(1.0, point.ra, point.dec), 3, 2);
  out << common::FitTo(label, 31) << texts.ra << "  " << texts.dec;
  if (plate.solved) {
    out << "    trimmed RMS" << common::FormatReal(TrimmedRms(plate), 9, 3) << " arcsec";
  }
}

// Whether the stated axis lies farther from the camera object (the chip's
// centre) than any standard, off the chip, where a header's pointing never
// puts it: there the input states a chip off its optical axis, and only standards that tell the two
// points apart move the plate to the camera object.
bool StatedAxisOffTheStandards(const std::vector<Standard>& stds, const RobustPlate& aboutStated,
                               SkyPoint stated, const ProgramObject& camera,
                               const BuildSettings& build, RoutineStatus& err) {
  std::vector<Standard> taken;
  for (std::size_t k = 0; k < stds.size(); ++k) {
    if (aboutStated.takenBack[k]) taken.push_back(stds[k]);
  }
  const int n = static_cast<int>(taken.size());
  if (n <= build.terms + 1) return false;
  ProjectStandards(taken, stated.ra, stated.dec, err);
  const PlateDesign d = MakePlateDesign(taken, build.terms);
  std::vector<int> all(n);
  for (int k = 0; k < n; ++k) all[k] = k;
  PlateUnknowns plate;
  if (!SolveFor(d, all.data(), n, plate)) return false;
  // The pixel the plate puts the axis at (standard coordinates 0, 0), by
  // Newton's steps from the camera object.
  double x = camera.x, y = camera.y;
  const double step = 1e-3;
  for (int round = 0; round < 20; ++round) {
    auto at = [&](double u, double v) {
      const UnknownsRow g = d.RowAt(u, v);
      return std::pair{PlateValue(plate.xi, d.p, g.data()), PlateValue(plate.eta, d.p, g.data())};
    };
    const auto [xi, eta] = at(x, y);
    const auto [xiX, etaX] = at(x + step, y);
    const auto [xiY, etaY] = at(x, y + step);
    const double a = (xiX - xi) / step, b = (xiY - xi) / step, c = (etaX - eta) / step,
                 e = (etaY - eta) / step, det = a * e - b * c;
    if (!(std::fabs(det) > 0)) return false;
    const double dx = (-xi * e + eta * b) / det, dy = (xi * c - eta * a) / det;
    x += dx;
    y += dy;
    if (std::hypot(dx, dy) < 1e-9) break;
  }
  double farthest = 0;
  for (int k = 0; k < n; ++k) {
    farthest = std::max(farthest, std::hypot(d.x[k] - camera.x, d.y[k] - camera.y));
  }
  return std::hypot(x - camera.x, y - camera.y) > farthest;
}

// Whether the plate about the camera object fits the standards clearly
// better than the plate about the stated axis. Both are least squares
// plates of the same standards, those both robust plates take back, which
// differ only where the two projections differ by more than the terms
// absorb (d, per standard). With the stated axis right, the camera's sum
// exceeds it by |d|^2 less twice the noise along d, which scatters by 2 s
// |d| for a scatter s per axis: the camera's is taken only where its sum
// lies below by more than three of those, so that a few standards, which
// either point fits by chance, never move the plate off the axis stated.
bool CameraClearlyBetter(const std::vector<Standard>& stds, const RobustPlate& aboutStated,
                         const RobustPlate& aboutCamera, SkyPoint stated, SkyPoint camera,
                         const BuildSettings& build, RoutineStatus& err) {
  std::vector<Standard> common;
  for (std::size_t k = 0; k < stds.size(); ++k) {
    if (aboutStated.takenBack[k] && aboutCamera.takenBack[k]) common.push_back(stds[k]);
  }
  const int n = static_cast<int>(common.size()), p = build.terms + 1;
  if (n <= p) return false;
  std::vector<int> all(n);
  for (int k = 0; k < n; ++k) all[k] = k;
  std::vector<double> residuals[2];
  double sums[2] = {0, 0};
  const SkyPoint points[2] = {stated, camera};
  std::optional<PlateDesign> design;
  PlateUnknowns unknowns;
  for (int i = 0; i < 2; ++i) {
    ProjectStandards(common, points[i].ra, points[i].dec, err);
    const PlateDesign d = MakePlateDesign(common, build.terms);
    PlateUnknowns plate;
    if (!SolveFor(d, all.data(), n, plate)) return false;
    design = d;
    unknowns = plate;
    for (int k = 0; k < n; ++k) {
      const double* row = d.Row(k);
      residuals[i].push_back(d.xi[k] - PlateValue(plate.xi, p, row));
      residuals[i].push_back(d.eta[k] - PlateValue(plate.eta, p, row));
      sums[i] += SquaredOffset(d, plate, k);
    }
  }
  double apart = 0;
  for (std::size_t j = 0; j < residuals[0].size(); ++j) {
    const double d = residuals[0][j] - residuals[1][j];
    apart += d * d;
  }
  const PixelScale scale = PixelScaleOf(*design, unknowns);
  const double scatter = std::sqrt(std::max(std::min(sums[0], sums[1]) / (2.0 * (n - p)),
                                            std::pow(ExplainedScatter(common, scale), 2)));
  return sums[0] - sums[1] > kClearly * 2 * scatter * std::sqrt(apart);
}

}  // namespace

RobustPlate SettleTangentPoint(InputTables& t, const BuildSettings& build, std::ostream& out) {
  std::ostringstream quiet;  // the passes report what goes wrong
  RoutineStatus err{0, &quiet};
  std::vector<Standard>& stds = t.standards;
  const SkyPoint stated{t.ra0, t.dec0};
  RobustPlate aboutStated = PlateAbout(stds, stated, build, err);

  out << kEol << "Tangent point" << kEol << "-------------" << kEol;
  PrintPoint("Axis stated (AXIS line)", stated, aboutStated, out);
  out << kEol;
  auto taken = [&out](const std::string& why) { out << "Taken: " << why << kEol; };

  const auto camera = std::find_if(t.objects.begin(), t.objects.end(), [](const ProgramObject& o) {
    return o.id.compare(0, 6, "camera") == 0;
  });
  if (camera == t.objects.end()) {
    taken("the axis stated (no camera object to compare it with)");
    return aboutStated;
  }
  // The camera's position from the standards the robust plate keeps, so
  // that wrong ones do not move it.
  std::vector<Standard> basis;
  for (std::size_t k = 0; k < stds.size(); ++k) {
    if (!aboutStated.solved || aboutStated.takenBack[k]) basis.push_back(stds[k]);
  }
  const std::optional<SkyPoint> settled = CameraAxis(basis, stated, *camera, build, err);
  if (!settled || !aboutStated.solved) {
    taken("the axis stated (the plate cannot be solved to place the camera object)");
    return aboutStated;
  }
  RobustPlate aboutCamera = PlateAbout(stds, *settled, build, err);
  PrintPoint("Camera object's position", *settled, aboutCamera, out);
  const double apart =
      kArcsec / 60 * GreatCircleDistance(stated.ra, stated.dec, settled->ra, settled->dec);
  out << common::FormatReal(apart, 9, 2) << " arcmin away" << kEol;

  const int n = static_cast<int>(stds.size());
  const std::string standards = aboutStated.trimmed
                                    ? "the best " + std::to_string(aboutStated.coverage) + " of " +
                                          std::to_string(n) + " standards"
                                    : "the " + std::to_string(n) + " standards";
  if (!aboutCamera.solved) {
    taken("the axis stated (the plate cannot be solved about the camera object)");
    return aboutStated;
  }
  if (n <= build.terms + 1) {  // fitted exactly about any point
    taken("the axis stated (too few standards to tell the points apart)");
    return aboutStated;
  }
  // Sums within a thousandth of each other make no difference worth a
  // change: the stated axis stays. So it does where the camera's plate is
  // better by no more than chance makes it: a plate about a point far from
  // the axis that fits a few standards as well cannot follow the
  // projection beyond them.
  const bool asWell = std::fabs(aboutCamera.trimmedSum - aboutStated.trimmedSum) <=
                      kSameFit * aboutStated.trimmedSum;
  if (!asWell && aboutCamera.trimmedSum < aboutStated.trimmedSum &&
      (!StatedAxisOffTheStandards(stds, aboutStated, stated, *camera, build, err) ||
       CameraClearlyBetter(stds, aboutStated, aboutCamera, stated, *settled, build, err))) {
    taken("the camera object's position, about which the plate fits " + standards + " better");
    t.ra0 = settled->ra;
    t.dec0 = settled->dec;
    return aboutCamera;
  }
  const bool statedBetter = !asWell && aboutStated.trimmedSum < aboutCamera.trimmedSum;
  taken("the axis stated, about which the plate fits " + standards +
        (statedBetter ? " better" : " as well"));
  return aboutStated;
}

}  // namespace velmora::reduction
