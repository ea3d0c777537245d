#include "reduction/tangent_point.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

#include "reduction/bench/synthetic_plate.h"
#include "reduction/gridfix.h"
#include "tests/reduction/solved_field.h"

using namespace velmora::reduction;
namespace syn = velmora::reduction::synthetic;

namespace {

constexpr double kMas = 180.0 * 3600e3 / std::numbers::pi;

// Where the optical axis lies and what the AXIS line says of it, on a
// 4096-pixel chip at 3"/px (3.4 degrees). The camera object sits at the
// chip's centre.
struct Axis {
  const char* name;
  double x, y;            // the axis's pixel
  double pointingArcmin;  // the AXIS line this far off it
};
constexpr Axis kOnChip{"axis on the chip", 2048, 2048, 0};
constexpr Axis kOffChip{"axis 3.4 degrees off the chip", -2000, 2048, 0};
constexpr Axis kHeaderOff{"axis on the chip, header 45' off", 2048, 2048, 45};

syn::FieldSpec Plate(const Axis& axis, int standards, int outliers, std::uint32_t seed) {
  syn::FieldSpec spec;
  spec.standards = standards;
  spec.noise = 0.1;
  spec.plate.scale = 3.0;
  spec.plate.axisX = axis.x;
  spec.plate.axisY = axis.y;
  spec.pointingErrorArcmin = axis.pointingArcmin;
  spec.outliers = outliers;
  spec.outlierArcsec = 2;
  spec.outlierMaxArcsec = 30;
  spec.objects = {{3700, 3500}, {400, 900}, {2048, 2048}};
  spec.objectNames = {"obj1", "obj2", "camera"};
  spec.seed = seed;
  return spec;
}

using test_support::Solved;

Solved Reduce(const syn::FieldSpec& spec, int order) {
  return test_support::Solve(spec, order, "");
}

// An object's error against the truth over what the noise explains there:
// its own measurement noise and the plate's uncertainty at its place, for
// the true noise.
double ErrorOverNoise(const Solved& r, const syn::FieldSpec& spec, std::size_t k) {
  std::ostringstream quiet;
  RoutineStatus err{0, &quiet};
  const ProgramObject& o = r.tables.objects.at(k);
  const FittedPosition f = PositionOf(r.plate, r.tables.ra0, r.tables.dec0, o.x, o.y, err);
  const double error = kMas * GreatCircleDistance(f.ra, f.dec, r.truth[k].ra, r.truth[k].dec);
  const double pixel = spec.noise * spec.plate.scale * 1000;
  const double perRadian = spec.noise * spec.plate.scale / 206264.8;
  const double fitXi = f.sxi / r.plate.xi.s * perRadian * kMas;
  const double fitEta = f.seta / r.plate.eta.s * perRadian * kMas;
  return error / std::sqrt(2 * pixel * pixel + fitXi * fitXi + fitEta * fitEta);
}

double AxisErrorArcsec(const Solved& r, const syn::FieldSpec& spec) {
  const syn::Sky axis = syn::TruePosition(spec.plate, spec.plate.axisX, spec.plate.axisY);
  return kMas / 1000 * GreatCircleDistance(r.tables.ra0, r.tables.dec0, axis.ra, axis.dec);
}

// Plates of few standards and plates of up to 30 % wrong standards (2 to
// 30"), the optical axis on the chip, far off it, and on it with the header
// pointing off, for each build: every object where the truth puts it, within
// what the noise explains (RMS over the plates within 2, none beyond 4).
// Gridfix1 cannot follow a wrong tangent point and must take the true axis
// on every plate; the quadratic and cubic plates follow either point alike.
// Before, Gridfix1 reduced chips 3.4 degrees off their axis with 8 or 9
// standards about the camera (18 times the noise), and 60 standards with
// many wrong ones could pick it too. The wrong standards stay told apart
// where the right ones outnumber the plate's unknowns by its terms; with
// fewer no reduction can tell them from the plate.
TEST(GridfixTangentPoint, ObjectsWithinTheNoiseOnFewStandardsAndManyOutliers) {
  struct Case {
    int order, standards, outliers;
  };
  const Case cases[] = {{1, 8, 0},   {1, 9, 0},  {1, 8, 2},   {1, 10, 3},  {1, 60, 12},
                        {1, 60, 18}, {2, 8, 0},  {2, 20, 4},  {2, 60, 12}, {2, 60, 18},
                        {3, 12, 0},  {3, 30, 6}, {3, 60, 12}, {3, 60, 18}};
  for (const Axis& axis : {kOnChip, kOffChip, kHeaderOff}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(axis.name) + ", Gridfix" + std::to_string(c.order) + ", " +
                   std::to_string(c.standards) + " standards, " + std::to_string(c.outliers) +
                   " wrong");
      double sum = 0, worst = 0;
      int count = 0;
      for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        const syn::FieldSpec spec = Plate(axis, c.standards, c.outliers, 1000 * c.order + seed);
        const Solved r = Reduce(spec, c.order);
        for (std::size_t k : {0u, 1u}) {
          const double ratio = ErrorOverNoise(r, spec, k);
          sum += ratio * ratio;
          worst = std::max(worst, ratio);
          ++count;
        }
        if (c.order == 1) {
          EXPECT_LT(AxisErrorArcsec(r, spec), 60.0) << seed;
        }
      }
      EXPECT_LT(std::sqrt(sum / count), 2.0);
      EXPECT_LT(worst, 4.0);
    }
  }
}

// The section of the log that says which point was taken and why.
std::string TangentSection(const std::string& log) {
  const std::size_t from = log.find("\r\nTangent point\r\n");
  const std::size_t to = log.find("\r\nObject             xi");
  if (from == std::string::npos || to == std::string::npos) return "";
  return log.substr(from + 2, to - from - 2);
}

std::string TakenLine(const std::string& log) {
  const std::string section = TangentSection(log);
  const std::size_t at = section.find("Taken: ");
  return at == std::string::npos ? "" : section.substr(at, section.find("\r\n", at) - at);
}

TEST(GridfixTangentPoint, TheLogSaysWhichPointWasTakenAndWhy) {
  // The axis stated far off the chip: its plate fits, the camera's cannot.
  const Solved off = Reduce(Plate(kOffChip, 60, 0, 3), 1);
  const std::string section = TangentSection(off.out);
  EXPECT_EQ(section.substr(0, 30), "Tangent point\r\n-------------\r\n");
  EXPECT_NE(section.find("\r\nAxis stated (AXIS line)        "), std::string::npos) << section;
  EXPECT_NE(section.find("    trimmed RMS"), std::string::npos) << section;
  EXPECT_NE(section.find("\r\nCamera object's position       "), std::string::npos) << section;
  EXPECT_NE(section.find(" arcmin away\r\n"), std::string::npos) << section;
  EXPECT_EQ(TakenLine(off.out),
            "Taken: the axis stated, about which the plate fits the best 42 of 60 standards "
            "better");
  // The header's pointing off: the camera's position.
  EXPECT_EQ(TakenLine(Reduce(Plate(kHeaderOff, 60, 0, 3), 1).out),
            "Taken: the camera object's position, about which the plate fits the best 42 of 60 "
            "standards better");
  // No camera object.
  syn::FieldSpec plain = Plate(kOnChip, 60, 0, 3);
  plain.objectNames = {"obj1", "obj2", "Camera"};
  const Solved none = Reduce(plain, 1);
  EXPECT_EQ(TakenLine(none.out), "Taken: the axis stated (no camera object to compare it with)");
  EXPECT_EQ(TangentSection(none.out).find("Camera object's position"), std::string::npos);
  // Three standards fit the linear plate exactly about any point; too few
  // to tell them apart: the stated axis.
  EXPECT_EQ(TakenLine(Reduce(Plate(kHeaderOff, 3, 0, 3), 1).out),
            "Taken: the axis stated (too few standards to tell the points apart)");
  // Four, too few to set any aside: the plain fit of all decides.
  EXPECT_EQ(TakenLine(Reduce(Plate(kOffChip, 4, 0, 3), 1).out),
            "Taken: the axis stated, about which the plate fits the 4 standards better");
  // The camera object where the axis is: the two fit alike.
  syn::FieldSpec same = Plate(kOnChip, 60, 0, 3);
  same.noise = 0;
  EXPECT_EQ(TakenLine(Reduce(same, 1).out),
            "Taken: the axis stated, about which the plate fits the best 42 of 60 standards as "
            "well");
}

}  // namespace
