// Accuracy of the plate reduction on synthetic fields with a known plate:
// the object position error against the truth for each plate order, for
// noise-free and noisy measurements, planted outliers, a field across 0h
// and one near the pole. The noisy cases compare the RMS error over many
// fields with what the noise alone explains.
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>

#include "reduction/bench/synthetic_plate.h"
#include "reduction/gridfix.h"

using namespace velmora::reduction;
namespace syn = velmora::reduction::synthetic;

namespace {

constexpr double kMas = 180.0 * 3600e3 / std::numbers::pi;

struct Outcome {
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
  Liberr err{0, &out};
  const ProgramObject& o = t.objects.front();
  const FittedPosition f = PositionOf(plate, t.ra0, t.dec0, o.x, o.y, err);
  const syn::Sky truth = field.objects.front();
  Outcome r;
  r.errorMas = kMas * grtcrc(f.ra, f.dec, truth.ra, truth.dec);
  if (spec.noise > 0) {
    // The object's own measurement noise plus the plate's, for the true noise
    // (the fit's uncertainty scaled from its own scatter to the true one).
    const double pix = spec.noise * spec.plate.scale * 1000;  // mas
    const double s = plate.xi.s > 0 ? plate.xi.s : 1;
    const double sPixRad = spec.noise * spec.plate.scale / (kMas / 1000);
    const double fitXi = f.sxi / s * sPixRad * kMas, fitEta = f.seta / plate.eta.s * sPixRad * kMas;
    r.expectedMas = std::sqrt(2 * pix * pix + fitXi * fitXi + fitEta * fitEta);
  }
  return r;
}

void Row(const char* name, syn::FieldSpec spec, int trials) {
  std::printf("%-34s", name);
  for (int order = 1; order <= 3; ++order) {
    double sumErr = 0, sumExp = 0, worst = 0;
    for (int k = 0; k < trials; ++k) {
      spec.seed = 1000 * order + k + 1;
      const Outcome o = Solve(spec, order);
      sumErr += o.errorMas * o.errorMas;
      sumExp += o.expectedMas * o.expectedMas;
      worst = std::max(worst, o.errorMas);
    }
    const double rms = std::sqrt(sumErr / trials);
    if (spec.noise > 0) {
      std::printf("  order %d: %7.2f mas (x%.2f)", order, rms, rms / std::sqrt(sumExp / trials));
    } else {
      std::printf("  order %d: %7.3f mas (max %.3f)", order, rms, worst);
    }
  }
  std::printf("\n");
}

}  // namespace

int main() {
  syn::FieldSpec base;
  base.standards = 400;
  base.objects = {{1000.25, 3000.75}};

  std::printf("Object position error against the truth (RMS over fields)\n\n");
  // Noise-free rows: the catalogue texts (0.001 s, 0.01") are the only
  // error, averaged down by many standards.
  syn::FieldSpec s = base;
  s.standards = 1000;
  Row("linear plate, noise-free", s, 20);
  s.plate.quadratic = 3;
  Row("quadratic plate, noise-free", s, 20);
  s.plate.cubic = 3;
  Row("cubic plate, noise-free", s, 20);
  s.plate.ra0 = 0.0005;
  Row("cubic plate across 0h, noise-free", s, 20);
  s.plate.ra0 = 2.0;
  s.plate.dec0 = 89.6 * std::numbers::pi / 180;
  Row("cubic plate near the pole, free", s, 20);

  std::printf("\nWith noise 0.1 pixel (error x what the noise explains)\n\n");
  syn::FieldSpec n = base;
  n.noise = 0.1;
  Row("linear plate", n, 200);
  n.plate.quadratic = 3;
  Row("quadratic plate", n, 200);
  n.plate.cubic = 3;
  Row("cubic plate", n, 200);
  n.outliers = 10;
  Row("cubic plate, 10 outliers of 5\"", n, 200);
  n.plate.ra0 = 0.0005;
  Row("cubic plate across 0h, outliers", n, 200);
  n.plate.ra0 = 2.0;
  n.plate.dec0 = 89.6 * std::numbers::pi / 180;
  Row("cubic plate near the pole, outliers", n, 200);
  return 0;
}
