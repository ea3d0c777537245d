#include "reduction/rejection_passes.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <ostream>

#include "common/fixed_field.h"
#include "common/printable_text.h"
#include "reduction/measurement_scatter.h"
#include "reduction/plate_design.h"
#include "reduction/plate_fit.h"
#include "reduction/plate_vouch.h"

namespace velmora::reduction {

namespace {

using common::FormatInt;
using common::FormatReal;

constexpr double kArcsec = 206264.8;
constexpr double kScale = kArcsec / 2048;  // arcsec per unit of a coefficient
constexpr const char* kTermLabels[kMaxTerms] = {"x   ", "  y ", "x2  ", "x y ", "  y2",
                                                "x3  ", "x2y ", "x y2", "  y3", "x4  ",
                                                "x3y ", "x2y2", "x y3", "  y4"};

// A standard's leverage on the plate of the others at which that plate is
// no surer at its place than the standard itself.
constexpr double kAloneLeverage = 1.0;

std::string F(double v, int w, int d, bool plus = false) { return FormatReal(v, w, d, plus); }

// Names and lines of the input, as the terminal may show them.
std::string Shown(const std::string& text) { return common::PrintableText(text); }

bool UsableMagnitude(const Standard& s) { return s.flux > 0 && s.mag > 2 && s.mag < 30; }

// The coefficient listing, one line per term.
void PrintFit(const TermScaling::Coefficients& a, const TermScaling::Coefficients& b, int terms,
              std::ostream& out) {
  out << kEol << "Least squares fit" << kEol << "-----------------" << kEol;
  for (int k = 0; k < terms; ++k) {
    out << kTermLabels[k];
    for (const TermScaling::Coefficients* f : {&a, &b}) {
      const double c = f->value[k], e = f->error[k];
      out << F(c, 16, 10) << " \xF1 " << F(e, 12, 10) << F(std::fabs(c / e), 6, 1);
    }
    out << kEol;
  }
}

// The turn of the plate, degrees in 0..360: the mean of the turns of its
// two axes, the first taken half a turn round when the plate shows the sky
// as seen (east opposite to the first axis), so that both agree on an
// unskewed plate whichever way it is mirrored.
double PlateRotation(const std::vector<double>& a, const std::vector<double>& b) {
  double xAxis = std::atan2(a[1], a[0]);
  const double yAxis = std::atan2(-b[0], b[1]);
  if (a[0] * b[1] - a[1] * b[0] < 0) xAxis -= std::numbers::pi;
  double d = RadiansToDegrees(
      std::atan2(std::sin(xAxis) + std::sin(yAxis), std::cos(xAxis) + std::cos(yAxis)));
  if (d < 0) d += 360;
  return d;
}

// Within a floor on each axis, but not in total.
bool WithinOnEachAxisOnly(const Residual& r, double floor) {
  return std::fabs(r.ra) <= floor && std::fabs(r.dec) <= floor && r.total > floor;
}

// A standard's floor is what explains its offset on one axis; a right
// standard's total offset, over both axes, passes it less often than that
// (about 11 % against 4 % on each axis at a factor of 2.1). Where no other
// standard checks the plate near a standard (the plate of the others is no
// surer there than the standard itself), rejecting it leaves the plate
// there resting on nothing, so its total is held to what both axes explain
// together: sqrt(2) times the floor.
std::vector<double> TotalFloors(const std::vector<Standard>& stds, int terms,
                                std::vector<double> floors) {
  const PlateDesign d = MakePlateDesign(stds, terms);
  PlateUnknowns unknowns;
  NormalFactor normal;
  if (!SolveForAll(d, unknowns, &normal)) return floors;
  for (int i = 0; i < d.n; ++i) {
    if (floors[i] > 0 && LeverageOnTheOthers(normal, d.p, d.Row(i)) >= kAloneLeverage) {
      floors[i] *= std::numbers::sqrt2;
    }
  }
  return floors;
}

}  // namespace

PassesEnd RunPasses(InputTables& t, const BuildSettings& build, AnswerReader& answers,
                    std::ostream& out, PlateSolution& plate, PassLimits& last) {
  RoutineStatus err{0, &out};
  std::vector<Standard>& stds = t.standards;
  const int m = build.terms;
  while (true) {
    const int n = static_cast<int>(stds.size());
    plate.notAdoptedLeft = -1;
    std::int32_t statusXi = 0;
    FitStandards(stds, m, plate, statusXi, err);
    // A plate without a sound solution must not position anything.
    if (n <= m) throw GridfixError(7);
    if (!FitStands(plate, statusXi, err.status)) throw GridfixError(8);
    plate.xiTerms = plate.scaling.InNormalisedTerms(plate.xi, m);
    plate.etaTerms = plate.scaling.InNormalisedTerms(plate.eta, m);

    const std::vector<double>& a = plate.xiTerms.value;
    const std::vector<double>& b = plate.etaTerms.value;
    PrintFit(plate.xiTerms, plate.etaTerms, m, out);
    out << kEol << "Image scale in x direction = " << F(kScale * std::hypot(a[0], b[0]), 6, 4)
        << " arcsec/pixel" << kEol;
    out << "Image scale in y direction = " << F(kScale * std::hypot(a[1], b[1]), 6, 4)
        << " arcsec/pixel" << kEol;
    out << kEol << "Rotation    = " << F(PlateRotation(a, b), 6, 2) << " deg" << kEol;

    double zsum = 0;
    int zcount = 0;
    for (const Standard& s : stds) {
      if (UsableMagnitude(s)) {
        zsum += s.mag + 2.5 * std::log10(s.flux);
        ++zcount;
      }
    }
    plate.zeroPoint = zcount > 0 ? static_cast<float>(zsum / zcount) : 50.0f;

    out << kEol << "Computed positions and residuals" << kEol << std::string(32, '-') << kEol;
    std::vector<Standard> work = stds;
    std::vector<Residual> res(n);
    double sumsq = 0, largest = 0;
    std::string largestName;
    for (int i = 0; i < n; ++i) {
      Standard& s = work[i];
      const FittedPosition f = PositionOf(plate, t.ra0, t.dec0, s.x, s.y, err);
      double ra = f.ra;
      const double dec = f.dec;
      const PositionTexts texts = PositionTextsOf(SphericalToRectangular(1.0, ra, dec), 3, 2);
      if (ra < 0) ra += 2 * std::numbers::pi;
      if (ra > 2 * std::numbers::pi) ra -= 2 * std::numbers::pi;
      // Across 0h the plain difference would be near a full turn.
      res[i].ra = kArcsec * std::cos(dec) * RightAscensionDifference(ra, s.ra);
      res[i].dec = kArcsec * (dec - s.dec);
      sumsq += res[i].ra * res[i].ra + res[i].dec * res[i].dec;

      std::string note(7, ' ');
      if (UsableMagnitude(s)) {
        const double dm = (plate.zeroPoint - 2.5 * std::log10(s.flux)) - s.mag;
        note.replace(0, 5, F(dm, 5, 2));
        if (std::fabs(dm) > 0.75) {
          note[6] = 'X';
          s.line.replace(71, 10, 10, ' ');  // its flux reads as 0 in the next generation
        }
      }
      out << Shown(s.id) << "     " << texts.ra << "  " << texts.dec << F(res[i].ra, 7, 2, true)
          << F(res[i].dec, 7, 2, true) << "  " << note << kEol;
      res[i].total = std::hypot(res[i].ra, res[i].dec);
      if (res[i].total > largest) {
        largest = res[i].total;
        largestName = s.id;
      }
    }

    const double rms = std::sqrt(sumsq / (2.0 * n));
    out << kEol << "RMS residual =" << F(rms, 5, 2) << " arcsec" << std::string(10, ' ')
        << "Magnitude zero point = " << F(plate.zeroPoint, 5, 2) << FormatInt(n, 7) << " stars"
        << kEol;
    const double factor = ChauvenetFactor(2 * n, 2.0f, err);
    const double threshold = factor * rms;
    last = {factor, threshold};
    out << kEol << "Rejection threshold = " << F(threshold, 5, 2) << " arcsec" << kEol
        << "Largest offset      = " << F(largest, 5, 2) << " arcsec for " << Shown(largestName)
        << kEol;

    if (build.skipExcellent && rms < 0.1) {
      out << kEol << "Skipping auto-rejection due to excellent fit\a" << kEol;
      return PassesEnd::ExcellentFit;
    }
    const PixelScale scale = PixelScaleOf(plate.xiTerms, plate.etaTerms);
    const double typical = ExplainedScatter(work, scale);
    // As the fit closes in on its last standards the threshold falls with
    // their scatter; an offset that the standard's own measurement and the
    // file's digits explain is no reason to drop it. A standard measured
    // worse than the others is not kept for that: the fit weighs every
    // standard alike.
    std::vector<double> floors(static_cast<std::size_t>(n), 0.0);
    bool totalsOverAxes = false;
    for (int i = 0; i < n; ++i) {
      if (!res[i].Beyond(threshold)) continue;
      floors[i] = factor * kArcsec * std::min(ExplainedScatter(work[i], scale), typical);
      totalsOverAxes = totalsOverAxes || WithinOnEachAxisOnly(res[i], floors[i]);
    }
    const std::vector<double> totalFloors = totalsOverAxes ? TotalFloors(work, m, floors) : floors;
    // The standards a pass keeps are moved on, not copied: a pass over a
    // few thousand standards copied each one's lines several times over.
    std::vector<Standard> kept;
    kept.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const Residual& r = res[i];
      if (r.Beyond(threshold)) {
        const double floor = floors[i];
        if (std::fabs(r.ra) <= floor && std::fabs(r.dec) <= floor && r.total <= totalFloors[i]) {
          out << "Within errors:  " << Shown(work[i].id) << F(r.ra, 7, 2, true)
              << F(r.dec, 7, 2, true) << F(r.total, 7, 2) << F(totalFloors[i], 7, 2) << kEol;
          kept.push_back(std::move(work[i]));
          continue;
        }
        out << "Auto-rejecting: " << Shown(work[i].id) << F(r.ra, 7, 2, true)
            << F(r.dec, 7, 2, true) << F(r.total, 7, 2, true) << FormatInt(work[i].number, 8)
            << kEol;
        continue;
      }
      if (std::fabs(r.ra) > 0.5 || std::fabs(r.dec) > 0.5 || r.total > 0.5) {
        out << "LARGE RESIDUAL: " << Shown(work[i].id) << F(r.ra, 7, 2, true)
            << F(r.dec, 7, 2, true) << F(r.total, 7, 2) << kEol;
      }
      kept.push_back(std::move(work[i]));
    }
    const int left = static_cast<int>(kept.size());
    if (left == n) {
      stds = std::move(kept);
      return PassesEnd::NothingRejected;
    }
    // A plate is vouched for on the standards its final fit rests on: the
    // passes never leave fewer than its check takes.
    const int fewest = std::max(build.minStandards, FewestStandardsToCheck(build));
    if (left < fewest) {
      out << "Not adopted: the pass would leave " << left << " standard" << (left == 1 ? "" : "s")
          << "; checking the plate's " << build.terms << " terms takes " << fewest << kEol;
      plate.notAdoptedLeft = left;
      return PassesEnd::TooFewLeft;
    }
    out << "Number of stars left = " << FormatInt(left, 4) << kEol;
    out.flush();
    // The end of input counts as an empty answer, so an unattended run ends.
    const std::optional<std::string> answer = answers.ReadLine();
    if (answer && !answer->empty() && (*answer)[0] == 'x') return PassesEnd::Answered;
    stds = std::move(kept);
  }
}

}  // namespace velmora::reduction
