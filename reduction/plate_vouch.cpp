#include "reduction/plate_vouch.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <utility>

#include "common/fixed_field.h"
#include "common/plate_refusals.h"
#include "common/printable_text.h"
#include "reduction/contradicted_pair.h"
#include "reduction/measurement_scatter.h"
#include "reduction/plate_design.h"
#include "reduction/unchecked_scatter.h"

namespace velmora::reduction {

namespace {

constexpr double kArcsec = 206264.8;
// Two plates that put an object this many times farther apart than the
// scatter explains do not both rest on right standards.
constexpr double kBeyondScatter = 3.0;

// Standards that scatter about their plate this many times farther than
// their stated errors and the file's digits explain were not measured at
// the stars' places. Catalogue errors, proper motions and seeing add to
// the stated (pixel noise) errors on a real sky; sound plates stay within
// about twice them.
constexpr double kFarBeyondErrors = 20.0;

// How far beyond its Chauvenet limit a standard must lie from the plate
// of the others to count as contradicted: twice, so that a right standard
// the plate leans on, alone in its part of the chip, is all but never
// taken for a wrong one (one in a hundred thousand plates of 15).
constexpr double kFarBeyond = 2.0;

// A standard whose total offset from a plate lies within this many
// scatters (per axis) is explained by it: the 99 % point of the total
// offset of two axes.
constexpr double kExplainedWithin = 3.035;

// What the plate may be off at an object: kBeyondScatter times its
// uncertainty there, and at least this many arcsec.
constexpr double kMovesAtLeast = 1.0;

constexpr const char* kRoutine = "PLATE";

std::vector<int> Members(const std::vector<char>& member) {
  std::vector<int> list;
  for (int k = 0; k < static_cast<int>(member.size()); ++k) {
    if (member[k]) list.push_back(k);
  }
  return list;
}

// The scatter per axis (radians) of the standards listed about their plate:
// their residuals over the degrees of freedom the plate leaves, never below
// what their stated errors and the file's digits explain (a scatter
// measured below it is the luck of few standards, or of standards picked
// for fitting well).
double SoundScatter(const PlateDesign& d, const PlateUnknowns& plate, const std::vector<int>& list,
                    const std::vector<Standard>& all, PixelScale scale) {
  double residuals = 0, explained = 0;
  for (int k : list) {
    residuals += SquaredOffset(d, plate, k);
    const double e = ExplainedScatter(all[k], scale);
    explained += e * e;
  }
  const int count = static_cast<int>(list.size());
  const int freedom = count - d.p;
  const double fitted = freedom > 0 ? residuals / (2.0 * freedom) : 0;
  return std::sqrt(std::max(fitted, explained / std::max(count, 1)));
}

// How many standards lie within what explains their offset from a plate:
// the scatter, and the plate's uncertainty at their place (less their own
// pull on it for those it rests on).
int Explains(const PlateDesign& d, const PlateUnknowns& plate, const NormalFactor& factor,
             const std::vector<char>& member, double scatter) {
  int count = 0;
  for (int k = 0; k < d.n; ++k) {
    const double leverage = Leverage(factor, d.p, d.Row(k));
    const double explained = member[k] ? 1 - leverage : 1 + leverage;
    if (!(explained > 1e-9)) continue;
    count += SquaredOffset(d, plate, k) <=
             kExplainedWithin * kExplainedWithin * scatter * scatter * explained;
  }
  return count;
}

// How far beyond the Chauvenet limit of the standards read a rejected one
// must lie from the final plate before one standard of that plate alone
// may be what puts it there: the limit, and half as much again. A right
// standard lies beyond it by chance (2n)^-2.25 of the time, one in a
// thousand of 9 standards read and fewer of more.
constexpr double kRejectedFarOff = 1.5;

// A rejected standard that lies far off the final plate only because of
// one standard it rests on: the plate of the others without that one
// explains it. Alone in their part of the chip the two contradict each
// other, each far off the plate that holds the other, and nothing tells
// which is wrong; a wrong one the plate passes all but through shows no
// residual of its own, and the objects near it are as far off as it is.
struct OneAgainstOne {
  int rejected = 0, kept = 0;  // among the standards as read
  double offset = 0;           // of the rejected one from the final plate, radians
  double deviation = 0, limit = 0;
  int others = 0;  // the standards of the final fit but the kept one
};

std::optional<OneAgainstOne> RejectedOnOneStandard(const std::vector<Standard>& finalFit,
                                                   const PlateSolution& plate,
                                                   const BuildSettings& build) {
  const std::vector<Standard>& all = plate.standardsAsRead;
  const int n = static_cast<int>(all.size());
  std::vector<char> member(n, 0);
  for (const Standard& s : finalFit) member[s.index] = 1;
  const std::vector<int> list = Members(member);
  const PlateDesign d = MakePlateDesign(all, build.terms);
  const int m = static_cast<int>(list.size()), p = d.p;
  const int freedom = m - 1 - p;  // of the plate without one of them
  if (freedom <= 0 || m == n) return std::nullopt;
  PlateUnknowns unknowns;
  NormalFactor factor;
  if (!SolveFor(d, list.data(), m, unknowns, &factor)) return std::nullopt;
  const PixelScale scale = PixelScaleOf(plate.xiTerms, plate.etaTerms);
  auto residual = [&](int k) {
    const double* row = d.Row(k);
    return std::pair{d.xi[k] - PlateValue(unknowns.xi, p, row),
                     d.eta[k] - PlateValue(unknowns.eta, p, row)};
  };
  double residuals = 0, explained = 0;
  for (int k : list) {
    residuals += SquaredOffset(d, unknowns, k);
    const double e = ExplainedScatter(all[k], scale);
    explained += e * e;
  }
  const double scatter = SoundScatter(d, unknowns, list, all, scale);
  const double limit = kRejectedFarOff * std::sqrt(2 * std::log(2.0 * n));
  // Each standard's row whitened once: leverages and cross leverages are
  // then dot products.
  std::vector<UnknownsRow> whitened(n);
  for (int k = 0; k < n; ++k) whitened[k] = Whitened(factor, p, d.Row(k));
  auto dot = [&](int a, int b) {
    double sum = 0;
    for (int i = 0; i < p; ++i) sum += whitened[a][i] * whitened[b][i];
    return sum;
  };
  std::optional<OneAgainstOne> worst;
  for (int e = 0; e < n; ++e) {
    if (member[e]) continue;
    const double leverage = dot(e, e);
    const double deviation = std::sqrt(SquaredOffset(d, unknowns, e) / (1 + leverage)) / scatter;
    if (deviation <= limit || (worst && deviation <= worst->deviation)) continue;
    // The plate without standard w, from the final one: w's residual
    // divided by what it leaves to it, carried to e by their cross
    // leverage.
    const auto [ex, ey] = residual(e);
    double closest = kExplainedWithin;
    int by = -1;
    for (int w : list) {
      const double kept = 1 - dot(w, w);
      if (!(kept > 1e-9)) continue;
      const double c = dot(e, w);
      // Only a standard alone near the rejected one: without it the plate
      // there is less certain than a standard's own measurement.
      const double leverageWithout = leverage + c * c / kept;
      if (leverageWithout <= 1) continue;
      const auto [wx, wy] = residual(w);
      const double wSquared = (wx * wx + wy * wy) / kept;
      const double ew = ExplainedScatter(all[w], scale);
      const double scatterWithout = std::sqrt(std::max(
          std::max(residuals - wSquared, 0.0) / (2.0 * freedom), (explained - ew * ew) / (m - 1)));
      const double dx = ex + c * wx / kept, dy = ey + c * wy / kept;
      const double apart = std::sqrt((dx * dx + dy * dy) / (1 + leverageWithout)) / scatterWithout;
      if (apart <= closest) {
        closest = apart;
        by = w;
      }
    }
    if (by < 0) continue;
    worst = OneAgainstOne{e, by, std::sqrt(SquaredOffset(d, unknowns, e)), deviation, limit, m - 1};
  }
  return worst;
}

std::string Standards(int n) { return std::to_string(n) + " standard" + (n == 1 ? "" : "s"); }

std::string Spare(int n, int unknowns) {
  return std::to_string(std::max(n - unknowns, 0)) + " to spare";
}

}  // namespace

double MayBeOffAt(double scatter, double leverage) {
  return std::max(kMovesAtLeast / kArcsec, kBeyondScatter * scatter * std::sqrt(2 * leverage));
}

int FewestStandardsToCheck(const BuildSettings& build) {
  return std::max(2 * build.terms + 1, FewestStandardsToTrim(build.terms));
}

std::optional<PlateComparison> ComparePlates(const InputTables& t, const PlateSolution& plate,
                                             const BuildSettings& build) {
  const std::vector<Standard>& all = plate.standardsAsRead;
  const int n = static_cast<int>(all.size());
  const std::vector<char>& taken = plate.robust.takenBack;
  if (static_cast<int>(taken.size()) != n) return std::nullopt;
  std::vector<char> kept(n, 0);
  for (const Standard& s : t.standards) kept[s.index] = 1;
  PlateComparison result;
  if (kept == taken) {
    result.objects.resize(t.objects.size());
    return result;
  }

  // Both plates as least squares fits in the terms of all the standards:
  // the one of the standards the passes kept, the robust one of those it
  // took back.
  const PlateDesign d = MakePlateDesign(all, build.terms);
  const int p = d.p;
  const std::vector<int> keptList = Members(kept), takenList = Members(taken);
  PlateUnknowns passes, robust;
  NormalFactor passesFactor, robustFactor;
  if (!SolveFor(d, keptList.data(), static_cast<int>(keptList.size()), passes, &passesFactor) ||
      !SolveFor(d, takenList.data(), static_cast<int>(takenList.size()), robust, &robustFactor)) {
    return std::nullopt;
  }
  const PixelScale scale = PixelScaleOf(plate.xiTerms, plate.etaTerms);
  const double scatter = std::min(SoundScatter(d, passes, keptList, all, scale),
                                  SoundScatter(d, robust, takenList, all, scale));
  // Each plate's uncertainty at the object is the scatter times the root
  // of its leverage there, and the difference is allowed both. Two plates
  // that share most of their standards agree far closer than that when all
  // are right; but the standards one holds and the other does not are
  // those near either's cut, picked for their large residuals, and the
  // distance they cause is no sign of a wrong one. A wrong standard that
  // moves an object by less than this moves it by less than its stated
  // uncertainty.
  for (const ProgramObject& o : t.objects) {
    const UnknownsRow g = d.RowAt(o.x, o.y);
    const double dxi = PlateValue(passes.xi, p, g.data()) - PlateValue(robust.xi, p, g.data());
    const double deta = PlateValue(passes.eta, p, g.data()) - PlateValue(robust.eta, p, g.data());
    const double passesLeverage = Leverage(passesFactor, p, g.data());
    const double robustLeverage = Leverage(robustFactor, p, g.data());
    ObjectDisagreement r;
    r.apart = std::hypot(dxi, deta);
    r.explained = scatter * std::sqrt(2 * (passesLeverage + robustLeverage));
    r.passesAlone = scatter * std::sqrt(2 * passesLeverage);
    r.robustAlone = scatter * std::sqrt(2 * robustLeverage);
    result.objects.push_back(r);
  }
  result.passesExplain = Explains(d, passes, passesFactor, kept, scatter);
  result.robustExplain = Explains(d, robust, robustFactor, taken, scatter);
  return result;
}

std::optional<ContradictedStandard> MostContradictedStandard(const InputTables& t,
                                                             const PlateSolution& plate,
                                                             const BuildSettings& build,
                                                             bool byObjects) {
  const std::vector<Standard>& stds = t.standards;
  const int n = static_cast<int>(stds.size());
  const PlateDesign d = MakePlateDesign(stds, build.terms);
  const int freedom = n - 1 - d.p;  // of the plate of the others
  if (freedom <= 0) return std::nullopt;
  PlateUnknowns unknowns;
  NormalFactor factor;
  if (!SolveForAll(d, unknowns, &factor)) return std::nullopt;
  std::vector<double> squared(n), leverage(n);
  double residuals = 0;
  for (int k = 0; k < n; ++k) {
    squared[k] = SquaredOffset(d, unknowns, k);
    leverage[k] = Leverage(factor, d.p, d.Row(k));
    residuals += squared[k];
  }
  std::vector<UnknownsRow> objects;
  std::vector<double> objectLeverage;
  for (const ProgramObject& o : t.objects) {
    objects.push_back(d.RowAt(o.x, o.y));
    objectLeverage.push_back(Leverage(factor, d.p, objects.back().data()));
  }
  const double explained = ExplainedScatter(stds, PixelScaleOf(plate.xiTerms, plate.etaTerms));
  // The total offset of n right standards lies beyond z scatters with the
  // chance exp(-z^2 / 2) each: Chauvenet's limit, where half a standard is
  // expected beyond it, is sqrt(2 ln 2n).
  const double limit = kFarBeyond * std::sqrt(2 * std::log(2.0 * n));
  std::optional<ContradictedStandard> worst;
  for (int k = 0; k < n; ++k) {
    const double kept = 1 - leverage[k];
    if (!(kept > 1e-9)) continue;  // a standard the plate passes through whatever it holds
    // Without it: the others' residuals and its offset from their plate.
    const double others = std::max(residuals - squared[k] / kept, 0.0) / (2.0 * freedom);
    const double scatter = std::sqrt(std::max(others, explained * explained));
    const double deviation = std::sqrt(squared[k] / kept) / scatter;
    const double offset = std::sqrt(squared[k]) / kept;
    ContradictedStandard c{k, offset, deviation, limit};
    if (byObjects && deviation <= limit && deviation > kMovingLimit) {
      // Setting it aside moves each object by its offset times how far the
      // plate there follows it.
      double beyond = 1;
      for (std::size_t g = 0; g < objects.size(); ++g) {
        const double move =
            std::fabs(CrossLeverage(factor, d.p, objects[g].data(), d.Row(k))) * offset;
        const double allowed = MayBeOffAt(scatter, objectLeverage[g]);
        if (move > beyond * allowed) {
          beyond = move / allowed;
          c.object = static_cast<int>(g);
          c.moves = move;
          c.limit = kMovingLimit;
        }
      }
    }
    if (deviation <= c.limit || (worst && deviation <= worst->deviation)) continue;
    worst = c;
  }
  return worst;
}

std::string ContradictionText(const InputTables& t, const ContradictedStandard& c) {
  const std::vector<Standard>& stds = t.standards;
  std::string text =
      common::PrintableText(stds[c.at].id) + " lies" +
      common::FormatReal(kArcsec * c.offset, 8, 2) + " arcsec from the plate of the other " +
      std::to_string(stds.size() - 1) + " standards," + common::FormatReal(c.deviation, 6, 1) +
      " times what their scatter explains there (beyond" + common::FormatReal(c.limit, 5, 1) + ")";
  if (c.object >= 0) {
    text += ", and it moves " + common::PrintableText(t.objects[c.object].id) + " by" +
            common::FormatReal(kArcsec * c.moves, 7, 2) + " arcsec";
  }
  return text;
}

std::vector<std::string> ObjectsApart(const InputTables& t,
                                      const std::vector<ObjectDisagreement>& apart) {
  std::vector<std::string> reasons;
  for (std::size_t k = 0; k < apart.size(); ++k) {
    const ObjectDisagreement& a = apart[k];
    if (a.apart <= kBeyondScatter * a.explained) continue;
    reasons.push_back(common::PrintableText(t.objects[k].id) + " lies" +
                      common::FormatReal(kArcsec * a.apart, 8, 2) +
                      " arcsec from its place on the robust plate; the scatter explains" +
                      common::FormatReal(kArcsec * a.explained, 7, 2));
  }
  return reasons;
}

std::vector<std::string> ObjectsOffTheSurerRobustPlate(
    const InputTables& t, const std::vector<ObjectDisagreement>& apart) {
  std::vector<std::string> reasons;
  for (std::size_t k = 0; k < apart.size(); ++k) {
    const ObjectDisagreement& a = apart[k];
    if (!(a.robustAlone < a.passesAlone) || a.apart <= kBeyondScatter * a.robustAlone) continue;
    reasons.push_back(common::PrintableText(t.objects[k].id) + " lies" +
                      common::FormatReal(kArcsec * a.apart, 8, 2) +
                      " arcsec from its place on the robust plate; its uncertainty there is" +
                      common::FormatReal(kArcsec * a.robustAlone, 7, 2) + ", the plate's" +
                      common::FormatReal(kArcsec * a.passesAlone, 7, 2));
  }
  return reasons;
}

void VouchForPlate(const InputTables& t, const PlateSolution& plate, const BuildSettings& build,
                   std::ostream& out) {
  const RoutineStatus messages{0, &out};
  const int n = static_cast<int>(plate.standardsAsRead.size());
  const int unknowns = build.terms + 1, fewest = FewestStandardsToCheck(build);
  const std::string takes = "checking the plate's " + std::to_string(build.terms) +
                            " terms takes " + std::to_string(fewest) + " standards at least";
  if (n < fewest) {
    messages.Report(kRoutine, Standards(n) + " for " + std::to_string(unknowns) +
                                  " unknowns per axis: " + Spare(n, unknowns) + "; " + takes);
    throw GridfixError(common::kTooFewToCheck.errorCode);
  }
  const int kept = static_cast<int>(t.standards.size());
  if (kept < fewest) {
    messages.Report(kRoutine, "the final fit rests on " + Standards(kept) + " of " +
                                  std::to_string(n) + ": " + Spare(kept, unknowns) + "; " + takes);
    throw GridfixError(common::kTooFewToCheck.errorCode);
  }

  const double scatter = std::sqrt((plate.xi.s * plate.xi.s + plate.eta.s * plate.eta.s) / 2);
  const double explained =
      TypicalExplainedScatter(t.standards, PixelScaleOf(plate.xiTerms, plate.etaTerms));
  if (scatter > kFarBeyondErrors * explained) {
    messages.Report(kRoutine,
                    "the " + Standards(kept) + " of the final fit scatter" +
                        common::FormatReal(kArcsec * scatter, 7, 2) + " arcsec about it," +
                        common::FormatReal(scatter / explained, 6, 0) + " times the" +
                        common::FormatReal(kArcsec * explained, 6, 3) +
                        " arcsec the stated errors of most of them and the file's digits explain");
    throw GridfixError(common::kScatterBeyondErrors.errorCode);
  }

  auto refuseContradicted = [&](const ContradictedStandard& contradicted) {
    messages.Report(kRoutine, ContradictionText(t, contradicted));
    if (plate.endedByAnswer) {
      messages.Report(kRoutine, "the answer x ended the passes before it could be set aside");
    } else if (contradicted.object >= 0 && kept > fewest) {
      messages.Report(kRoutine, "setting it aside would move " +
                                    common::PrintableText(t.objects[contradicted.object].id) +
                                    " as far: the plate there rests on it alone");
    } else {
      messages.Report(kRoutine,
                      "setting it aside would leave " + Standards(kept - 1) + "; " + takes);
    }
    throw GridfixError(common::kStandardContradicted.errorCode);
  };
  if (const auto contradicted = MostContradictedStandard(t, plate, build, false)) {
    refuseContradicted(*contradicted);
  }

  if (const auto pair = RejectedOnOneStandard(t.standards, plate, build)) {
    const std::vector<Standard>& all = plate.standardsAsRead;
    messages.Report(kRoutine, common::PrintableText(all[pair->rejected].id) + ", rejected, lies" +
                                  common::FormatReal(kArcsec * pair->offset, 8, 2) +
                                  " arcsec from the final plate," +
                                  common::FormatReal(pair->deviation, 6, 1) +
                                  " times what its scatter explains there (beyond" +
                                  common::FormatReal(pair->limit, 5, 1) + ")");
    messages.Report(kRoutine, "the plate of the other " + Standards(pair->others) + " without " +
                                  common::PrintableText(all[pair->kept].id) +
                                  " explains it: the two contradict each other and nothing "
                                  "tells which is right");
    throw GridfixError(common::kStandardContradicted.errorCode);
  }

  const RobustPlate& robust = plate.robust;
  const auto compared = robust.trimmed ? ComparePlates(t, plate, build) : std::nullopt;
  if (!compared) {
    messages.Report(kRoutine,
                    "the " + Standards(n) + " cannot tell the terms of the robust plate apart");
    throw GridfixError(common::kTooFewToCheck.errorCode);
  }
  const std::vector<std::string> reasons = ObjectsApart(t, compared->objects);
  if (reasons.empty()) {
    // Each standard is also judged by how far it moves the objects. One
    // that moves an object farther than the plate may be off there is not
    // set aside: a right one would move the object as far the other way.
    if (const auto moving = MostContradictedStandard(t, plate, build, true)) {
      refuseContradicted(*moving);
    }
    // Two wrong standards of few may hide each other from both checks.
    if (PairsMayHide(kept, build)) {
      if (const auto pair = MostContradictedPair(t, plate, build)) {
        messages.Report(kRoutine, PairContradictionText(t, *pair));
        if (kept - 2 < fewest) {
          messages.Report(kRoutine,
                          "setting them aside would leave " + Standards(kept - 2) + "; " + takes);
        } else if (plate.endedByAnswer) {
          messages.Report(kRoutine, "the answer x ended the passes before they could be set aside");
        } else {
          messages.Report(kRoutine,
                          "the passes ran again with the standards taken back, and no check set "
                          "them aside");
        }
        throw GridfixError(common::kStandardContradicted.errorCode);
      }
    }
    if (const auto unchecked = ScatterThePassesCouldNotCheck(t, plate, build)) {
      messages.Report(kRoutine, UncheckedScatterText(*unchecked));
      messages.Report(kRoutine, UncheckedScatterReason(*unchecked, build));
      throw GridfixError(common::kTooFewToCheck.errorCode);
    }
    return;
  }
  for (const std::string& reason : reasons) messages.Report(kRoutine, reason);
  const std::string takenBack =
      "the robust plate takes back " + std::to_string(robust.taken) + " of " + Standards(n);
  if (!robust.dependable) {
    messages.Report(kRoutine, takenBack + ": " + Spare(robust.taken, unknowns) +
                                  ", too few to check its " + std::to_string(build.terms) +
                                  " terms and tell which plate is right");
  } else if (robust.taken < fewest) {
    messages.Report(kRoutine,
                    takenBack + ", too few for the passes to start again from them; " + takes);
  } else if (!plate.restartedFromRobust && !plate.endedByAnswer) {
    messages.Report(kRoutine,
                    takenBack + " and explains " + std::to_string(compared->robustExplain) +
                        " of them, the passes' plate " + std::to_string(compared->passesExplain) +
                        ": neither can be told right");
  } else if (plate.endedByAnswer) {
    messages.Report(kRoutine, takenBack +
                                  "; the answer x ended the passes before they could start "
                                  "again from them");
  } else {
    messages.Report(kRoutine,
                    takenBack + "; the passes started again from them and still disagree with it");
  }
  throw GridfixError(common::kPlatesDisagree.errorCode);
}

}  // namespace velmora::reduction
