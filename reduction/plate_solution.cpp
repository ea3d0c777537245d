// Projection, least squares fit and rejection passes, double-star marking.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <ostream>
#include <sstream>

#include "common/fixed_field.h"
#include "common/printable_text.h"
#include "reduction/gridfix.h"
#include "reduction/plate_fit.h"
#include "reduction/robust_plate.h"
#include "reduction/tangent_point.h"

namespace velmora::reduction {

namespace {

using common::FormatInt;
using common::FormatReal;

constexpr double kArcsec = 206264.8;
constexpr double kScale = kArcsec / 2048;  // arcsec per unit of a coefficient
constexpr const char* kTermLabels[kMaxTerms] = {"x   ", "  y ", "x2  ", "x y ", "  y2",
                                                "x3  ", "x2y ", "x y2", "  y3", "x4  ",
                                                "x3y ", "x2y2", "x y3", "  y4"};
// How far beyond its Chauvenet limit a standard must lie from the robust
// plate before the passes' keeping it counts as their failure.
constexpr double kFarBeyond = 1.5;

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

struct Residual {
  double ra = 0, dec = 0, total = 0;
};

// How the rejection passes ended.
enum class PassesEnd {
  NothingRejected,  // a pass rejected nothing
  TooFewLeft,       // a pass would have left too few standards
  Answered,         // the answer 'x' ended them
  ExcellentFit,     // Gridfix1's fit below 0.1 arcsec: no rejection
};

// Fit, listing, residuals, threshold and rejection, pass after pass, over
// the standards of the tables (projected about the tangent point). The fit
// of the last pass is left in `plate`.
PassesEnd RunPasses(InputTables& t, const BuildSettings& build, AnswerReader& answers,
                    std::ostream& out, PlateSolution& plate) {
  RoutineStatus err{0, &out};
  std::vector<Standard>& stds = t.standards;
  const int m = build.terms;
  while (true) {
    const int n = static_cast<int>(stds.size());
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
    const double threshold = ChauvenetFactor(2 * n, 2.0f, err) * rms;
    out << kEol << "Rejection threshold = " << F(threshold, 5, 2) << " arcsec" << kEol
        << "Largest offset      = " << F(largest, 5, 2) << " arcsec for " << Shown(largestName)
        << kEol;

    if (build.skipExcellent && rms < 0.1) {
      out << kEol << "Skipping auto-rejection due to excellent fit\a" << kEol;
      return PassesEnd::ExcellentFit;
    }
    // The standards a pass keeps are moved on, not copied: a pass over a
    // few thousand standards copied each one's lines several times over.
    std::vector<Standard> kept;
    kept.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const Residual& r = res[i];
      if (std::fabs(r.ra) > threshold || std::fabs(r.dec) > threshold || r.total > threshold) {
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
    if (left < build.minStandards) return PassesEnd::TooFewLeft;
    out << "Number of stars left = " << FormatInt(left, 4) << kEol;
    out.flush();
    // The end of input counts as an empty answer, so an unattended run ends.
    const std::optional<std::string> answer = answers.ReadLine();
    if (answer && !answer->empty() && (*answer)[0] == 'x') return PassesEnd::Answered;
    stds = std::move(kept);
  }
}

// The passes start from the plain least squares fit of all standards, and a
// few large outliers can pull it so far that the scatter they cause hides
// them among the rest: then they stay, and move every position. The robust
// plate cannot be pulled so. A standard the passes kept that lies far beyond
// what its scatter explains (the Chauvenet limit, and half as much again)
// shows such a failure: the standards that far off are set aside and the
// passes start again without them. Nothing changes where the passes kept no
// such standard, nor where the user ended them.
bool SetAsideWhatThePassesMissed(InputTables& t, const std::vector<Standard>& all,
                                 const RobustPlate& robust, PassesEnd end,
                                 const BuildSettings& build, std::ostream& out) {
  if (!robust.dependable || !(robust.scatter > 0) || end == PassesEnd::Answered) return false;
  std::ostringstream quiet;
  RoutineStatus err{0, &quiet};
  const double limit = kFarBeyond * ChauvenetFactor(robust.taken, 2.0f, err);
  int missed = 0;
  for (const Standard& s : t.standards) missed += robust.deviation[s.index] > limit;
  if (missed == 0) return false;
  std::vector<Standard> rest;
  for (const Standard& s : all) {
    if (robust.deviation[s.index] <= limit) rest.push_back(s);
  }
  if (static_cast<int>(rest.size()) < build.minStandards) return false;

  out << kEol << "Robust plate check: the passes kept " << missed << " standard"
      << (missed == 1 ? "" : "s") << " beyond" << F(limit, 5, 1) << " times the scatter ("
      << F(kArcsec * robust.scatter, 5, 2) << " arcsec) of the robust plate" << kEol;
  for (const Standard& s : all) {
    if (robust.deviation[s.index] <= limit) continue;
    out << "Set aside:      " << Shown(s.id) << F(kArcsec * robust.offset[s.index], 7, 2)
        << F(robust.deviation[s.index], 7, 1) << FormatInt(s.number, 8) << kEol;
  }
  out << "The passes start again from the other " << rest.size() << " standards" << kEol;
  t.standards = std::move(rest);
  return true;
}

}  // namespace

PlateSolution SolvePlate(InputTables& t, const BuildSettings& build, AnswerReader& answers,
                         std::ostream& out) {
  RoutineStatus err{0, &out};
  std::vector<Standard>& stds = t.standards;

  RobustPlate robust = SettleTangentPoint(t, build, out);
  ProjectStandards(stds, t.ra0, t.dec0, err);
  out << kEol << "Object             xi           eta" << kEol
      << "------------ ------------- -------------" << kEol;
  if (stds.size() <= 40) {
    for (const Standard& s : stds)
      out << Shown(s.id) << F(s.xi, 14, 10, true) << F(s.eta, 14, 10, true) << kEol;
  }

  std::vector<Standard> all = stds;
  PlateSolution plate;
  const PassesEnd end = RunPasses(t, build, answers, out, plate);
  if (SetAsideWhatThePassesMissed(t, all, robust, end, build, out)) {
    RunPasses(t, build, answers, out, plate);
  }
  plate.standardsAsRead = std::move(all);
  plate.robust = std::move(robust);

  // Pairs of flagged neighbours that lie on almost the same row are the two
  // halves of one source.
  for (std::size_t i = 0; i + 1 < stds.size(); ++i) {
    std::string& l1 = stds[i].line;
    std::string& l2 = stds[i + 1].line;
    if (l1[47] != '+' || l2[47] != '+') continue;
    auto y1 = common::ReadReal(l1, 64, 70), y2 = common::ReadReal(l2, 64, 70);
    if (y1 && y2 && std::fabs(*y1 - *y2) < 2.0) l1[0] = l2[0] = 'x';
  }
  out << kEol << "Bogus double rejections" << kEol << std::string(23, '-') << kEol;
  for (Standard& s : stds) {
    if (IsCatalogueStarLine(s.line)) s.line[12] = s.line[13] = s.line[47] = ' ';
    if (s.line[0] == 'x') {
      out << Shown(s.line.substr(0, 70)) << kEol;
    } else {
      t.ast += s.line + kEol;
    }
  }
  return plate;
}

}  // namespace velmora::reduction
