// The plate solution: projection, the rejection passes and the checks of
// their result against the robust plate and against each standard, then
// the double-star marking and the standards' lines of the next generation.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <ostream>
#include <sstream>

#include "common/fixed_field.h"
#include "common/printable_text.h"
#include "reduction/agreeing_standards.h"
#include "reduction/contradicted_pair.h"
#include "reduction/gridfix.h"
#include "reduction/measurement_scatter.h"
#include "reduction/plate_design.h"
#include "reduction/plate_fit.h"
#include "reduction/plate_vouch.h"
#include "reduction/rejection_passes.h"
#include "reduction/robust_plate.h"
#include "reduction/tangent_point.h"

namespace velmora::reduction {

namespace {

using common::FormatInt;
using common::FormatReal;

constexpr double kArcsec = 206264.8;
// How far beyond its Chauvenet limit a standard must lie from the robust
// plate before the passes' keeping it counts as their failure.
constexpr double kFarBeyond = 1.5;
// The robust plate judges a standard only where it is no less certain than
// a standard's own measurement: where its leverage is at most 1.
constexpr double kRobustLeverage = 1.0;
// The 99 % point of a standard's total offset over two axes, in units of
// the scatter per axis.
constexpr double kWithinTotal = 3.035;

std::string F(double v, int w, int d, bool plus = false) { return FormatReal(v, w, d, plus); }

// Names and lines of the input, as the terminal may show them.
std::string Shown(const std::string& text) { return common::PrintableText(text); }

// The passes start from the plain least squares fit of all standards, and a
// few large outliers can pull it so far that the scatter they cause hides
// them among the rest: then they stay, and move every position. The robust
// plate cannot be pulled so. A standard the passes kept that lies far beyond
// what its scatter explains (the Chauvenet limit, and half as much again)
// shows such a failure: the standards that far off are set aside and the
// passes start again without them. Nothing changes where the passes kept no
// such standard, nor where the user ended them.
bool SetAsideWhatThePassesMissed(InputTables& t, const PlateSolution& plate, PassesEnd end,
                                 const BuildSettings& build, std::ostream& out) {
  const RobustPlate& robust = plate.robust;
  const std::vector<Standard>& all = plate.standardsAsRead;
  if (!robust.dependable || !(robust.scatter > 0) || end == PassesEnd::Answered) return false;
  std::ostringstream quiet;
  RoutineStatus err{0, &quiet};
  // The deviations are in the robust plate's scatter, which the few
  // standards it fits best can make far smaller than their measurements
  // allow: they are measured against no less than that.
  const double scatter =
      std::max(robust.scatter, ExplainedScatter(all, PixelScaleOf(plate.xiTerms, plate.etaTerms)));
  const double factor = kFarBeyond * ChauvenetFactor(robust.taken, 2.0f, err);
  const double limit = factor * scatter / robust.scatter;  // in the robust plate's scatters
  auto beyond = [&](const Standard& s) {
    const int k = s.index;
    if (!(robust.deviation[k] > limit)) return false;
    const double ratio = robust.offset[k] / (robust.scatter * robust.deviation[k]);
    return ratio * ratio - 1 <= kRobustLeverage;
  };
  int missed = 0;
  for (const Standard& s : t.standards) missed += beyond(s);
  if (missed == 0) return false;
  std::vector<Standard> rest;
  for (const Standard& s : all) {
    if (!beyond(s)) rest.push_back(s);
  }
  if (static_cast<int>(rest.size()) < FewestStandardsToCheck(build)) return false;

  out << kEol << "Robust plate check: the passes kept " << missed << " standard"
      << (missed == 1 ? "" : "s") << " beyond" << F(factor, 5, 1) << " times the scatter ("
      << F(kArcsec * scatter, 5, 2) << " arcsec) of the robust plate" << kEol;
  for (const Standard& s : all) {
    if (!beyond(s)) continue;
    out << "Set aside:      " << Shown(s.id) << F(kArcsec * robust.offset[s.index], 7, 2)
        << F(robust.deviation[s.index] * robust.scatter / scatter, 7, 1) << FormatInt(s.number, 8)
        << kEol;
  }
  out << "The passes start again from the other " << rest.size() << " standards" << kEol;
  t.standards = std::move(rest);
  return true;
}

// Why the passes start again from the standards the robust plate takes
// back, and those standards in place of the passes'.
void StartAgainFromTheRobustStandards(InputTables& t, const PlateSolution& plate,
                                      const std::vector<std::string>& reasons,
                                      const PlateComparison& compared, std::ostream& out) {
  out << kEol;
  for (const std::string& reason : reasons) out << "Robust plate check: " << reason << kEol;
  std::vector<Standard> taken;
  for (const Standard& s : plate.standardsAsRead) {
    if (plate.robust.takenBack[s.index]) taken.push_back(s);
  }
  out << "The robust plate explains " << compared.robustExplain << " of the "
      << plate.standardsAsRead.size() << " standards, the passes' plate " << compared.passesExplain
      << kEol;
  out << "The passes start again from the " << taken.size()
      << " standards the robust plate takes back" << kEol;
  t.standards = std::move(taken);
}

// The passes may also keep a wrong standard that the robust plate leaves
// out while it stays within their own threshold, or reject right ones till
// the plate bends to what is left: then the two plates put the objects
// apart. Where the robust plate is a judge, the passes start again from
// the standards it takes back, so that it is their plate that is handed
// on; where they are too few for the check, or the user ended the passes,
// the plate is left for the vouching to refuse.
bool TakeBackTheRobustStandards(InputTables& t, const PlateSolution& plate, PassesEnd end,
                                const BuildSettings& build, std::ostream& out) {
  const RobustPlate& robust = plate.robust;
  if (!robust.dependable || end == PassesEnd::Answered) return false;
  if (robust.taken < FewestStandardsToCheck(build)) return false;
  const auto compared = ComparePlates(t, plate, build);
  if (!compared) return false;
  const std::vector<std::string> reasons = ObjectsApart(t, compared->objects);
  if (reasons.empty()) return false;
  // The robust plate may itself hold a wrong standard where too few others
  // hold its terms to show it: it is followed only where it explains more
  // of the standards than the passes' plate does.
  if (compared->robustExplain <= compared->passesExplain) return false;

  StartAgainFromTheRobustStandards(t, plate, reasons, *compared, out);
  return true;
}

// The passes' plate may also lose the few standards that held it near an
// edge or a corner of the chip (rejected while wrong ones near them still
// bent the plate): its own uncertainty there then grows as far as it is
// off, and the two plates' distance stays within what both together
// explain. Where the robust plate, which holds those standards, is the
// surer one at an object and puts it beyond its own uncertainty from the
// passes' place, the passes start again from its standards, once, and
// their plate is checked as any other. Where the two plates are apart
// beyond what both explain, it is the check above and the vouching that
// judge them.
bool FollowTheSurerRobustPlate(InputTables& t, const PlateSolution& plate, PassesEnd end,
                               const BuildSettings& build, std::ostream& out) {
  const RobustPlate& robust = plate.robust;
  if (!robust.dependable || end == PassesEnd::Answered || plate.restartedFromRobust) return false;
  if (robust.taken < FewestStandardsToCheck(build)) return false;
  const auto compared = ComparePlates(t, plate, build);
  if (!compared || !ObjectsApart(t, compared->objects).empty()) return false;
  const std::vector<std::string> reasons = ObjectsOffTheSurerRobustPlate(t, compared->objects);
  if (reasons.empty()) return false;
  StartAgainFromTheRobustStandards(t, plate, reasons, *compared, out);
  return true;
}

// A right standard rejected while a wrong one still bent the plate, most
// often one near the edge that alone holds the plate there, is no longer
// off once the passes are done: those the last pass would keep, or whose
// offset what the final plate's scatter and its uncertainty at their place
// explain, are taken back, once, and the passes run again. Where the plate
// has no standard left to check them, they are taken back only together
// with others there that agree with them.
bool TakeBackWhatThePlateExplains(InputTables& t, const PlateSolution& plate,
                                  const PassLimits& last, const BuildSettings& build,
                                  std::ostream& out) {
  std::ostringstream quiet;
  RoutineStatus err{0, &quiet};
  const PixelScale scale = PixelScaleOf(plate.xiTerms, plate.etaTerms);
  const double typical = ExplainedScatter(t.standards, scale);
  // The plate's scatter over the degrees of freedom it leaves, never below
  // what the standards' stated errors explain.
  const double scatter =
      std::max(std::sqrt((plate.xi.s * plate.xi.s + plate.eta.s * plate.eta.s) / 2), typical);
  std::vector<char> kept(plate.standardsAsRead.size(), 0);
  for (const Standard& s : t.standards) kept[s.index] = 1;
  std::vector<Standard> back;
  std::vector<int> unchecked;  // set aside where the plate is no surer than a standard
  std::vector<Residual> offsetOf(plate.standardsAsRead.size());
  for (const Standard& s : plate.standardsAsRead) {
    if (kept[s.index]) continue;
    const FittedPosition f = PositionOf(plate, t.ra0, t.dec0, s.x, s.y, err);
    double ra = std::fmod(f.ra, 2 * std::numbers::pi);
    if (ra < 0) ra += 2 * std::numbers::pi;
    Residual r;
    r.ra = kArcsec * std::cos(f.dec) * RightAscensionDifference(ra, s.ra);
    r.dec = kArcsec * (f.dec - s.dec);
    r.total = std::hypot(r.ra, r.dec);
    // Where the plate has no standard near, its own uncertainty adds to
    // the offset.
    const double leverage = plate.xi.s > 0 ? f.sxi * f.sxi / (plate.xi.s * plate.xi.s) : 0;
    const double limit = std::max(
        last.threshold, last.factor * kArcsec * std::min(ExplainedScatter(s, scale), typical));
    // Taken back with it, the plate moves towards it by the share of its
    // leverage: only one the next pass keeps is worth taking back.
    const double explained = kWithinTotal * kArcsec * scatter * std::sqrt(1 + leverage);
    const Residual refitted{r.ra / (1 + leverage), r.dec / (1 + leverage),
                            r.total / (1 + leverage)};
    if (r.Beyond(limit * std::sqrt(1 + leverage)) &&
        (r.total > explained || refitted.Beyond(limit))) {
      if (leverage >= kRobustLeverage) {
        unchecked.push_back(s.index);
        offsetOf[s.index] = r;
      }
      continue;
    }
    if (back.empty()) out << kEol;
    out << "Taken back:     " << Shown(s.id) << F(r.ra, 7, 2, true) << F(r.dec, 7, 2, true)
        << F(r.total, 7, 2) << FormatInt(s.number, 8) << kEol;
    back.push_back(s);
  }
  // Those the plate cannot check are taken back where several of them
  // agree with each other.
  std::vector<int> agreeing;
  if (unchecked.size() >= 2) {
    std::vector<int> rows;
    for (const Standard& s : t.standards) rows.push_back(s.index);
    for (const Standard& s : back) rows.push_back(s.index);
    const PlateDesign d = MakePlateDesign(plate.standardsAsRead, build.terms);
    agreeing = StandardsThatAgree(d, rows, unchecked, scatter, kWithinTotal);
  }
  if (!agreeing.empty()) {
    out << kEol
        << "Set aside where no other standard checks the plate, and agreeing with each other:"
        << kEol;
  }
  for (int k : agreeing) {
    const Standard& s = plate.standardsAsRead[k];
    const Residual& r = offsetOf[k];
    out << "Taken back:     " << Shown(s.id) << F(r.ra, 7, 2, true) << F(r.dec, 7, 2, true)
        << F(r.total, 7, 2) << FormatInt(s.number, 8) << kEol;
    back.push_back(s);
  }
  if (back.empty()) return false;
  for (Standard& s : back) t.standards.push_back(std::move(s));
  std::stable_sort(t.standards.begin(), t.standards.end(),
                   [](const Standard& a, const Standard& b) { return a.index < b.index; });
  out << "The passes start again from " << t.standards.size() << " standards" << kEol;
  return true;
}

// A pair of standards that hid each other, where setting both aside
// leaves enough to check the plate.
std::optional<ContradictedPair> PairToSetAside(const InputTables& t, const PlateSolution& plate,
                                               const BuildSettings& build) {
  const int n = static_cast<int>(t.standards.size());
  if (n - 2 < FewestStandardsToCheck(build) || !PairsMayHide(n, build)) return std::nullopt;
  return MostContradictedPair(t, plate, build);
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

  PlateSolution plate;
  plate.standardsAsRead = stds;
  plate.robust = std::move(robust);
  PassLimits limits;
  PassesEnd end = RunPasses(t, build, answers, out, plate, limits);
  if (SetAsideWhatThePassesMissed(t, plate, end, build, out)) {
    end = RunPasses(t, build, answers, out, plate, limits);
  }
  if (TakeBackTheRobustStandards(t, plate, end, build, out)) {
    plate.restartedFromRobust = true;
    end = RunPasses(t, build, answers, out, plate, limits);
  }
  // A standard the others contradict is set aside, one at a time, and
  // then a pair of them that hid each other, as long as enough are left to
  // check the plate.
  while (end != PassesEnd::Answered &&
         static_cast<int>(t.standards.size()) > FewestStandardsToCheck(build)) {
    if (const auto contradicted = MostContradictedStandard(t, plate, build, false)) {
      out << kEol << "Plate check: " << ContradictionText(t, *contradicted) << kEol;
      t.standards.erase(t.standards.begin() + contradicted->at);
    } else if (const auto pair = PairToSetAside(t, plate, build)) {
      out << kEol << "Plate check: " << PairContradictionText(t, *pair) << kEol;
      t.standards.erase(t.standards.begin() + pair->second);
      t.standards.erase(t.standards.begin() + pair->first);
    } else {
      break;
    }
    out << "The passes start again from the other " << t.standards.size() << " standards" << kEol;
    end = RunPasses(t, build, answers, out, plate, limits);
  }
  if ((end == PassesEnd::NothingRejected || end == PassesEnd::ExcellentFit) &&
      TakeBackWhatThePlateExplains(t, plate, limits, build, out)) {
    end = RunPasses(t, build, answers, out, plate, limits);
  }
  if (FollowTheSurerRobustPlate(t, plate, end, build, out)) {
    plate.restartedFromRobust = true;
    end = RunPasses(t, build, answers, out, plate, limits);
  }
  plate.endedByAnswer = end == PassesEnd::Answered;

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
