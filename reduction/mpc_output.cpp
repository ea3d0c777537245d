// Program-object positions: the MPC observation records and the closing
// "Axis  " and "Center" lines of the next generation.
#include <cmath>
#include <ostream>
#include <utility>

#include "common/fixed_field.h"
#include "common/printable_text.h"
#include "common/report_date.h"
#include "reduction/gridfix.h"
#include "reduction/unchecked_standard.h"

namespace velmora::reduction {

namespace {

using common::FormatReal;

// Radians to arcseconds.
constexpr double kArcsec = 206264.8;
// A coefficient per normalised unit (2048 pixels) times kScale gives arcseconds per pixel.
constexpr double kScale = kArcsec / 2048;
constexpr const char* kCode = " R      568";  // band and observatory code
// Added in quadrature to both axes' totals and printed after "B:".
constexpr float kBias = 0.02f;

}  // namespace

std::string MpcRecord(const MpcValues& v) {
  // A record without a name becomes 146 blanks.
  if (common::IsBlank(v.name, 1, 12)) return std::string(146, ' ');
  // The name is fitted to 12 columns, then "  C", the date, 12 characters each of RA and dec, 9
  // blanks, a 4-column magnitude or blanks, and the code; each uncertainty field is 6 wide with 3
  // decimals.
  std::string r = common::FitTo(v.name, 12) + "  C" + common::ReportDateText(v.date) +
                  v.position.ra.substr(0, 12) + v.position.dec.substr(0, 12) + std::string(9, ' ') +
                  (v.magnitude ? FormatReal(*v.magnitude, 4, 1) : std::string(4, ' ')) + kCode;
  r += FormatReal(v.total[0], 6, 3) + FormatReal(v.total[1], 6, 3);
  r += " Ast:" + FormatReal(v.ast[0], 6, 3) + FormatReal(v.ast[1], 6, 3);
  r += " Obj:" + FormatReal(v.obj[0], 6, 3) + FormatReal(v.obj[1], 6, 3);
  r += " SNR:" + FormatReal(v.snrTerm, 6, 3);
  r += " B:" + FormatReal(kBias, 6, 3);
  return r;
}

FittedPosition PositionOf(const PlateSolution& plate, double ra0, double dec0, double x, double y,
                          RoutineStatus& err) {
  FittedPosition f;
  const auto terms = plate.scaling.Terms(x, y);
  // Both axes share err, so the eta call's status replaces the xi call's.
  EvaluateRegression(plate.xi, terms.data(), f.xi, f.sxi, err);
  EvaluateRegression(plate.eta, terms.data(), f.eta, f.seta, err);
  StandardCoordinatesToSky(f.xi, f.eta, ra0, dec0, f.ra, f.dec);
  return f;
}

std::string ProgramObjectOutput(InputTables& t, const PlateSolution& plate, std::ostream& out) {
  RoutineStatus err{0, &out};
  const std::vector<double>& a = plate.xiTerms.value;
  const std::vector<double>& b = plate.etaTerms.value;
  std::string mpc;
  // An object whose place rests on a standard the others cannot check is
  // stated as uncertain as the plate of the others leaves it.
  const std::vector<UncheckedStandardAt> unchecked = UncheckedStandardsAtObjects(t, plate);
  bool first = true;
  for (std::size_t k = 0; k < unchecked.size(); ++k) {
    if (unchecked[k].standard < 0) continue;
    // A blank line goes out only before the first unchecked standard.
    if (std::exchange(first, false)) out << kEol;
    out << "Unchecked standard: " << UncheckedStandardText(t, static_cast<int>(k), unchecked[k])
        << kEol;
  }
  out << kEol << "Positions of program objects" << kEol << std::string(28, '-') << kEol;
  const ObservationDate date = NormalizeDate(t.year, t.month, t.day);
  for (std::size_t k = 0; k < t.objects.size(); ++k) {
    const ProgramObject& o = t.objects[k];
    FittedPosition f = PositionOf(plate, t.ra0, t.dec0, o.x, o.y, err);
    // Both sigmas are scaled by the widening of the entry at the object's index k.
    f.sxi *= unchecked[k].widening;
    f.seta *= unchecked[k].widening;
    const double ra = f.ra, dec = f.dec;
    double ra2, dec2, ra3, dec3;
    // Each axis is shifted by its own sigma; ast[0] takes only the RA change of the xi-shifted
    // point, ast[1] only the dec change of the eta-shifted one.
    StandardCoordinatesToSky(f.xi + f.sxi, f.eta, t.ra0, t.dec0, ra2, dec2);
    StandardCoordinatesToSky(f.xi, f.eta + f.seta, t.ra0, t.dec0, ra3, dec3);

    MpcValues v;
    v.name = o.id;
    v.date = date;
    v.position = PositionTextsOf(SphericalToRectangular(1.0, ra, dec), 3, 2);
    // A negative flux has no magnitude; it is left blank like a flux of 0.
    if (o.flux > 0) v.magnitude = plate.zeroPoint - 2.5 * std::log10(o.flux);
    const double scaleY = kScale * std::hypot(a[1], b[1]);
    v.ast[0] = static_cast<float>(kArcsec * GreatCircleDistance(ra, dec, ra2, dec));
    v.ast[1] = static_cast<float>(kArcsec * GreatCircleDistance(ra, dec, ra, dec3));
    // The object's pixel errors are carried through the plate's x and y coefficients of each axis
    // into arcseconds.
    v.obj[0] = static_cast<float>(std::hypot(kScale * a[0] * o.xerr, kScale * a[1] * o.yerr));
    v.obj[1] = static_cast<float>(std::hypot(kScale * b[0] * o.xerr, kScale * b[1] * o.yerr));
    for (int k = 0; k < 2; ++k) {
      v.total[k] = std::sqrt(kBias * kBias + v.ast[k] * v.ast[k] + v.obj[k] * v.obj[k]);
    }
    // For example, hw 2 pixels, 1 arcsec per pixel and snr 10 give 0.849 × 2 × 1 / 10 ≈ 0.170
    // arcsec.
    v.snrTerm = static_cast<float>(0.849f * o.hw * scaleY / o.snr);
    const std::string record = MpcRecord(v);
    // The screen gets only the first 126 characters; the file gets the whole record.
    out << common::PrintableText(record.substr(0, 126)) << kEol;
    mpc += record + kEol;

    const PositionTexts texts = v.position;
    // ReadInput upper-cases the first 12 columns, so these lines come back as the "AXIS" and
    // "CENTER" keys of the next run.
    if (o.id.compare(0, 6, "camera") == 0) {
      t.ast += "Axis          " + texts.ra + "  " + texts.dec + kEol;
    } else if (o.id.compare(0, 4, "chip") == 0) {
      t.ast += "Center        " + texts.ra + "  " + texts.dec + kEol;
    }
  }
  out << kEol;
  return mpc;
}

}  // namespace velmora::reduction
