// Accuracy of the plate reduction on synthetic fields with a known plate:
// the object position error against the truth for each plate order, for
// noise-free and noisy measurements, planted outliers, a field across 0h,
// one near the pole, chips off their optical axis or with a wrong pointing,
// and small frames with few standards. The noisy cases compare the RMS error
// over many fields with what the noise alone explains. Plates the program
// refuses (too few standards to check them, or contradicted by the robust
// plate) are counted apart and left out of the errors.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>

#include "reduction/bench/synthetic_plate.h"
#include "reduction/gridfix.h"
#include "reduction/plate_vouch.h"

using namespace velmora::reduction;
namespace syn = velmora::reduction::synthetic;

namespace {

constexpr double kMas = 180.0 * 3600e3 / std::numbers::pi;

struct Outcome {
  bool refused = false;    // the program hands no position on
  double errorMas = 0;     // object position error
  double expectedMas = 0;  // what the noise explains (per object, both axes)
};

// Solves one field with the build of `order` and measures its first object.
Outcome Solve(const syn::FieldSpec& spec, int order) {
  const syn::Field field = syn::MakeField(spec);
  const BuildSettings build = SettingsForOrder(order);
  std::ostringstream out;
  std::istringstream answers("");
  AnswerReader reader(answers);
  InputTables t = ReadInput(field.text, build, out);
  const PlateSolution plate = SolvePlate(t, build, reader, out);
  Outcome r;
  try {
    VouchForPlate(t, plate, build, out);
  } catch (const GridfixError&) {
    r.refused = true;
    return r;
  }
  RoutineStatus err{0, &out};
  const ProgramObject& o = t.objects.front();
  const FittedPosition f = PositionOf(plate, t.ra0, t.dec0, o.x, o.y, err);
  const syn::Sky truth = field.objects.front();
  r.errorMas = kMas * GreatCircleDistance(f.ra, f.dec, truth.ra, truth.dec);
  if (spec.noise > 0) {
    // The object's own measurement noise plus the plate's, for the true noise
    // (the fit's uncertainty scaled from its own scatter to the true one).
    const double pix = spec.noise * spec.plate.scale * 1000;  // mas
    const double sPixRad = spec.noise * spec.plate.scale / (kMas / 1000);
    const double fitXi = f.sxi / std::max(plate.xi.s, 1e-300) * sPixRad * kMas;
    const double fitEta = f.seta / std::max(plate.eta.s, 1e-300) * sPixRad * kMas;
    r.expectedMas = std::sqrt(2 * pix * pix + fitXi * fitXi + fitEta * fitEta);
  }
  return r;
}

void Row(const char* name, syn::FieldSpec spec, int trials) {
  std::printf("%-37s", name);
  for (int order = 1; order <= 3; ++order) {
    double sumErr = 0, sumExp = 0, worst = 0;
    int refused = 0;
    for (int k = 0; k < trials; ++k) {
      spec.seed = 1000 * order + k + 1;
      const Outcome o = Solve(spec, order);
      if (o.refused) {
        ++refused;
        continue;
      }
      sumErr += o.errorMas * o.errorMas;
      sumExp += o.expectedMas * o.expectedMas;
      worst = std::max(worst, o.errorMas);
    }
    const int handedOn = trials - refused;
    if (handedOn == 0) {
      std::printf("  order %d: all %d refused", order, trials);
      continue;
    }
    const double rms = std::sqrt(sumErr / handedOn);
    if (spec.noise > 0) {
      std::printf("  order %d: %7.2f mas (x%.2f)", order, rms, rms / std::sqrt(sumExp / handedOn));
    } else {
      std::printf("  order %d: %7.3f mas (max %.3f)", order, rms, worst);
    }
    if (refused > 0) std::printf(" %d refused", refused);
  }
  std::printf("\n");
}

struct Scenario {
  const char* name;
  double quadratic, cubic;  // distortion, arcsec at the field edge
  int outliers;
  double ra0, dec0;  // radians
};

}  // namespace

int main() {
  const double pole = 89.6 * std::numbers::pi / 180;
  const Scenario scenarios[] = {
      {"linear plate", 0, 0, 0, 1.0, 0.3},
      {"quadratic plate", 3, 0, 0, 1.0, 0.3},
      {"cubic plate", 3, 3, 0, 1.0, 0.3},
      {"cubic plate, 10 outliers of 5\"", 3, 3, 10, 1.0, 0.3},
      {"cubic plate across 0h, outliers", 3, 3, 10, 0.0005, 0.3},
      {"cubic plate near the pole, outliers", 3, 3, 10, 2.0, pole},
  };
  // Noise-free: the catalogue texts (0.001 s, 0.01") are the only error,
  // averaged down by many standards. Noisy: 0.1 pixel on every position.
  const struct {
    const char* title;
    double noise;
    int standards, trials;
  } runs[] = {
      {"Noise-free (RMS and largest error)", 0, 1000, 20},
      {"Noise 0.1 pixel (RMS error, and its ratio to what the noise explains)", 0.1, 400, 200}};
  for (const auto& run : runs) {
    std::printf("%s\n", run.title);
    for (const Scenario& sc : scenarios) {
      syn::FieldSpec spec;
      spec.standards = run.standards;
      spec.noise = run.noise;
      spec.outliers = sc.outliers;
      spec.plate.quadratic = sc.quadratic;
      spec.plate.cubic = sc.cubic;
      spec.plate.ra0 = sc.ra0;
      spec.plate.dec0 = sc.dec0;
      Row(sc.name, spec, run.trials);
    }
    std::printf("\n");
  }
  // The tangent point: a chip whose optical axis lies off the chip, where
  // the AXIS line states it, and a chip centred on its axis whose header
  // pointing (the AXIS line) is off. The camera object marks the chip's
  // centre in both.
  std::printf("Optical axis, noise 0.1 pixel, 3.4-degree chip (RMS error, ratio to the noise)\n");
  const struct {
    const char* name;
    double axisX, axisY, pointingOff;
  } axes[] = {{"axis at the chip's centre", 2048, 2048, 0},
              {"axis off the chip, 3.4 deg away", -2000, 2048, 0},
              {"header pointing 45' off", 2048, 2048, 45}};
  for (const auto& axis : axes) {
    syn::FieldSpec spec;
    spec.standards = 400;
    spec.noise = 0.1;
    spec.plate.scale = 3.0;
    spec.plate.axisX = axis.axisX;
    spec.plate.axisY = axis.axisY;
    spec.pointingErrorArcmin = axis.pointingOff;
    spec.objects = {{3900, 3850}, {2048, 2048}};
    spec.objectNames = {"obj1", "camera"};
    Row(axis.name, spec, 50);
  }
  std::printf("\n");
  // Frames far smaller than the 4096 pixels of the normalisation, and a
  // strip, each with few standards: the terms of the plate are nearly alike
  // over the pixels they cover.
  std::printf("Small frames, 15 standards, noise-free (RMS and largest error)\n");
  const struct {
    const char* name;
    double width, height;
  } frames[] = {{"cubic plate, 512 x 512 frame", 512, 512},
                {"cubic plate, 256 x 256 frame", 256, 256},
                {"cubic plate, 2048 x 48 strip", 2048, 48}};
  for (const auto& frame : frames) {
    syn::FieldSpec spec;
    spec.standards = 15;
    spec.width = frame.width;
    spec.height = frame.height;
    spec.objects = {{frame.width * 0.4, frame.height * 0.6}};
    spec.plate.quadratic = 3;
    spec.plate.cubic = 3;
    Row(frame.name, spec, 20);
  }
  return 0;
}
