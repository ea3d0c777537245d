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

namespace velmora::reduction {

namespace {

using common::FormatInt;
using common::FormatReal;

constexpr double kArcsec = 206264.8;
constexpr double kScale = kArcsec / 2048;  // arcsec per unit of a coefficient
constexpr const char* kTermLabels[kMaxTerms] = {"x   ", "  y ", "x2  ", "x y ", "  y2",
                                                "x3  ", "x2y ", "x y2", "  y3", "x4  ",
                                                "x3y ", "x2y2", "x y3", "  y4"};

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
bool FitStands(std::int32_t status) { return status == 0 || status == 2; }

struct Residual {
  double ra = 0, dec = 0, total = 0;
};

// Standard coordinates of every standard about the tangent point.
void Project(std::vector<Standard>& stds, double ra0, double dec0, RoutineStatus& err) {
  for (Standard& s : stds) SkyToStandardCoordinates(s.ra, s.dec, ra0, dec0, s.xi, s.eta, err);
}

// The least-squares fit of xi and eta over the standards, in terms scaled
// to the standards' spread; the status of each axis's fit in statusXi and
// err.status.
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

// A plate solved about a tangent point: the standards projected about it and
// fitted with the build's terms; nothing when no sound fit comes out.
std::optional<PlateSolution> FitAbout(std::vector<Standard>& stds, double ra0, double dec0,
                                      const BuildSettings& build, RoutineStatus& err) {
  if (static_cast<int>(stds.size()) <= build.terms) return std::nullopt;
  Project(stds, ra0, dec0, err);
  PlateSolution plate;
  std::int32_t statusXi = 0;
  FitStandards(stds, build.terms, plate, statusXi, err);
  if (!FitStands(statusXi) || !FitStands(err.status) || SingularToWorkingPrecision(plate.xi)) {
    return std::nullopt;
  }
  return plate;
}

struct SkyPoint {
  double ra = 0, dec = 0;
};

// The optical axis as the plate itself solves it: the sky position of the
// camera object (the pixel the list names as the camera's centre), fitting
// again about it until it stands still. Nothing when the plate cannot be
// solved.
std::optional<SkyPoint> CameraAxis(std::vector<Standard>& stds, SkyPoint start,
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

// How far the plate solved about a tangent point leaves the standards from
// their catalogue positions: the mean squared offset (radians squared) of
// all but the worst tenth, so that the few outliers a rejection pass would
// drop do not decide. Nothing when the plate cannot be solved there.
std::optional<double> Misfit(std::vector<Standard>& stds, SkyPoint axis, const BuildSettings& build,
                             RoutineStatus& err) {
  const std::optional<PlateSolution> plate = FitAbout(stds, axis.ra, axis.dec, build, err);
  if (!plate) return std::nullopt;
  std::vector<double> squared;
  squared.reserve(stds.size());
  for (const Standard& s : stds) {
    const FittedPosition f = PositionOf(*plate, axis.ra, axis.dec, s.x, s.y, err);
    const double d = GreatCircleDistance(f.ra, f.dec, s.ra, s.dec);
    if (!std::isfinite(d)) return std::nullopt;
    squared.push_back(d * d);
  }
  const std::size_t kept = squared.size() - squared.size() / 10;
  std::nth_element(squared.begin(), squared.begin() + static_cast<std::ptrdiff_t>(kept - 1),
                   squared.end());
  double sum = 0;
  for (std::size_t i = 0; i < kept; ++i) sum += squared[i];
  return sum / static_cast<double>(kept);
}

// The tangent point of the projection must be the optical axis: a plate
// polynomial about another point cannot follow the projection (the error
// grows with the offset times the square of the field's radius). Two points
// offer themselves. The AXIS line is the axis the input states, from the
// header's pointing: right for a chip whose optical axis lies off the chip
// (a mosaic, an off-axis camera), but minutes of arc off when the header's
// pointing is. The camera object is the pixel of the optical axis for a
// camera centred on it, and its sky position on the plate is then the axis.
// Each leaves the other's case measurably wrong, so the standards decide:
// the stated axis is kept only when the plate it gives fits them clearly
// better (a tenth less misfit) than the one about the camera object's
// position, which is taken otherwise, also when the standards are too few
// to tell. Both fits see the same measurements, so their noise adds alike
// to both and the difference is that of the projections; where it is too
// small to see, so is the difference of the positions. Without a camera
// object the stated axis is kept.
void SettleTangentPoint(InputTables& t, const BuildSettings& build) {
  const auto camera = std::find_if(t.objects.begin(), t.objects.end(), [](const ProgramObject& o) {
    return o.id.compare(0, 6, "camera") == 0;
  });
  if (camera == t.objects.end()) return;
  std::ostringstream quiet;  // the passes report what goes wrong
  RoutineStatus err{0, &quiet};
  const SkyPoint stated{t.ra0, t.dec0};
  const std::optional<SkyPoint> settled = CameraAxis(t.standards, stated, *camera, build, err);
  if (!settled) return;
  // Enough standards that a better fit says more than chance.
  constexpr int kStandardsPerTerm = 3;
  constexpr double kClearlyBetter = 0.9;
  if (static_cast<int>(t.standards.size()) > kStandardsPerTerm * (build.terms + 1)) {
    const std::optional<double> statedMisfit = Misfit(t.standards, stated, build, err);
    const std::optional<double> settledMisfit = Misfit(t.standards, *settled, build, err);
    if (statedMisfit && settledMisfit && *statedMisfit < kClearlyBetter * *settledMisfit) return;
  }
  t.ra0 = settled->ra;
  t.dec0 = settled->dec;
}

}  // namespace

PlateSolution SolvePlate(InputTables& t, const BuildSettings& build, AnswerReader& answers,
                         std::ostream& out) {
  RoutineStatus err{0, &out};
  std::vector<Standard>& stds = t.standards;

  SettleTangentPoint(t, build);
  Project(stds, t.ra0, t.dec0, err);
  out << kEol << "Object             xi           eta" << kEol
      << "------------ ------------- -------------" << kEol;
  if (stds.size() <= 40) {
    for (const Standard& s : stds)
      out << Shown(s.id) << F(s.xi, 14, 10, true) << F(s.eta, 14, 10, true) << kEol;
  }

  PlateSolution plate;
  const int m = build.terms;
  while (true) {
    const int n = static_cast<int>(stds.size());
    std::int32_t statusXi = 0;
    FitStandards(stds, m, plate, statusXi, err);
    // A plate without a sound solution must not position anything.
    if (n <= m) throw GridfixError(7);
    if (!FitStands(statusXi) || !FitStands(err.status) || SingularToWorkingPrecision(plate.xi)) {
      throw GridfixError(8);
    }
    plate.xiTerms = plate.scaling.InNormalisedTerms(plate.xi, m);
    plate.etaTerms = plate.scaling.InNormalisedTerms(plate.eta, m);

    const std::vector<double>& a = plate.xiTerms.value;
    const std::vector<double>& b = plate.etaTerms.value;
    PrintFit(plate.xiTerms, plate.etaTerms, m, out);
    out << kEol << "Image scale in x direction = " << F(kScale * std::hypot(a[0], b[0]), 6, 4)
        << " arcsec/pixel" << kEol;
    out << "Image scale in y direction = " << F(kScale * std::hypot(a[1], b[1]), 6, 4)
        << " arcsec/pixel" << kEol;
    out << kEol;
    for (double angle : {std::atan2(a[1], a[0]), std::atan2(-b[0], b[1])}) {
      double d = RadiansToDegrees(angle);
      if (d < 0) d += 360;
      out << "Rotation    = " << F(d, 6, 2) << " deg" << kEol;
    }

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
      break;
    }
    std::vector<Standard> kept;
    for (int i = 0; i < n; ++i) {
      const Residual& r = res[i];
      if (std::fabs(r.ra) > threshold || std::fabs(r.dec) > threshold || r.total > threshold) {
        out << "Auto-rejecting: " << Shown(work[i].id) << F(r.ra, 7, 2, true)
            << F(r.dec, 7, 2, true) << F(r.total, 7, 2, true) << FormatInt(work[i].number, 8)
            << kEol;
        continue;
      }
      kept.push_back(work[i]);
      if (std::fabs(r.ra) > 0.5 || std::fabs(r.dec) > 0.5 || r.total > 0.5) {
        out << "LARGE RESIDUAL: " << Shown(work[i].id) << F(r.ra, 7, 2, true)
            << F(r.dec, 7, 2, true) << F(r.total, 7, 2) << kEol;
      }
    }
    const int left = static_cast<int>(kept.size());
    if (left == n) {
      stds = std::move(kept);
      break;
    }
    if (left < build.minStandards) break;
    out << "Number of stars left = " << FormatInt(left, 4) << kEol;
    out.flush();
    // The end of input counts as an empty answer, so an unattended run ends.
    const std::optional<std::string> answer = answers.ReadLine();
    if (answer && !answer->empty() && (*answer)[0] == 'x') break;
    stds = std::move(kept);
  }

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
