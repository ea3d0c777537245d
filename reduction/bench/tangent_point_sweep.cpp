// The tangent point on plates of few standards and of many outliers: for
// each plate order, number of standards and share of outliers, with the
// optical axis on the chip (stated right or with a wrong header pointing)
// and off the chip, the object errors against the truth and against what
// the noise explains, and how often the tangent point taken was the true
// axis. Plates the program refuses (too few standards to check them, or
// contradicted by the robust plate) are left out of the figures.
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

constexpr double kMas = 180.0 * 3600e3 / std::numbers::pi;

struct AxisCase {
  const char* name;
  double axisX, axisY;       // the optical axis's pixel
  double pointingOffArcmin;  // the AXIS line this far off the axis
};

struct Trial {
  bool solved = false;  // solved, and the plate handed on
  double errorMas = 0, expectedMas = 0;
  bool axisRight = false;  // the tangent point taken lies within 1' of the true axis
  bool setAside = false;   // the robust plate check set standards aside
};

// What the noise explains for an object: its own measurement noise and the
// plate's uncertainty at its position, for the true noise.
double ExpectedMas(const PlateSolution& plate, const FittedPosition& f, double noise,
                   double scale) {
  const double pix = noise * scale * 1000;
  const double sPixRad = noise * scale / (kMas / 1000);
  const double fitXi = f.sxi / std::max(plate.xi.s, 1e-300) * sPixRad * kMas;
  const double fitEta = f.seta / std::max(plate.eta.s, 1e-300) * sPixRad * kMas;
  return std::sqrt(2 * pix * pix + fitXi * fitXi + fitEta * fitEta);
}

Trial Run(const syn::FieldSpec& spec, int order, const syn::Sky& trueAxis) {
  const syn::Field field = syn::MakeField(spec);
  const BuildSettings build = SettingsForOrder(order);
  std::ostringstream out;
  std::istringstream answers("");
  AnswerReader reader(answers);
  Trial r;
  try {
    InputTables t = ReadInput(field.text, build, out);
    const PlateSolution plate = SolvePlate(t, build, reader, out);
    VouchForPlate(t, plate, build, out);
    RoutineStatus err{0, &out};
    for (std::size_t k = 0; k < field.objects.size(); ++k) {
      if (t.objects[k].id.compare(0, 6, "camera") == 0) continue;
      const ProgramObject& o = t.objects[k];
      const FittedPosition f = PositionOf(plate, t.ra0, t.dec0, o.x, o.y, err);
      const double e =
          kMas * GreatCircleDistance(f.ra, f.dec, field.objects[k].ra, field.objects[k].dec);
      const double x = ExpectedMas(plate, f, spec.noise, spec.plate.scale);
      if (e / x > r.errorMas / std::max(r.expectedMas, 1e-300)) {
        r.errorMas = e;
        r.expectedMas = x;
      }
    }
    r.axisRight =
        kMas / 1000 / 60 * GreatCircleDistance(t.ra0, t.dec0, trueAxis.ra, trueAxis.dec) < 1;
    r.setAside = out.str().find("Robust plate check") != std::string::npos;
    r.solved = true;
  } catch (const GridfixError&) {
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int trials = argc > 1 ? std::atoi(argv[1]) : 40;
  const double outlierMin = argc > 2 ? std::atof(argv[2]) : 1;
  const double outlierMax = argc > 3 ? std::atof(argv[3]) : 6;
  const double scale = argc > 4 ? std::atof(argv[4]) : 3;
  const AxisCase axes[] = {
      {"axis on the chip", 2048, 2048, 0},
      {"axis on the chip, header 45' off", 2048, 2048, 45},
      {"axis 3.4 deg off the chip", -2000, 2048, 0},
      {"axis 1.5 deg off at a corner", -1500, 5600, 0},
  };
  const int counts[] = {8, 9, 10, 12, 15, 20, 30, 60, 200};
  const double shares[] = {0, 0.1, 0.2, 0.3};
  std::printf(
      "Object error / what the noise explains (RMS over the plates handed on of %d, worst),\n"
      "plates with the tangent point on the true axis / plates handed on (not refused), plates\n"
      "the robust check changed; 4096-pixel chip at %.1f\"/px, noise 0.1 px, outliers "
      "%.1f-%.1f\" in any direction\n\n",
      trials, scale, outlierMin, outlierMax);
  for (const AxisCase& axis : axes) {
    std::printf("%s\n", axis.name);
    std::printf("%-9s%-9s", "order", "stars");
    for (double share : shares) std::printf("   outliers %2.0f %%      ", share * 100);
    std::printf("\n");
    for (int order = 1; order <= 3; ++order) {
      const int fewest = SettingsForOrder(order).terms + 1;
      for (int n : counts) {
        if (n <= fewest) continue;
        std::printf("%-9d%-9d", order, n);
        for (double share : shares) {
          double sum = 0, worst = 0;
          int right = 0, solved = 0, setAside = 0;
          for (int k = 0; k < trials; ++k) {
            syn::FieldSpec spec;
            spec.standards = n;
            spec.noise = 0.1;
            spec.plate.scale = scale;
            spec.plate.axisX = axis.axisX;
            spec.plate.axisY = axis.axisY;
            spec.pointingErrorArcmin = axis.pointingOffArcmin;
            spec.outliers = static_cast<int>(std::lround(share * n));
            spec.outlierArcsec = outlierMin;
            spec.outlierMaxArcsec = outlierMax;
            spec.objects = {{3700, 3500}, {400, 900}, {2048, 2048}};
            spec.objectNames = {"obj1", "obj2", "camera"};
            spec.seed = 7919 * order + 104729 * n + k + 1;
            const syn::Sky trueAxis = syn::TruePosition(spec.plate, axis.axisX, axis.axisY);
            const Trial t = Run(spec, order, trueAxis);
            if (!t.solved) continue;
            ++solved;
            const double ratio = t.errorMas / t.expectedMas;
            sum += ratio * ratio;
            worst = std::max(worst, ratio);
            right += t.axisRight;
            setAside += t.setAside;
          }
          std::printf("  %5.2f %5.1f %2d/%-2d %2d", std::sqrt(sum / std::max(solved, 1)), worst,
                      right, solved, setAside);
        }
        std::printf("\n");
      }
    }
    std::printf("\n");
  }
  return 0;
}
