#include "reduction/plate_vouch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <string>

#include "common/fixed_field.h"
#include "common/plate_refusals.h"
#include "common/printable_text.h"
#include "reduction/plate_design.h"

namespace velmora::reduction {

namespace {

constexpr double kArcsec = 206264.8;
// Two plates that put an object this many times farther apart than the
// scatter explains do not both rest on right standards.
constexpr double kBeyondScatter = 3.0;

constexpr const char* kRoutine = "PLATE";

std::vector<int> Members(const std::vector<char>& member) {
  std::vector<int> list;
  for (int k = 0; k < static_cast<int>(member.size()); ++k) {
    if (member[k]) list.push_back(k);
  }
  return list;
}

// The scatter per axis (radians) that the digits of the file alone give a
// standard: catalogue positions to 0.001 s and 0.01", pixel positions to
// 0.01 pixel, each rounded (an even error over its step, whose variance is
// a twelfth of the step squared). A scatter measured below it is the luck
// of few standards.
double DigitsScatter(const PlateSolution& plate) {
  constexpr double kRaStep = 0.015, kDecStep = 0.01, kPixelStep = 0.01;
  const std::vector<double>& a = plate.xiTerms.value;
  const std::vector<double>& b = plate.etaTerms.value;
  const double pixel =
      kArcsec / 2048 * kPixelStep * std::max(std::hypot(a[0], b[0]), std::hypot(a[1], b[1]));
  const double variance = (kRaStep * kRaStep + kDecStep * kDecStep) / 24 + pixel * pixel / 12;
  return std::sqrt(variance) / kArcsec;
}

std::string Standards(int n) { return std::to_string(n) + " standard" + (n == 1 ? "" : "s"); }

}  // namespace

int FewestStandardsToCheck(const BuildSettings& build) {
  return std::max(2 * build.terms + 1, FewestStandardsToTrim(build.terms));
}

std::optional<std::vector<ObjectDisagreement>> DisagreementAtObjects(const InputTables& t,
                                                                     const PlateSolution& plate,
                                                                     const BuildSettings& build) {
  const std::vector<Standard>& all = plate.standardsAsRead;
  const int n = static_cast<int>(all.size());
  const std::vector<char>& taken = plate.robust.takenBack;
  if (static_cast<int>(taken.size()) != n) return std::nullopt;
  std::vector<char> kept(n, 0);
  for (const Standard& s : t.standards) kept[s.index] = 1;
  if (kept == taken) return std::vector<ObjectDisagreement>(t.objects.size());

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
  // A plate's value at a row g is the sum over its standards of
  // g' (X'X)^-1 x_k times the standard's coordinate. For the same scatter
  // on every standard, the variance of the difference of the two plates is
  // the scatter squared times the sum of the squared differences of those
  // weights: the two plates' leverages at g less twice the overlap of their
  // weights on the standards both hold, which in the whitened rows
  // z = L^-1 x is z_A(g)' M z_B(g) with M the sum of z_A(x_k) z_B(x_k)'.
  std::array<double, kMaxUnknowns * kMaxUnknowns> overlap{};
  for (int k = 0; k < n; ++k) {
    if (!kept[k] || !taken[k]) continue;
    const UnknownsRow a = Whitened(passesFactor, p, d.Row(k));
    const UnknownsRow b = Whitened(robustFactor, p, d.Row(k));
    for (int i = 0; i < p; ++i) {
      for (int j = 0; j < p; ++j) overlap[i * p + j] += a[i] * b[j];
    }
  }
  std::vector<ObjectDisagreement> result;
  for (const ProgramObject& o : t.objects) {
    const UnknownsRow g = d.RowAt(o.x, o.y);
    const double dxi = PlateValue(passes.xi, p, g.data()) - PlateValue(robust.xi, p, g.data());
    const double deta = PlateValue(passes.eta, p, g.data()) - PlateValue(robust.eta, p, g.data());
    const UnknownsRow a = Whitened(passesFactor, p, g.data());
    const UnknownsRow b = Whitened(robustFactor, p, g.data());
    double weights = 0;
    for (int i = 0; i < p; ++i) {
      weights += a[i] * a[i] + b[i] * b[i];
      for (int j = 0; j < p; ++j) weights -= 2 * a[i] * overlap[i * p + j] * b[j];
    }
    ObjectDisagreement r;
    r.apart = std::hypot(dxi, deta);
    r.explained = std::max(plate.robust.scatter, DigitsScatter(plate)) *
                  std::sqrt(2 * std::max(weights, 0.0));
    result.push_back(r);
  }
  return result;
}

void VouchForPlate(const InputTables& t, const PlateSolution& plate, const BuildSettings& build,
                   std::ostream& out) {
  const RoutineStatus messages{0, &out};
  const int n = static_cast<int>(plate.standardsAsRead.size());
  const int unknowns = build.terms + 1, fewest = FewestStandardsToCheck(build);
  if (n < fewest) {
    messages.Report(kRoutine,
                    Standards(n) + " for " + std::to_string(unknowns) +
                        " unknowns per axis: " + std::to_string(std::max(n - unknowns, 0)) +
                        " to spare; checking the plate's " + std::to_string(build.terms) +
                        " terms takes " + std::to_string(fewest) + " standards at least");
    throw GridfixError(common::kTooFewToCheck.errorCode);
  }
  const RobustPlate& robust = plate.robust;
  if (robust.dependable) return;
  const auto apart = robust.trimmed ? DisagreementAtObjects(t, plate, build) : std::nullopt;
  if (!apart) {
    messages.Report(kRoutine,
                    "the " + Standards(n) + " cannot tell the terms of the robust plate apart");
    throw GridfixError(common::kTooFewToCheck.errorCode);
  }
  bool disagree = false;
  for (std::size_t k = 0; k < apart->size(); ++k) {
    const ObjectDisagreement& a = (*apart)[k];
    if (a.apart <= kBeyondScatter * a.explained) continue;
    disagree = true;
    messages.Report(kRoutine, common::PrintableText(t.objects[k].id) + " lies" +
                                  common::FormatReal(kArcsec * a.apart, 8, 2) +
                                  " arcsec from its place on the robust plate; the scatter "
                                  "explains" +
                                  common::FormatReal(kArcsec * a.explained, 7, 2));
  }
  if (!disagree) return;
  messages.Report(kRoutine, "the robust plate takes back " + std::to_string(robust.taken) + " of " +
                                Standards(n) + ": " + std::to_string(robust.taken - unknowns) +
                                " to spare, too few to check its " + std::to_string(build.terms) +
                                " terms and tell which plate is right");
  throw GridfixError(common::kPlatesDisagree.errorCode);
}

}  // namespace velmora::reduction
