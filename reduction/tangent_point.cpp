#include "reduction/tangent_point.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "common/fixed_field.h"
#include "reduction/plate_fit.h"

namespace velmora::reduction {

namespace {

constexpr double kArcsec = 206264.8;
constexpr double kSameFit = 1e-3;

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
  // change: the stated axis stays.
  const bool asWell = std::fabs(aboutCamera.trimmedSum - aboutStated.trimmedSum) <=
                      kSameFit * aboutStated.trimmedSum;
  if (!asWell && aboutCamera.trimmedSum < aboutStated.trimmedSum) {
    taken("the camera object's position, about which the plate fits " + standards + " better");
    t.ra0 = settled->ra;
    t.dec0 = settled->dec;
    return aboutCamera;
  }
  taken("the axis stated, about which the plate fits " + standards +
        (asWell ? " as well" : " better"));
  return aboutStated;
}

}  // namespace velmora::reduction
