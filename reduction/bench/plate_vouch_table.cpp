// Which plates Gridfix vouches for: for each build, number of standards
// (from as many as the unknowns of an axis up to many) and number of wrong
// ones (0, 1, 2, about 20 % and 30 %), how many plates it refuses, how many
// it hands on right and how many wrong, and beside it what it handed on
// before it checked its plates (the same plates, nothing refused but those
// it could not solve). An object is right when its error is within 3 times
// what the noise explains there: its own measurement noise and the plate's
// uncertainty at its place, for the true noise, whatever the plate's own
// scatter says.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "reduction/bench/synthetic_plate.h"
#include "reduction/gridfix.h"
#include "reduction/plate_vouch.h"

using namespace velmora::reduction;
namespace syn = velmora::reduction::synthetic;

namespace {

constexpr double kArcsecPerRadian = 180.0 * 3600 / std::numbers::pi;
constexpr double kRightWithin = 3.0;  // times what the noise explains

enum class Outcome { Refused, Right, Wrong };

struct Plate {
  Outcome before = Outcome::Refused;  // without the check
  Outcome now = Outcome::Refused;
};

// The plate's uncertainty per axis at a position over the scatter of its
// standards: the square root of the position's leverage on the fit.
double LeverageRoot(const RegressionFit& fit, std::size_t standards, const double* row) {
  RegressionFit unit = fit;
  unit.s = 1;
  unit.sybar = 1 / std::sqrt(static_cast<double>(standards));
  double value = 0, root = 0;
  std::ostringstream quiet;
  RoutineStatus err{0, &quiet};
  EvaluateRegression(unit, row, value, root, err);
  return root;
}

Outcome Judge(const InputTables& t, const PlateSolution& plate, const syn::Field& field,
              const syn::FieldSpec& spec) {
  std::ostringstream quiet;
  RoutineStatus err{0, &quiet};
  const double noise = spec.noise * spec.plate.scale / kArcsecPerRadian;  // per axis, radians
  for (std::size_t k = 0; k < t.objects.size(); ++k) {
    const ProgramObject& o = t.objects[k];
    if (o.id.compare(0, 6, "camera") == 0) continue;
    const FittedPosition f = PositionOf(plate, t.ra0, t.dec0, o.x, o.y, err);
    const double error =
        GreatCircleDistance(f.ra, f.dec, field.objects[k].ra, field.objects[k].dec);
    const auto terms = plate.scaling.Terms(o.x, o.y);
    const double xi = LeverageRoot(plate.xi, t.standards.size(), terms.data());
    const double eta = LeverageRoot(plate.eta, t.standards.size(), terms.data());
    const double explained = noise * std::sqrt(2 + xi * xi + eta * eta);
    if (!(error <= kRightWithin * explained)) return Outcome::Wrong;
  }
  return Outcome::Right;
}

Plate Reduce(const syn::FieldSpec& spec, int order) {
  const syn::Field field = syn::MakeField(spec);
  const BuildSettings build = SettingsForOrder(order);
  std::ostringstream out;
  std::istringstream answers("");
  AnswerReader reader(answers);
  Plate r;
  InputTables t = ReadInput(field.text, build, out);
  PlateSolution plate;
  try {
    plate = SolvePlate(t, build, reader, out);
  } catch (const GridfixError&) {
    return r;
  }
  r.before = Judge(t, plate, field, spec);
  try {
    VouchForPlate(t, plate, build, out);
    r.now = r.before;
  } catch (const GridfixError&) {
    r.now = Outcome::Refused;
  }
  return r;
}

struct Tally {
  int count[2][3] = {};  // before, now x refused, right, wrong
  void Add(const Plate& p) {
    ++count[0][static_cast<int>(p.before)];
    ++count[1][static_cast<int>(p.now)];
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int plates = argc > 1 ? std::atoi(argv[1]) : 40;
  const double outlierMin = argc > 2 ? std::atof(argv[2]) : 2;
  const double outlierMax = argc > 3 ? std::atof(argv[3]) : 30;
  const double scale = argc > 4 ? std::atof(argv[4]) : 1.5;
  const double noise = argc > 5 ? std::atof(argv[5]) : 0.1;
  std::printf(
      "Plates refused / right / wrong now (before: right / wrong, refused only when unsolved),\n"
      "%d plates a cell; 4096-pixel chip at %.1f\"/px, noise %.2f px, wrong standards off by\n"
      "%.1f-%.1f\" in any direction; right: every object within %.0f times what the noise\n"
      "explains\n\n",
      plates, scale, noise, outlierMin, outlierMax, kRightWithin);
  const struct {
    int order;
    std::vector<int> standards;
  } builds[] = {{1, {3, 4, 5, 6, 8, 12, 20, 40}},
                {2, {6, 10, 11, 13, 15, 20, 30, 60}},
                {3, {10, 18, 19, 20, 25, 30, 40, 80}}};
  for (const auto& b : builds) {
    std::printf("Gridfix%d\n%-6s", b.order, "stars");
    const char* wrongHeads[] = {"0 wrong", "1 wrong", "2 wrong", "~20 % wrong", "~30 % wrong"};
    for (const char* head : wrongHeads) std::printf("  %-22s", head);
    std::printf("\n");
    for (int n : b.standards) {
      std::printf("%-6d", n);
      const int wrongCounts[] = {0, 1, 2, static_cast<int>(std::lround(0.2 * n)),
                                 static_cast<int>(std::lround(0.3 * n))};
      for (int wrong : wrongCounts) {
        Tally tally;
        for (int k = 0; k < plates; ++k) {
          syn::FieldSpec spec;
          spec.standards = n;
          spec.noise = noise;
          spec.plate.scale = scale;
          spec.outliers = wrong;
          spec.outlierArcsec = outlierMin;
          spec.outlierMaxArcsec = outlierMax;
          spec.objects = {{3700, 3500}, {400, 900}, {2048, 2048}};
          spec.objectNames = {"obj1", "obj2", "camera"};
          spec.seed = 7919 * b.order + 104729 * n + 613 * wrong + k + 1;
          tally.Add(Reduce(spec, b.order));
        }
        char cell[64];
        std::snprintf(cell, sizeof cell, "%2d/%2d/%2d (%2d/%2d)", tally.count[1][0],
                      tally.count[1][1], tally.count[1][2], tally.count[0][1], tally.count[0][2]);
        std::printf("  %-22s", cell);
      }
      std::printf("\n");
    }
    std::printf("\n");
  }
  return 0;
}
