#include "stars/star_matcher.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/message_service.h"
#include "stars/angles.h"

namespace velmora::stars {
namespace {

constexpr float kMinPairLengthSquare = 2500.0f;  // pairs must be longer than 50 pixels
constexpr double kPairGridCell = 64;             // pixels
// The stop check is asked at most this often during a solution.
constexpr auto kStopCheckInterval = std::chrono::milliseconds(5);

}  // namespace

StarMatcher::StarMatcher(SettingsSource settings)
    : sourceX(kMaxCatalogStars),
      sourceY(kMaxCatalogStars),
      workX(kMaxCatalogStars),
      workY(kMaxCatalogStars),
      decRad(kMaxCatalogStars),
      raRad(kMaxCatalogStars),
      magnitude(kMaxCatalogStars),
      // Cleared by every BuildPairs before it is voted into: until then its
      // 8 MB are not touched.
      voteGrid(static_cast<size_t>(kVoteGridSize) * kVoteGridSize),
      settings_(std::move(settings)) {
  AllocateWorkArrays();
  LoadTolerances();
}

void StarMatcher::SetSettingsSource(SettingsSource settings) { settings_ = std::move(settings); }

MatchSettings StarMatcher::CurrentSettings() const {
  return settings_ ? settings_() : MatchSettings{};
}

void StarMatcher::AllocateWorkArrays() {
  hitScaleRatio.assign(kMaxHits, 0);
  hitAngleDiff.assign(kMaxHits, 0);
  hitShiftX.assign(kMaxHits, 0);
  hitShiftY.assign(kMaxHits, 0);
  // Every star takes part until the user switches it off.
  enabled.assign(kMaxCatalogStars, 1);
}

void StarMatcher::FreeWorkArrays() {
  std::vector<double>().swap(hitScaleRatio);
  std::vector<double>().swap(hitAngleDiff);
  std::vector<double>().swap(hitShiftX);
  std::vector<double>().swap(hitShiftY);
  std::vector<uint8_t>().swap(enabled);
}

void StarMatcher::RefreshTolerances() {
  const MatchSettings settings = CurrentSettings();
  // Votes of larger shifts would fall outside the searched cells or the grid.
  maxShift = std::min(settings.maxShift, kMaxShiftLimit);
  scaleTolerance = settings.scaleTolerance;
  maxTilt = settings.maxTilt;
}

void StarMatcher::LoadTolerances() {
  pairCount = 0;
  hitCount = 0;
  pairArraysAllocated = 0;
  ForgetReferenceStars();
  RefreshTolerances();
}

void StarMatcher::ForgetReferenceStars() {
  referenceStars_.clear();
  referenceIndex_.clear();
  referencePairs_.clear();
  ++votesChanged_;
}

// The index of the reference star at (x, y), added when new. The voters
// pass the same coordinates every time a star takes part in a pair.
int StarMatcher::ReferenceStar(double x, double y) {
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  uint32_t bx, by;
  std::memcpy(&bx, &fx, sizeof bx);
  std::memcpy(&by, &fy, sizeof by);
  const uint64_t key = static_cast<uint64_t>(bx) << 32 | by;
  const auto [at, added] =
      referenceIndex_.try_emplace(key, static_cast<int>(referenceStars_.size()));
  if (added) referenceStars_.push_back({x, y});
  return at->second;
}

void StarMatcher::ResetWorkingPositions() {
  std::copy_n(sourceX.begin(), catalogStarCount, workX.begin());
  std::copy_n(sourceY.begin(), catalogStarCount, workY.begin());
}

// --- pairs -------------------------------------------------------------------

bool StarMatcher::AllocatePairArrays(int) {
  // The listed pairs are found through the grid of their stars when a
  // reference pair asks; there is nothing to make room for.
  pairArraysAllocated = 1;
  return true;
}

void StarMatcher::FreePairArrays() {
  pairGrid_.reset();
  std::vector<PlanePoint>().swap(pairPoints_);
  std::vector<int>().swap(pairStars_);
  listedPairCount_ = 0;
  pairArraysAllocated = 0;
}

StarMatcher::PairGeometry StarMatcher::Geometry(int k, int l) const {
  PairGeometry pair;
  pair.dx = pairStarX_[k] - pairStarX_[l];
  pair.dy = pairStarY_[k] - pairStarY_[l];
  pair.length = std::sqrt(pair.dx * pair.dx + pair.dy * pair.dy);
  if (pair.dy == 0) pair.dy = 0.0001f;
  pair.midX = pairStarX_[k] - pair.dx / 2;
  pair.midY = pairStarY_[k] - pair.dy / 2;
  return pair;
}

namespace {

// Whether the stars k and l (positions as stored) are more than 50 pixels
// apart, in the single precision the listed pairs are measured in.
bool FarEnough(float xk, float yk, float xl, float yl) {
  const float dx = xk - xl, dy = yk - yl;
  return dx * dx + dy * dy > kMinPairLengthSquare;
}

}  // namespace

void StarMatcher::ClearVoteGrid() {
  // The matching builds its pairs dozens of times per frame, and a vote
  // touches a few cells of the grid's 8 MB.
  if (cleanGridData_ != nullptr && cleanGridData_ == voteGrid.data()) {
    for (size_t cell : votedCells_) voteGrid[cell] = 0;
  } else {
    common::ClearLargeBuffer(voteGrid.data(), voteGrid.size() * sizeof(VoteCount));
  }
  votedCells_.clear();
  cleanGridData_ = voteGrid.data();
}

void StarMatcher::BuildPairs(int n, float magnitudeLimit) {
  ClearVoteGrid();
  n = std::clamp(n, 0, kMaxCatalogStars);

  // The stars that take part, in index order.
  pairStarX_.assign(workX.begin(), workX.begin() + n);
  pairStarY_.assign(workY.begin(), workY.begin() + n);
  pairStars_.clear();
  pairPoints_.clear();
  for (int k = 0; k < n; ++k) {
    if (!(magnitudeLimit >= magnitude[k] || magnitudeLimit == kNoMagnitudeLimit)) continue;
    if (!std::isfinite(workX[k]) || !std::isfinite(workY[k])) continue;
    pairStars_.push_back(k);
    pairPoints_.push_back({workX[k], workY[k]});
  }
  pairGrid_.emplace(pairPoints_, kPairGridCell);
  pairArraysAllocated = 1;

  // The listed pairs are every pair of these stars but those of 50 pixels
  // or less, which the grid finds.
  const long long m = static_cast<long long>(pairStars_.size());
  long long close = 0;
  for (size_t a = 0; a < pairPoints_.size(); ++a) {
    const PlanePoint p = pairPoints_[a];
    const float xk = pairStarX_[pairStars_[a]], yk = pairStarY_[pairStars_[a]];
    pairGrid_->ForEachInBox(p.x - 51, p.y - 51, p.x + 51, p.y + 51, [&](uint32_t b) {
      if (b <= a) return;
      close += !FarEnough(xk, yk, pairStarX_[pairStars_[b]], pairStarY_[pairStars_[b]]);
    });
  }
  listedPairCount_ = static_cast<int>(m * (m - 1) / 2 - close);
  // The last listed pair in listed-pair order: the shift of the last pair a
  // vote compares.
  lastPairKey_ = 0;
  bool found = false;
  for (long long a = m - 2; a >= 0 && !found; --a) {
    const int k = pairStars_[a];
    for (long long b = m - 1; b > a && !found; --b) {
      const int l = pairStars_[b];
      if (FarEnough(pairStarX_[k], pairStarY_[k], pairStarX_[l], pairStarY_[l])) {
        lastPairKey_ = static_cast<uint32_t>(k) << 16 | static_cast<uint32_t>(l);
        found = true;
      }
    }
  }

  // The solution looks at every loaded star within the limit, not only the
  // first n that are paired: a list need not come brightest first, and its
  // first stars may all lie in one part of the field.
  solverStars_.clear();
  const int loaded =
      std::clamp(std::max(n, static_cast<int>(catalogStarCount)), 0, kMaxCatalogStars);
  // The verification counts every loaded star: the list's density over
  // the frame is what chance has to work with.
  listedAll_.clear();
  for (int k = 0; k < loaded; ++k) listedAll_.push_back({workX[k], workY[k]});
  for (int k = 0; k < loaded; ++k) {
    if (!(magnitudeLimit >= magnitude[k] || magnitudeLimit == kNoMagnitudeLimit)) continue;
    if (!std::isfinite(workX[k]) || !std::isfinite(workY[k])) continue;
    solverStars_.push_back({{workX[k], workY[k]}, magnitude[k]});
  }
  ForgetReferenceStars();
}

namespace {

// The box, relative to a star, that holds every partner at a distance from
// `shortest` to `longest` in a direction whose pair angle atan(dx / dy) lies
// within `tilt` of `angle` (radians), on the side `side` (+1 or -1).
struct Box {
  double minX, minY, maxX, maxY;
};
Box ArcBox(double angle, double tilt, double shortest, double longest, int side) {
  Box box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (double phi : {angle - tilt, angle, angle + tilt}) {
    for (double r : {shortest, longest}) {
      const double x = -side * r * std::sin(phi), y = -side * r * std::cos(phi);
      box.minX = std::min(box.minX, x), box.maxX = std::max(box.maxX, x);
      box.minY = std::min(box.minY, y), box.maxY = std::max(box.maxY, y);
    }
  }
  // The arc between two samples bulges out by at most its sagitta.
  const double sagitta = longest * (1 - std::cos(tilt / 2)) + 1;
  return {box.minX - sagitta, box.minY - sagitta, box.maxX + sagitta, box.maxY + sagitta};
}

}  // namespace

int StarMatcher::VoteReferencePair(double length, double angle, double x1, double y1, double x2,
                                   double y2) {
  if (std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2)) {
    const int a = ReferenceStar(x1, y1), b = ReferenceStar(x2, y2);
    if (a != b) referencePairs_.emplace_back(a, b);
    ++votesChanged_;
  }
  if (hitCount >= kMaxHits) return 0;
  RefreshTolerances();
  lastShiftX = lastShiftY = 0;
  const double mx = x1 + (x2 - x1) / 2;
  const double my = y1 + (y2 - y1) / 2;

  candidates_.clear();
  auto consider = [&](int k, int l) {
    if (!FarEnough(pairStarX_[k], pairStarY_[k], pairStarX_[l], pairStarY_[l])) return;
    const PairGeometry pair = Geometry(k, l);
    const double sx = mx - pair.midX;
    const double sy = my - pair.midY;
    if (!(std::fabs(sx) < maxShift && std::fabs(sy) < maxShift)) return;
    const double ratio = pair.length / length;
    if (!(std::fabs(1 - ratio) < scaleTolerance)) return;
    const float pairAngle = static_cast<float>(std::atan(pair.dx / pair.dy));
    const double d = (pairAngle - angle) * kDegreesPerRadian;
    if (!(std::fabs(d) < maxTilt)) return;
    const uint32_t key = static_cast<uint32_t>(k) << 16 | static_cast<uint32_t>(l);
    candidates_.push_back({key, ratio, d, sx, sy});
  };

  if (pairGrid_ && listedPairCount_ > 0 && maxShift > 0 && scaleTolerance > 0 &&
      std::isfinite(mx) && std::isfinite(my) && length > 0 && std::isfinite(length)) {
    // A hit's stars lie within the shift and half the longest possible pair
    // of the reference midpoint; its partner is placed by the midpoint and
    // the length (and, with a small tilt, the direction). One pixel of slack
    // everywhere: the exact tests above decide.
    const double longest = length * (1 + scaleTolerance) + 1;
    const double shortest = std::max(0.0, length * (1 - scaleTolerance) - 1);
    const double s = maxShift + 1;
    const double tilt = std::fabs(maxTilt) / kDegreesPerRadian + 0.001;
    const bool narrow = maxTilt < 45;
    Box arcs[2];
    if (narrow) {
      arcs[0] = ArcBox(angle, tilt, shortest, longest, +1);
      arcs[1] = ArcBox(angle, tilt, shortest, longest, -1);
    }
    const double half = s + longest / 2;
    pairGrid_->ForEachInBox(mx - half, my - half, mx + half, my + half, [&](uint32_t a) {
      const PlanePoint pk = pairPoints_[a];
      const Box partner{std::max(2 * mx - pk.x - 2 * s, pk.x - longest),
                        std::max(2 * my - pk.y - 2 * s, pk.y - longest),
                        std::min(2 * mx - pk.x + 2 * s, pk.x + longest),
                        std::min(2 * my - pk.y + 2 * s, pk.y + longest)};
      auto visit = [&](uint32_t b) {
        if (b > a) consider(pairStars_[a], pairStars_[b]);
      };
      if (!narrow) {
        pairGrid_->ForEachInBox(partner.minX, partner.minY, partner.maxX, partner.maxY, visit);
        return;
      }
      for (const Box& arc : arcs) {
        pairGrid_->ForEachInBox(std::max(partner.minX, pk.x + arc.minX),
                                std::max(partner.minY, pk.y + arc.minY),
                                std::min(partner.maxX, pk.x + arc.maxX),
                                std::min(partner.maxY, pk.y + arc.maxY), visit);
      }
    });
  }
  std::sort(candidates_.begin(), candidates_.end(),
            [](const Candidate& a, const Candidate& b) { return a.key < b.key; });
  // The two arcs may both hold a partner only when they overlap; each pair
  // counts once.
  candidates_.erase(
      std::unique(candidates_.begin(), candidates_.end(),
                  [](const Candidate& a, const Candidate& b) { return a.key == b.key; }),
      candidates_.end());

  int added = 0;
  for (const Candidate& hit : candidates_) {
    hitScaleRatio[hitCount] = hit.ratio;
    hitAngleDiff[hitCount] = hit.angleDiff;
    hitShiftX[hitCount] = hit.shiftX;
    hitShiftY[hitCount] = hit.shiftY;
    const size_t cell =
        static_cast<size_t>(static_cast<int>(std::trunc(hit.shiftX)) + kVoteGridCentre) *
            kVoteGridSize +
        static_cast<size_t>(static_cast<int>(std::trunc(hit.shiftY)) + kVoteGridCentre);
    // Counts stop at the type's top rather than wrap, should a caller clear
    // the hit count without building the pairs anew.
    VoteCount& votes = voteGrid[cell];
    if (votes < std::numeric_limits<VoteCount>::max()) ++votes;
    votedCells_.push_back(cell);
    ++hitCount;
    ++added;
    lastShiftX = hit.shiftX;
    lastShiftY = hit.shiftY;
    if (hitCount >= kMaxHits) return added;
  }
  if (listedPairCount_ > 0) {
    const PairGeometry last =
        Geometry(static_cast<int>(lastPairKey_ >> 16), static_cast<int>(lastPairKey_ & 0xFFFF));
    lastShiftX = mx - last.midX;
    lastShiftY = my - last.midY;
  }
  pairCount = listedPairCount_;
  return added;
}

PatternProblem StarMatcher::Problem() const {
  PatternProblem problem;
  problem.listed.reserve(solverStars_.size());
  problem.listedRank.reserve(solverStars_.size());
  for (const SolverStar& star : solverStars_) {
    problem.listed.push_back(star.position);
    problem.listedRank.push_back(star.magnitude);
  }
  problem.reference = referenceStars_;
  problem.centre = {cameraX, cameraY};
  problem.tolerances = OwnTolerances();
  if (stop_) {
    // The clock is read on every call, the check itself only now and then.
    auto last = std::make_shared<std::chrono::steady_clock::time_point>();
    problem.stop = [stop = stop_, last] {
      const auto now = std::chrono::steady_clock::now();
      if (now - *last < kStopCheckInterval) return false;
      *last = now;
      return stop();
    };
  }
  return problem;
}

void StarMatcher::SetFrame(const float* x, const float* y, int n, double width, double height) {
  VerificationFrame frame;
  frame.width = width;
  frame.height = height;
  for (int k = 0; k < n; ++k) frame.found.push_back({x[k], y[k]});
  frame_ = std::move(frame);
  ++frameChanged_;
}

void StarMatcher::ClearFrame() {
  frame_.reset();
  ++frameChanged_;
}

void StarMatcher::SetStopCheck(std::function<bool()> stop) { stop_ = std::move(stop); }

void StarMatcher::NoteRefusal(const PatternRefusal& refusal) {
  if (refusal.weight > strongestWeight_) {
    strongest_ = refusal;
    strongestWeight_ = refusal.weight;
  }
}

int StarMatcher::SolveFromVotes() {
  RefreshTolerances();
  shiftX = shiftY = scaleError = rotation = 0;
  stopped_ = false;
  const SolvedFor key{votesChanged_, maxShift, scaleTolerance, maxTilt,
                      cameraX,       cameraY,  frameChanged_};
  if (!solvedFor_ || !(*solvedFor_ == key)) {
    PatternProblem problem = Problem();
    VerificationFrame frame;
    if (frame_) {
      frame = *frame_;
      frame.listed = listedAll_;
      problem.frame = &frame;
    }
    solution_ = SolveStarPattern(problem, &refusal_);
    if (refusal_.stopped) {
      // A stopped search says nothing: it is not kept as this vote's answer.
      stopped_ = true;
      solution_.reset();
      solvedFor_.reset();
      return 0;
    }
    if (!solution_) NoteRefusal(refusal_);
    solutionKept_ = 0;
    if (solution_) {
      // The voted pairs the solution bears out: both stars matched, and
      // their listed stars far enough apart to be a listed pair.
      std::vector<int> listedOf(referenceStars_.size(), -1);
      for (const auto& [reference, listed] : solution_->matches) listedOf[reference] = listed;
      for (const auto& [a, b] : referencePairs_) {
        const int k = listedOf[a], l = listedOf[b];
        if (k < 0 || l < 0) continue;
        const double dx = problem.listed[k].x - problem.listed[l].x;
        const double dy = problem.listed[k].y - problem.listed[l].y;
        solutionKept_ += dx * dx + dy * dy > kMinPairLengthSquare;
      }
      if (solutionKept_ == 0) {
        solution_.reset();
        refusal_ = {};
        refusal_.text = "no two matched stars are far enough apart to be a pair";
        refusal_.weight = 1;
        NoteRefusal(refusal_);
      }
    }
    solvedFor_ = key;
  }
  if (!solution_) return 0;
  shiftX = solution_->shiftX;
  shiftY = solution_->shiftY;
  scaleError = solution_->scaleError;
  rotation = solution_->rotationDegrees;
  return solutionKept_;
}

std::optional<PatternRefusal> StarMatcher::LookBeyondTolerances(const PatternTolerances& wider) {
  const std::optional<Similarity> found = LookForTransform(wider);
  const PlanePoint centre{cameraX, cameraY};
  if (!found || WithinPatternTolerances(*found, centre, OwnTolerances())) return std::nullopt;
  return BeyondRefusal(*found, centre, OwnTolerances());
}

std::optional<Similarity> StarMatcher::LookForTransform(const PatternTolerances& wider) {
  RefreshTolerances();
  stopped_ = false;
  PatternProblem problem = Problem();
  problem.tolerances = wider;
  problem.brightestOnly = true;
  VerificationFrame frame;
  if (frame_) {
    frame = *frame_;
    frame.listed = listedAll_;
    problem.frame = &frame;
  }
  PatternRefusal refusal;
  const std::optional<PatternSolution> found = SolveStarPattern(problem, &refusal);
  if (refusal.stopped) {
    stopped_ = true;
    return std::nullopt;
  }
  if (found) return found->transform;
  // Verified, and beyond even the wider tolerances.
  if (refusal.weight == 3) return refusal.transform;
  return std::nullopt;
}

void StarMatcher::AddReferenceStars(const float* x, const float* y, int n, double minLength) {
  const double minSquare = minLength * minLength;
  std::vector<int> index;
  for (int k = 0; k < n; ++k) {
    if (!std::isfinite(x[k]) || !std::isfinite(y[k])) continue;
    index.push_back(ReferenceStar(x[k], y[k]));
  }
  for (size_t a = 0; a < index.size(); ++a) {
    for (size_t b = a + 1; b < index.size(); ++b) {
      const PlanePoint& p = referenceStars_[index[a]];
      const PlanePoint& q = referenceStars_[index[b]];
      const double dx = p.x - q.x, dy = p.y - q.y;
      if (index[a] != index[b] && dx * dx + dy * dy > minSquare) {
        referencePairs_.emplace_back(index[a], index[b]);
      }
    }
  }
  ++votesChanged_;
}

void StarMatcher::TransformWorkingPositions(double sx, double sy, double e, double rot) {
  const double t = -rot / kDegreesPerRadian;
  const double c = std::cos(t), s = std::sin(t);
  for (int i = 0; i < catalogStarCount; ++i) {
    const double u = (workX[i] - cameraX) * (1 - e);
    const double v = (workY[i] - cameraY) * (1 - e);
    workX[i] = static_cast<float>(c * u - s * v + sx + cameraX);
    workY[i] = static_cast<float>(s * u + c * v + sy + cameraY);
  }
}

int VoteStarPairs(StarMatcher& matcher, const float* x, const float* y, int n,
                  const StarPairVoting& options) {
  int added = 0;
  const double minSquare = options.minLength * options.minLength;
  for (int a = 0; a + 1 < n; ++a) {
    for (int c = a + 1; c < n; ++c) {
      if (options.cancel && options.cancel()) return -1;
      const double dx = static_cast<float>(x[a] - x[c]);
      double dy = static_cast<float>(y[a] - y[c]);
      if (options.minLength > 0 && dx * dx + dy * dy <= minSquare) continue;
      const double length = std::sqrt(dx * dx + dy * dy);
      if (dy == 0) dy = options.zeroDy;
      added += matcher.VoteReferencePair(length, std::atan(dx / dy), x[a], y[a], x[c], y[c]);
    }
    if (options.step) options.step();
  }
  return added;
}

}  // namespace velmora::stars
