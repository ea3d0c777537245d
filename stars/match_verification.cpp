#include "stars/match_verification.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "stars/false_alarm.h"
#include "stars/point_grid.h"

namespace velmora::stars {
namespace {

// The verified radius: this many times the scatter of one coordinate of
// the matches, within these bounds (pixels).
constexpr double kRadiusPerSigma = 3.5;
constexpr double kMinRadius = 1.0, kMaxRadius = 3.0;
// The refit looks for matches as far as where a chance star turns up for
// one found star in ten, within these bounds (pixels).
constexpr double kMinSearchRadius = 3.0, kMaxSearchRadius = 10.0;
constexpr int kRefitRounds = 15;
// The list's density about a found star is counted in a box this many
// pixels on each side of it.
constexpr double kDensityHalfBox = 128;
// The stars beyond the median distance from the frame's centre must bear
// the solution out on their own at this chance (when there are enough).
constexpr double kLog10OuterChance = -3.0;
constexpr int kMinOuterStars = 6;

struct Match {
  int found, listed;
  double distance;  // found pixels
};

double Distance(PlanePoint a, PlanePoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

class Verifier {
 public:
  explicit Verifier(const VerificationFrame& frame)
      : f_(frame), grid_(frame.listed, 16), owner_(frame.listed.size(), -1) {
    bool any = false;
    for (const PlanePoint& q : f_.listed) {
      if (!std::isfinite(q.x) || !std::isfinite(q.y)) continue;
      if (!any) minX_ = maxX_ = q.x, minY_ = maxY_ = q.y, any = true;
      minX_ = std::min(minX_, q.x), maxX_ = std::max(maxX_, q.x);
      minY_ = std::min(minY_, q.y), maxY_ = std::max(maxY_, q.y);
      ++listedCount_;
    }
  }

  MatchVerdict Run(const Similarity& candidate, double log10Searched);

 private:
  std::vector<int> Eligible(const Similarity& t) const;
  std::vector<Match> MatchAll(const Similarity& t, const std::vector<int>& eligible, double radius);
  std::optional<Similarity> RobustFit(const std::vector<Match>& matches) const;
  Similarity Settle(Similarity t, double radius);
  double LargestMove(const Similarity& from, const Similarity& to) const;
  double ChanceOfOne(const Similarity& t, int found, double radius) const;

  const VerificationFrame& f_;
  PointGrid grid_;
  std::vector<int> owner_;
  double minX_ = 0, maxX_ = 0, minY_ = 0, maxY_ = 0;
  int listedCount_ = 0;
};

// The brightest found stars inside the frame whose place on the list under
// t lies where the list has stars.
std::vector<int> Verifier::Eligible(const Similarity& t) const {
  std::vector<int> eligible;
  const std::optional<Similarity> inverse = t.Inverse();
  if (!inverse || listedCount_ == 0) return eligible;
  for (size_t i = 0; i < f_.found.size() && eligible.size() < kMaxVerifiedStars; ++i) {
    const PlanePoint p = f_.found[i];
    if (!(p.x >= 0 && p.y >= 0 && p.x < f_.width && p.y < f_.height)) continue;
    const PlanePoint q = inverse->Apply(p);
    if (q.x < minX_ || q.x > maxX_ || q.y < minY_ || q.y > maxY_) continue;
    eligible.push_back(static_cast<int>(i));
  }
  return eligible;
}

// Every eligible found star given to its nearest catalogue star within
// radius, each catalogue star to one found star only (the nearer).
std::vector<Match> Verifier::MatchAll(const Similarity& t, const std::vector<int>& eligible,
                                      double radius) {
  std::vector<Match> matches;
  for (const NearestPair& m : PairNearest(grid_, f_.found, &eligible, t, radius, owner_)) {
    matches.push_back({m.point, m.gridPoint, m.distance});
  }
  return matches;
}

// Least squares over the matches, twice more without those beyond three
// times the scatter of the last fit.
std::optional<Similarity> Verifier::RobustFit(const std::vector<Match>& matches) const {
  std::vector<Match> used = matches;
  std::optional<Similarity> fit;
  for (int round = 0; round < 3; ++round) {
    std::vector<PlanePoint> from, to;
    for (const Match& m : used) {
      from.push_back(f_.listed[m.listed]);
      to.push_back(f_.found[m.found]);
    }
    std::optional<Similarity> next = FitSimilarity(from, to);
    if (!next) break;
    fit = next;
    double square = 0;
    for (const Match& m : used) {
      square += std::pow(Distance(fit->Apply(f_.listed[m.listed]), f_.found[m.found]), 2);
    }
    const double limit = std::max(3 * std::sqrt(square / used.size()), 0.3);
    std::vector<Match> kept;
    for (const Match& m : used) {
      if (Distance(fit->Apply(f_.listed[m.listed]), f_.found[m.found]) <= limit) kept.push_back(m);
    }
    if (kept.size() == used.size() || kept.size() < 3) break;
    used = std::move(kept);
  }
  return fit;
}

// How far, at most over the frame, `to` puts a listed star from where
// `from` puts it.
double Verifier::LargestMove(const Similarity& from, const Similarity& to) const {
  const std::optional<Similarity> inverse = from.Inverse();
  if (!inverse) return INFINITY;
  double largest = 0;
  for (PlanePoint corner : {PlanePoint{0, 0}, PlanePoint{f_.width, 0}, PlanePoint{0, f_.height},
                            PlanePoint{f_.width, f_.height}}) {
    largest = std::max(largest, Distance(to.Apply(inverse->Apply(corner)), corner));
  }
  return largest;
}

// Refits over the matches within radius until the solution stops moving.
Similarity Verifier::Settle(Similarity t, double radius) {
  for (int round = 0; round < kRefitRounds; ++round) {
    const std::vector<Match> matches = MatchAll(t, Eligible(t), radius);
    if (matches.size() < 3) break;
    const std::optional<Similarity> next = RobustFit(matches);
    if (!next || !(next->Scale() > 0)) break;
    const double move = LargestMove(t, *next);
    t = *next;
    if (move < 0.01) break;
  }
  return t;
}

// The chance that a catalogue star lies within radius of the found star by
// chance: the list's density about the star's place on the list.
double Verifier::ChanceOfOne(const Similarity& t, int found, double radius) const {
  const std::optional<Similarity> inverse = t.Inverse();
  if (!inverse) return 1;
  const double scale = t.Scale();
  const PlanePoint q = inverse->Apply(f_.found[found]);
  const double half = kDensityHalfBox / scale;
  // The box is cut to the list's extent, so that its edge is not taken for
  // a thinning of the list.
  const double x0 = std::max(q.x - half, minX_), x1 = std::min(q.x + half, maxX_);
  const double y0 = std::max(q.y - half, minY_), y1 = std::min(q.y + half, maxY_);
  const double area = std::max(x1 - x0, 1.0) * std::max(y1 - y0, 1.0);
  const int count = grid_.CountInBox(x0, y0, x1, y1);
  const double density = count / area / (scale * scale);  // per found pixel
  return CoincidenceProbability(density, radius);
}

MatchVerdict Verifier::Run(const Similarity& candidate, double log10Searched) {
  MatchVerdict verdict;
  verdict.transform = candidate;
  if (listedCount_ == 0 || !(candidate.Scale() > 0)) return verdict;
  const std::optional<Similarity> inverse = candidate.Inverse();
  if (!inverse) return verdict;

  // Where a chance star turns up for one found star in ten.
  const double listArea = std::max((maxX_ - minX_) * (maxY_ - minY_), 1.0);
  const double density = listedCount_ / listArea / std::pow(candidate.Scale(), 2);
  const double search = std::clamp(std::sqrt(0.1 / (M_PI * std::max(density, 1e-12))),
                                   kMinSearchRadius, kMaxSearchRadius);
  Similarity t = Settle(candidate, search);

  // The radius from the scatter of the matches (the median distance of a
  // two-dimensional normal scatter is 1.1774 sigma).
  std::vector<Match> matches = MatchAll(t, Eligible(t), search);
  double radius = kMaxRadius;
  if (matches.size() >= 3) {
    std::vector<double> distances;
    for (const Match& m : matches) distances.push_back(m.distance);
    std::nth_element(distances.begin(), distances.begin() + distances.size() / 2, distances.end());
    const double sigma = distances[distances.size() / 2] / 1.1774;
    radius = std::clamp(kRadiusPerSigma * sigma, kMinRadius, kMaxRadius);
    t = Settle(t, radius);
  }

  const std::vector<int> eligible = Eligible(t);
  matches = MatchAll(t, eligible, radius);
  verdict.transform = t;
  verdict.eligible = static_cast<int>(eligible.size());
  verdict.matched = static_cast<int>(matches.size());
  verdict.radius = radius;
  std::vector<bool> matchedStar(f_.found.size(), false);
  double square = 0;
  for (const Match& m : matches) {
    matchedStar[m.found] = true;
    verdict.matches.emplace_back(m.found, m.listed);
    square += std::pow(Distance(t.Apply(f_.listed[m.listed]), f_.found[m.found]), 2);
  }
  verdict.rmsResidual = matches.empty() ? 0 : std::sqrt(square / matches.size());
  std::sort(verdict.matches.begin(), verdict.matches.end());

  // What chance gives, over all eligible stars and over the outer half.
  std::vector<double> chance(eligible.size()), fromCentre(eligible.size());
  const PlanePoint centre{f_.width / 2, f_.height / 2};
  for (size_t k = 0; k < eligible.size(); ++k) {
    chance[k] = ChanceOfOne(t, eligible[k], radius);
    fromCentre[k] = Distance(f_.found[eligible[k]], centre);
    verdict.expected += chance[k];
  }
  if (eligible.empty()) return verdict;
  const int n = verdict.eligible;
  verdict.log10Chance =
      std::min(0.0, Log10BinomialTail(n, verdict.matched, verdict.expected / n) + log10Searched);
  bool outerBearsOut = true;
  {
    std::vector<double> sorted = fromCentre;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    int outer = 0, outerMatched = 0;
    double outerExpected = 0;
    for (size_t k = 0; k < eligible.size(); ++k) {
      if (!(fromCentre[k] > median)) continue;
      ++outer;
      outerMatched += matchedStar[eligible[k]];
      outerExpected += chance[k];
    }
    if (outer >= kMinOuterStars) {
      outerBearsOut =
          Log10BinomialTail(outer, outerMatched, outerExpected / outer) < kLog10OuterChance;
    }
  }
  verdict.borneOut =
      verdict.log10Chance < kLog10VerifiedChance && outerBearsOut && verdict.matched >= 5;
  return verdict;
}

}  // namespace

MatchVerdict VerifyMatch(const VerificationFrame& frame, const Similarity& candidate,
                         double log10Searched) {
  Verifier verifier(frame);
  return verifier.Run(candidate, log10Searched);
}

std::string VerdictCountText(const MatchVerdict& verdict) {
  char text[200];
  std::snprintf(text, sizeof text,
                "%d of %d found stars lie within %.1f pixels of a catalogue star, where chance "
                "alone puts %.1f",
                verdict.matched, verdict.eligible, verdict.radius, verdict.expected);
  return text;
}

}  // namespace velmora::stars
