#include "stars/pattern_solver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "stars/false_alarm.h"
#include "stars/point_grid.h"

namespace velmora::stars {
namespace {

constexpr double kRadiansPerDegree = M_PI / 180;
// The levels of the search, each widened only while nothing certain was
// found: the brightest reference stars whose pairs seed candidates, and the
// listed stars that do, per seeding reference star.
struct Level {
  int firstReference, referenceStars, listedPerReference;
};
constexpr Level kLevels[] = {{0, 25, 3}, {0, 15, 16}};
// Then windows of fainter reference stars, each twice as deep as the one
// before, for a list that lacks the brightest stars: the listed stars the
// window's stars can stand for are about as many as lie above its end.
constexpr int kWindowStars = 30;
constexpr int kMaxWindowListed = 300;
// Candidates one search confirms at most: where nothing stands out (an
// unrelated list, a frame far beyond the tolerances) the search gives up
// after them, so that a refusal never takes long.
constexpr long kMaxConfirmations = 1500000;
// How far beyond the stated tolerances the search looks for the solution
// that would show a frame's true transform to lie outside them.
constexpr double kBandShift = 1.25, kBandScale = 1.5, kBandTilt = 1.5;
constexpr int kMinSeedListedStars = 12;
constexpr double kMinSeedLength = 50;  // pixels, as the listed pairs of the voting
// Position error of one seed star, pixels: bounds the slack of a candidate
// read from two stars and the radius its confirmations are looked for in.
constexpr double kSeedError = 0.3;
constexpr int kConfirmTests = 4;
constexpr int kConfirmNeeded = 2;
constexpr double kMaxConfirmRadius = 12;
// The match radii a solution is judged with (reference pixels); the most
// significant one is taken.
constexpr double kRadii[] = {1.5, 2.0, 3.0, 4.5, 6.5};
constexpr int kFitPasses = 8;
// The matcher may solve a frame in several passes (the turned catalogue,
// more stars): one more factor of ten for the chances those give.
constexpr double kLog10PassMargin = 1;

// "1 time in 4500", or in a power of ten when the number would not read.
std::string ChanceText(double log10Chance) {
  char text[40];
  if (-log10Chance < 6) {
    std::snprintf(text, sizeof text, "%.0f", std::pow(10.0, -log10Chance));
  } else {
    std::snprintf(text, sizeof text, "10^%.0f", -log10Chance);
  }
  return text;
}

struct Seed {
  double length;
  int i, j;       // listed stars
  double ux, uy;  // unit vector from i to j
};

struct Match {
  int reference, listed;
  double distance;  // reference pixels
};

double Distance(PlanePoint a, PlanePoint b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

class Solver {
 public:
  explicit Solver(const PatternProblem& problem)
      : p_(problem), grid_(problem.listed, 16), owner_(problem.listed.size(), -1) {
    band_ = problem.tolerances;
    band_.maxShift *= kBandShift;
    band_.scaleTolerance *= kBandScale;
    band_.maxTiltDegrees *= kBandTilt;
  }

  std::optional<PatternSolution> Run();
  const PatternRefusal& Refusal() const { return refusal_; }

 private:
  // The turn the search covers (the tolerance band's).
  double TiltRadians() const { return std::min(band_.maxTiltDegrees, 180.0) * kRadiansPerDegree; }
  bool AnyTurn() const { return band_.maxTiltDegrees >= 180; }
  bool WithinBand(const Similarity& t) const;
  void RefuseBeyond(const Similarity& t);
  bool Stopped();
  void Verify(const Similarity& t, double radius, double rms, double falseAlarm);
  PatternSolution SolutionOf(const Similarity& t, double radius, double rms, double falseAlarm);
  std::optional<PatternSolution> RefuseWithFrame();
  void SeedLevel(int firstReference, int referenceStars, int listedCount, int previousListed,
                 const std::vector<int>& relevant);
  bool Certain() const;
  std::vector<int> RelevantListedStars() const;
  bool PassesSeedBounds(const Similarity& t, double length, PlanePoint middle) const;
  bool WithinTolerances(const Similarity& t) const;
  bool Confirm(Similarity t, const std::vector<int>& nearby, Match* matched, int& count) const;
  void Evaluate(const std::vector<Match>& seedMatches);
  std::vector<Match> MatchAll(const Similarity& t, double radius);
  double Density(const Similarity& t) const;
  double Log10FalseAlarm(double density, int matches, double radius) const;

  const PatternProblem& p_;
  PointGrid grid_;
  double lever_ = 1;
  // Confirmations are looked for no farther than where a chance star turns
  // up one time in fifty.
  double confirmRadius_ = kMaxConfirmRadius;
  std::vector<int> owner_;  // scratch: the reference star a listed star is given to
  PatternTolerances band_;  // the tolerances widened: where the search looks
  std::optional<PatternSolution> best_;
  // The most certain solution found beyond the tolerances, within the band.
  std::optional<PatternSolution> bestBeyond_;
  Similarity bestBeyondTransform_;
  double bestCertainty_ = 0;  // log10 false alarm of the best judged so far, in or out
  int bestMatches_ = 0;
  // With the frame: best_ is the most significant verified solution within
  // the tolerances; verifiedBeyond_ the verified solution beyond them that
  // most found stars bear out, bestUnverified_ the verification that counted
  // most without bearing its candidate out; and the candidates verified so
  // far with their verdicts.
  std::optional<PatternSolution> verifiedBeyond_;
  std::optional<MatchVerdict> bestUnverified_;
  struct Verified {
    Similarity candidate;
    MatchVerdict verdict;
  };
  std::vector<Verified> verified_;
  bool stopped_ = false;
  long confirmations_ = 0;
  PatternRefusal refusal_;
};

// The listed stars a solution within the tolerances can lay onto the
// reference stars' area, brightest first.
std::vector<int> Solver::RelevantListedStars() const {
  double minX = p_.reference[0].x, maxX = minX, minY = p_.reference[0].y, maxY = minY;
  for (const PlanePoint& r : p_.reference) {
    minX = std::min(minX, r.x), maxX = std::max(maxX, r.x);
    minY = std::min(minY, r.y), maxY = std::max(maxY, r.y);
  }
  const double shift = band_.maxShift * std::sqrt(2.0) + 20;
  const double tol = band_.scaleTolerance;
  // How far the turn and scale move a star at distance d from the centre: d e.
  const double e = (1 + tol) * 2 * std::sin(std::min(TiltRadians(), M_PI) / 2) + tol;
  std::vector<int> relevant;
  for (size_t k = 0; k < p_.listed.size(); ++k) {
    const PlanePoint& q = p_.listed[k];
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) continue;
    const double reach = shift + e * Distance(q, p_.centre);
    if (q.x < minX - reach || q.x > maxX + reach || q.y < minY - reach || q.y > maxY + reach) {
      continue;
    }
    relevant.push_back(static_cast<int>(k));
  }
  if (!p_.listedRank.empty()) {
    std::stable_sort(relevant.begin(), relevant.end(),
                     [&](int a, int b) { return p_.listedRank[a] < p_.listedRank[b]; });
  }
  return relevant;
}

// A candidate read from two stars, with the slack their position errors give.
bool Solver::PassesSeedBounds(const Similarity& t, double length, PlanePoint middle) const {
  const double relative = 3 * kSeedError * std::sqrt(2.0) / length;
  const double scale = t.Scale();
  if (!(std::fabs(1 - 1 / scale) < band_.scaleTolerance + relative)) return false;
  // The turn from the cosine: a = scale cos(turn).
  if (!AnyTurn() && !(t.a > scale * std::cos(std::min(TiltRadians() + relative, M_PI)))) {
    return false;
  }
  const PlanePoint at = t.Apply(p_.centre);
  const double slack = 2 + 3 * kSeedError * (1 + 2 * Distance(middle, p_.centre) / length);
  const double limit = band_.maxShift + slack;
  return std::fabs(at.x - p_.centre.x) < limit && std::fabs(at.y - p_.centre.y) < limit;
}

namespace {

bool Within(const Similarity& t, PlanePoint centre, const PatternTolerances& tolerances) {
  const PlanePoint at = t.Apply(centre);
  const double maxShift = tolerances.maxShift;
  if (!(std::fabs(at.x - centre.x) < maxShift && std::fabs(at.y - centre.y) < maxShift)) {
    return false;
  }
  if (!(std::fabs(1 - 1 / t.Scale()) < tolerances.scaleTolerance)) return false;
  return tolerances.maxTiltDegrees >= 180 ||
         std::fabs(t.TurnRadians()) < tolerances.maxTiltDegrees * kRadiansPerDegree;
}

}  // namespace

bool Solver::WithinTolerances(const Similarity& t) const {
  return Within(t, p_.centre, p_.tolerances);
}

bool Solver::WithinBand(const Similarity& t) const { return Within(t, p_.centre, band_); }

void Solver::RefuseBeyond(const Similarity& t) {
  refusal_ = BeyondRefusal(t, p_.centre, p_.tolerances);
}

bool Solver::Stopped() {
  if (!stopped_ && p_.stop) stopped_ = p_.stop();
  return stopped_;
}

// Looks for the listed counterparts of the reference stars nearest the seed
// pair; refits after each one found. True once kConfirmNeeded are found;
// matched then holds the seed pair and its confirmations.
bool Solver::Confirm(Similarity t, const std::vector<int>& nearby, Match* matched,
                     int& count) const {
  PlanePoint from[2 + kConfirmNeeded], to[2 + kConfirmNeeded];
  for (int m = 0; m < count; ++m) {
    from[m] = p_.listed[matched[m].listed];
    to[m] = p_.reference[matched[m].reference];
  }
  int found = 0, tested = 0;
  for (int q : nearby) {
    if (tested == kConfirmTests) break;
    ++tested;
    // The error of the transform grows with the distance from the matched
    // stars, in units of their spread.
    PlanePoint mean{0, 0};
    for (int m = 0; m < count; ++m) mean.x += to[m].x / count, mean.y += to[m].y / count;
    double spread = 0;
    for (int m = 0; m < count; ++m) spread = std::max(spread, Distance(to[m], mean));
    const double radius = std::min(
        confirmRadius_,
        2 + 3 * kSeedError * (1 + Distance(p_.reference[q], mean) / std::max(spread, 1.0)));
    const std::optional<Similarity> inverse = t.Inverse();
    if (!inverse) return false;
    double distance = 0;
    const int listed =
        grid_.Nearest(inverse->Apply(p_.reference[q]), radius / t.Scale(), &distance);
    bool taken = listed < 0;
    for (int m = 0; m < count && !taken; ++m) taken = matched[m].listed == listed;
    if (!taken) {
      matched[count] = {q, listed, distance * t.Scale()};
      from[count] = p_.listed[listed];
      to[count] = p_.reference[q];
      ++count;
      if (const std::optional<Similarity> fit = FitSimilarity(from, to, count)) t = *fit;
      if (++found == kConfirmNeeded) return true;
    }
    if (kConfirmNeeded - found > kConfirmTests - tested) return false;
  }
  return false;
}

// Every reference star given to its nearest listed star within radius, each
// listed star to one reference star only (the nearer).
std::vector<Match> Solver::MatchAll(const Similarity& t, double radius) {
  std::vector<Match> matches;
  for (const NearestPair& m : PairNearest(grid_, p_.reference, nullptr, t, radius, owner_)) {
    matches.push_back({m.point, m.gridPoint, m.distance});
  }
  std::sort(matches.begin(), matches.end(),
            [](const Match& a, const Match& b) { return a.reference < b.reference; });
  return matches;
}

// The density of listed stars where the reference stars fall, per square
// reference pixel.
double Solver::Density(const Similarity& t) const {
  const std::optional<Similarity> inverse = t.Inverse();
  if (!inverse) return INFINITY;
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (const PlanePoint& r : p_.reference) {
    const PlanePoint q = inverse->Apply(r);
    minX = std::min(minX, q.x), maxX = std::max(maxX, q.x);
    minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
  }
  const double margin = 10;
  minX -= margin, minY -= margin, maxX += margin, maxY += margin;
  const double area = (maxX - minX) * (maxY - minY);
  const int count = grid_.CountInBox(minX, minY, maxX, maxY);
  const double scale = t.Scale();
  return count / area / (scale * scale);
}

// The chance that `matches` coincidences within radius, or more, come from
// the best of every solution the tolerances allow.
double Solver::Log10FalseAlarm(double density, int matches, double radius) const {
  const double chance = CoincidenceProbability(density, radius);
  const double searched =
      Log10DistinctSolutions(band_.maxShift, TiltRadians(), band_.scaleTolerance, lever_, radius) +
      std::log10(static_cast<double>(std::size(kRadii))) + kLog10PassMargin;
  const int n = static_cast<int>(p_.reference.size());
  return std::min(0.0, Log10BinomialTail(n, matches, chance) + searched);
}

void Solver::Evaluate(const std::vector<Match>& seedMatches) {
  std::vector<PlanePoint> from, to;
  for (const Match& m : seedMatches) {
    from.push_back(p_.listed[m.listed]);
    to.push_back(p_.reference[m.reference]);
  }
  std::optional<Similarity> fit = FitSimilarity(from, to);
  if (!fit) return;
  Similarity t = *fit;
  std::vector<int> previous;
  double radius = kRadii[std::size(kRadii) - 1];
  double falseAlarm = 0;
  std::vector<Match> used;
  for (int pass = 0; pass < kFitPasses; ++pass) {
    const std::vector<Match> all = MatchAll(t, kRadii[std::size(kRadii) - 1]);
    // The radius that makes the coincidences least likely by chance.
    const double density = Density(t);
    falseAlarm = INFINITY;
    for (double r : kRadii) {
      const int count = static_cast<int>(
          std::count_if(all.begin(), all.end(), [r](const Match& m) { return m.distance <= r; }));
      const double f = Log10FalseAlarm(density, count, r);
      if (f < falseAlarm) falseAlarm = f, radius = r;
    }
    // Nothing beyond what chance gives: not worth refining.
    if (pass == 0 && falseAlarm > -1) return;
    used.clear();
    for (const Match& m : all) {
      if (m.distance <= radius) used.push_back(m);
    }
    if (used.size() < 3) return;
    // Least squares over the matches, once more without the outliers.
    for (int round = 0; round < 2; ++round) {
      from.clear(), to.clear();
      for (const Match& m : used) {
        from.push_back(p_.listed[m.listed]);
        to.push_back(p_.reference[m.reference]);
      }
      fit = FitSimilarity(from, to);
      if (!fit) return;
      t = *fit;
      if (round == 1) break;
      double square = 0;
      for (const Match& m : used) {
        const PlanePoint at = t.Apply(p_.listed[m.listed]);
        square += std::pow(Distance(at, p_.reference[m.reference]), 2);
      }
      const double limit = std::max(3 * std::sqrt(square / used.size()), 0.5);
      std::vector<Match> kept;
      for (const Match& m : used) {
        if (Distance(t.Apply(p_.listed[m.listed]), p_.reference[m.reference]) <= limit) {
          kept.push_back(m);
        }
      }
      if (kept.size() == used.size() || kept.size() < 3) break;
      used = kept;
    }
    std::vector<int> set;
    for (const Match& m : used) set.push_back(m.reference * 65536 + m.listed);
    if (set == previous) break;
    previous = set;
  }

  // The settled solution, judged as it stands.
  const std::vector<Match> all = MatchAll(t, radius);
  const int count = static_cast<int>(all.size());
  if (count < kMinPatternMatches) return;
  falseAlarm = Log10FalseAlarm(Density(t), count, radius);
  if (falseAlarm < bestCertainty_ || bestMatches_ == 0) {
    bestCertainty_ = falseAlarm;
    bestMatches_ = count;
  }
  double square = 0;
  for (const Match& m : all) {
    square += std::pow(Distance(t.Apply(p_.listed[m.listed]), p_.reference[m.reference]), 2);
  }
  const double rms = std::sqrt(square / count);
  if (p_.frame) {
    Verify(t, radius, rms, falseAlarm);
    return;
  }
  const bool inside = WithinTolerances(t);
  if (!inside && !WithinBand(t)) return;
  std::optional<PatternSolution>& kept = inside ? best_ : bestBeyond_;
  if (kept && !(falseAlarm < kept->log10FalseAlarm)) return;
  if (!inside) bestBeyondTransform_ = t;
  kept = SolutionOf(t, radius, rms, falseAlarm);
}

PatternSolution Solver::SolutionOf(const Similarity& t, double radius, double rms,
                                   double falseAlarm) {
  PatternSolution solution;
  solution.transform = t;
  for (const Match& m : MatchAll(t, radius)) {
    solution.matches.emplace_back(m.reference, m.listed);
  }
  solution.matchRadius = radius;
  solution.rmsResidual = rms;
  solution.log10FalseAlarm = falseAlarm;
  const PlanePoint at = t.Apply(p_.centre);
  solution.shiftX = at.x - p_.centre.x;
  solution.shiftY = at.y - p_.centre.y;
  solution.scaleError = 1 - t.Scale();
  solution.rotationDegrees = -t.TurnRadians() / kRadiansPerDegree;
  return solution;
}

// A candidate that stands out, verified against the whole frame. Its refit
// decides: within the tolerances the candidate is a solution, beyond them
// the refit is the frame's true transform. Of the solutions, the most
// significant is kept, as without a frame; a candidate is kept as the
// search found it unless the refit moved it (then the refit is kept).
void Solver::Verify(const Similarity& t, double radius, double rms, double falseAlarm) {
  if (falseAlarm > kLog10AcceptedFalseAlarm) return;
  const VerificationFrame& frame = *p_.frame;
  // How far, at most over the frame, b lays a star from where a does.
  auto largestMove = [&frame](const Similarity& a, const Similarity& b) -> double {
    const std::optional<Similarity> inverse = a.Inverse();
    if (!inverse) return INFINITY;
    double largest = 0;
    for (PlanePoint corner : {PlanePoint{0, 0}, PlanePoint{frame.width, 0},
                              PlanePoint{0, frame.height}, PlanePoint{frame.width, frame.height}}) {
      largest = std::max(largest, Distance(b.Apply(inverse->Apply(corner)), corner));
    }
    return largest;
  };
  // A candidate that lays the frame where one verified before did, or
  // where its refit did, comes to the same verdict.
  const MatchVerdict* verdict = nullptr;
  for (const Verified& seen : verified_) {
    if (largestMove(seen.candidate, t) <= 2 || largestMove(seen.verdict.transform, t) <= 2) {
      verdict = &seen.verdict;
      break;
    }
  }
  if (!verdict) {
    // Every solution the search could have proposed, told apart at a pixel.
    const double searched =
        Log10DistinctSolutions(band_.maxShift, TiltRadians(), band_.scaleTolerance, lever_, 1.0) +
        kLog10PassMargin;
    verified_.push_back({t, VerifyMatch(frame, t, searched)});
    verdict = &verified_.back().verdict;
  }
  if (!verdict->borneOut) {
    if (!bestUnverified_ || verdict->matched - verdict->expected >
                                bestUnverified_->matched - bestUnverified_->expected) {
      bestUnverified_ = *verdict;
    }
    return;
  }
  if (!WithinTolerances(verdict->transform)) {
    if (!verifiedBeyond_ || verdict->matched > verifiedBeyond_->verdict->matched) {
      verifiedBeyond_ =
          SolutionOf(verdict->transform, verdict->radius, verdict->rmsResidual, falseAlarm);
      verifiedBeyond_->verdict = *verdict;
    }
    return;
  }
  if (best_ && !(falseAlarm < best_->log10FalseAlarm)) return;
  const bool asFound = WithinTolerances(t) && largestMove(t, verdict->transform) <= verdict->radius;
  best_ = asFound
              ? SolutionOf(t, radius, rms, falseAlarm)
              : SolutionOf(verdict->transform, verdict->radius, verdict->rmsResidual, falseAlarm);
  best_->verdict = *verdict;
}

// A certain solution inside the tolerances that nothing beyond them explains
// better.
bool Solver::Certain() const {
  if (!best_ || best_->log10FalseAlarm > kLog10AcceptedFalseAlarm ||
      static_cast<int>(best_->matches.size()) < kMinPatternMatches) {
    return false;
  }
  return !bestBeyond_ || !(bestBeyond_->log10FalseAlarm < best_->log10FalseAlarm);
}

// Seeds from the reference pairs of the window [firstReference,
// firstReference + referenceStars) against the listed pairs among the first
// listedCount relevant listed stars (those among the first previousListed
// alone were tried with this window's stars before).
void Solver::SeedLevel(int firstReference, int referenceStars, int listedCount, int previousListed,
                       const std::vector<int>& relevant) {
  const int referenceCount = static_cast<int>(p_.reference.size());
  const int endReference = std::min(referenceCount, firstReference + referenceStars);
  std::vector<Seed> seeds;
  const double shortest = kMinSeedLength * (1 - band_.scaleTolerance) - 5;
  for (int j = 1; j < listedCount; ++j) {
    if (j < previousListed) continue;
    for (int i = 0; i < j; ++i) {
      const PlanePoint pi = p_.listed[relevant[i]], pj = p_.listed[relevant[j]];
      const double length = Distance(pi, pj);
      if (length >= shortest) {
        seeds.push_back(
            {length, relevant[i], relevant[j], (pj.x - pi.x) / length, (pj.y - pi.y) / length});
      }
    }
  }
  std::sort(seeds.begin(), seeds.end(),
            [](const Seed& a, const Seed& b) { return a.length < b.length; });
  for (int b = firstReference + 1; b < endReference; ++b) {
    for (int a = firstReference; a < b; ++a) {
      if (Stopped()) return;
      const PlanePoint ra = p_.reference[a], rb = p_.reference[b];
      const double length = Distance(ra, rb);
      if (!(length >= kMinSeedLength)) continue;
      const PlanePoint middle{(ra.x + rb.x) / 2, (ra.y + rb.y) / 2};
      // The reference stars nearest the pair's middle confirm a seed.
      std::vector<std::pair<double, int>> byDistance;
      for (int q = 0; q < referenceCount; ++q) {
        if (q != a && q != b) byDistance.emplace_back(Distance(p_.reference[q], middle), q);
      }
      const size_t keep = std::min<size_t>(byDistance.size(), kConfirmTests);
      std::partial_sort(byDistance.begin(), byDistance.begin() + keep, byDistance.end());
      std::vector<int> nearby;
      for (size_t k = 0; k < keep; ++k) nearby.push_back(byDistance[k].second);

      const double relative = band_.scaleTolerance + 3 * kSeedError * std::sqrt(2.0) / length;
      const double low = length * (1 - relative), high = length * (1 + relative);
      auto first = std::lower_bound(seeds.begin(), seeds.end(), low,
                                    [](const Seed& seed, double v) { return seed.length < v; });
      // The turn of a seed read one way has the cosine dot, the other way
      // -dot: a small tilt leaves most seeds out before any arithmetic.
      const double rx = (rb.x - ra.x) / length, ry = (rb.y - ra.y) / length;
      const double angular = 3 * kSeedError * std::sqrt(2.0) / length;
      const double lowestCosine =
          AnyTurn() ? -2 : std::cos(std::min(TiltRadians() + angular, M_PI));
      for (auto seed = first; seed != seeds.end() && seed->length <= high; ++seed) {
        const double dot = seed->ux * rx + seed->uy * ry;
        for (int way = 0; way < 2; ++way) {
          if (!((way == 0 ? dot : -dot) > lowestCosine)) continue;
          const int from1 = way == 0 ? seed->i : seed->j, from2 = way == 0 ? seed->j : seed->i;
          const std::optional<Similarity> t =
              Similarity::FromTwoPoints(p_.listed[from1], p_.listed[from2], ra, rb);
          if (!t || !PassesSeedBounds(*t, length, middle)) continue;
          Match matched[2 + kConfirmNeeded] = {{a, from1, 0}, {b, from2, 0}};
          int count = 2;
          if (++confirmations_ > kMaxConfirmations) return;
          if (!Confirm(*t, nearby, matched, count)) continue;
          Evaluate(std::vector<Match>(matched, matched + count));
        }
      }
    }
  }
}

std::optional<PatternSolution> Solver::Run() {
  const int referenceCount = static_cast<int>(p_.reference.size());
  if (referenceCount < 3 || p_.listed.size() < 3) {
    refusal_.text = "too few stars to lay onto each other";
    return std::nullopt;
  }
  if (!(p_.tolerances.maxShift > 0) || !(p_.tolerances.scaleTolerance > 0) ||
      !(p_.tolerances.maxTiltDegrees > 0)) {
    refusal_.text = "a tolerance of 0 allows no solution";
    return std::nullopt;
  }
  for (const PlanePoint& r : p_.reference) lever_ = std::max(lever_, Distance(r, p_.centre));
  const std::vector<int> relevant = RelevantListedStars();
  if (relevant.size() < 2) {
    refusal_.text = "no catalogue star lies where the found stars can be within the tolerances";
    return std::nullopt;
  }
  {
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (int k : relevant) {
      minX = std::min(minX, p_.listed[k].x), maxX = std::max(maxX, p_.listed[k].x);
      minY = std::min(minY, p_.listed[k].y), maxY = std::max(maxY, p_.listed[k].y);
    }
    const double area = std::max((maxX - minX) * (maxY - minY), 1.0);
    const double density = relevant.size() / area;
    confirmRadius_ = std::clamp(std::sqrt(0.02 / (M_PI * density)), 2.0, kMaxConfirmRadius);
  }
  const int relevantCount = static_cast<int>(relevant.size());
  // A search can stop once its answer is known: a certain solution inside
  // the tolerances, or one beyond them that explains the stars better than
  // anything inside.
  auto settled = [this] {
    if (Stopped() || confirmations_ > kMaxConfirmations) return true;
    if (p_.frame) return best_.has_value() || verifiedBeyond_.has_value();
    if (Certain()) return true;
    return bestBeyond_ && bestBeyond_->log10FalseAlarm <= kLog10AcceptedFalseAlarm &&
           (!best_ || bestBeyond_->log10FalseAlarm < best_->log10FalseAlarm);
  };

  // The brightest reference stars first, with ever more listed stars; every
  // seed of a level is tried, so that of two solutions that both stand out
  // (a field with a repeating pattern) the better one is kept.
  int previousCount = 0;
  for (const Level& level : kLevels) {
    if (p_.brightestOnly && &level != &kLevels[0]) break;
    const int levelReference = std::min(referenceCount, level.referenceStars);
    const int count = std::min(
        relevantCount, std::max(level.listedPerReference * levelReference, kMinSeedListedStars));
    if (count <= previousCount) continue;
    SeedLevel(level.firstReference, levelReference, count, previousCount, relevant);
    previousCount = count;
    if (settled()) break;
  }
  // Then fainter windows of the reference stars.
  for (int first = kLevels[0].referenceStars;
       !p_.brightestOnly && !settled() && first < referenceCount; first *= 2) {
    const int count = std::min({relevantCount, 3 * (first + kWindowStars), kMaxWindowListed});
    SeedLevel(first, kWindowStars, count, 0, relevant);
  }
  if (p_.frame) return RefuseWithFrame();
  if (Stopped()) {
    refusal_.text = "stopped";
    refusal_.stopped = true;
    return std::nullopt;
  }
  if (Certain()) return best_;
  if (bestBeyond_ && (!best_ || bestBeyond_->log10FalseAlarm < best_->log10FalseAlarm) &&
      bestBeyond_->log10FalseAlarm <= -1) {
    RefuseBeyond(bestBeyondTransform_);
  } else if (bestMatches_ > 0) {
    refusal_.weight = 2;
    refusal_.text = "no certain match: at best " + std::to_string(bestMatches_) +
                    " found stars fall on catalogue stars, as chance alone gives 1 time in " +
                    ChanceText(bestCertainty_);
  } else {
    refusal_.text = "no pattern of the found stars is in the catalogue list";
    refusal_.weight = 1;
  }
  return std::nullopt;
}

std::optional<PatternSolution> Solver::RefuseWithFrame() {
  if (best_) return best_;
  if (Stopped()) {
    refusal_.text = "stopped";
    refusal_.stopped = true;
    return std::nullopt;
  }
  if (verifiedBeyond_) {
    RefuseBeyond(verifiedBeyond_->transform);
  } else if (bestUnverified_) {
    refusal_.weight = 2;
    refusal_.text = "no certain match: " + VerdictCountText(*bestUnverified_);
  } else if (bestMatches_ > 0) {
    refusal_.weight = 1;
    refusal_.text = "no pattern of the found stars stands out in the catalogue list (at best " +
                    std::to_string(bestMatches_) +
                    " fall on catalogue stars, no more than chance gives)";
  } else {
    refusal_.weight = 1;
    refusal_.text = "no pattern of the found stars is in the catalogue list";
  }
  return std::nullopt;
}

}  // namespace

// Which tolerance a solution beyond them passes, in the settings' terms.
PatternRefusal BeyondRefusal(const Similarity& t, PlanePoint centre,
                             const PatternTolerances& tolerances) {
  PatternRefusal refusal;
  const PlanePoint at = t.Apply(centre);
  const double shift = std::max(std::fabs(at.x - centre.x), std::fabs(at.y - centre.y));
  const double scale = std::fabs(1 - 1 / t.Scale());
  const double turn = std::fabs(t.TurnRadians()) / kRadiansPerDegree;
  refusal.weight = 3;
  refusal.transform = t;
  refusal.shiftX = at.x - centre.x;
  refusal.shiftY = at.y - centre.y;
  refusal.scaleError = 1 - t.Scale();
  refusal.rotationDegrees = -t.TurnRadians() / kRadiansPerDegree;
  // Every tolerance passed is named: a setting that mends only one of them
  // would still leave the frame refused.
  std::string parts;
  auto passes = [&](BeyondTolerance tolerance, double value, double limit, const char* format,
                    double shown, double shownLimit) {
    refusal.passed.push_back({tolerance, value, limit});
    char text[96];
    std::snprintf(text, sizeof text, format, shown, shownLimit);
    parts += parts.empty() ? "" : ", and ";
    parts += text;
  };
  if (tolerances.maxTiltDegrees < 180 && !(turn < tolerances.maxTiltDegrees)) {
    passes(BeyondTolerance::Turn, turn, tolerances.maxTiltDegrees,
           "turned by %.2f degrees, beyond the %.2f allowed", turn, tolerances.maxTiltDegrees);
  }
  if (!(scale < tolerances.scaleTolerance)) {
    passes(BeyondTolerance::Scale, scale, tolerances.scaleTolerance,
           "scaled by %.2f %%, beyond the %.2f %% allowed", 100 * scale,
           100 * tolerances.scaleTolerance);
  }
  if (!(shift < tolerances.maxShift) || refusal.passed.empty()) {
    passes(BeyondTolerance::Shift, shift, tolerances.maxShift,
           "shifted by %.0f pixels, beyond the %.0f allowed", shift, tolerances.maxShift);
  }
  refusal.text = "the stars fit the list " + parts;
  return refusal;
}

PatternRefusal ReflectedRefusal(const Similarity& t, const PatternTolerances& tolerances) {
  PatternRefusal refusal;
  refusal.weight = 3;
  refusal.transform = t;
  double turn = t.TurnRadians() / kRadiansPerDegree;
  const bool flipped = std::fabs(turn) > 90;
  if (flipped) turn = std::remainder(turn - 180, 360.0);
  refusal.reflection = flipped ? Reflection::Rows : Reflection::Columns;
  refusal.rotationDegrees = -turn;
  refusal.scaleError = 1 - t.Scale();
  refusal.text = flipped ? "the stars fit the list only flipped (its rows reversed)"
                         : "the stars fit the list only mirrored (its columns reversed)";
  if (tolerances.maxTiltDegrees < 180 && !(std::fabs(turn) < tolerances.maxTiltDegrees)) {
    char text[64];
    std::snprintf(text, sizeof text, " and turned by %.2f degrees", std::fabs(turn));
    refusal.text += text;
  }
  return refusal;
}

bool WithinPatternTolerances(const Similarity& t, PlanePoint centre,
                             const PatternTolerances& tolerances) {
  return Within(t, centre, tolerances);
}

std::optional<PatternSolution> SolveStarPattern(const PatternProblem& problem,
                                                PatternRefusal* refusal) {
  Solver solver(problem);
  std::optional<PatternSolution> solution = solver.Run();
  if (refusal) *refusal = solution ? PatternRefusal{} : solver.Refusal();
  return solution;
}

}  // namespace velmora::stars
