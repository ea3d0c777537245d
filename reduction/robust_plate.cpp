#include "reduction/robust_plate.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "reduction/gridfix.h"
#include "reduction/plate_design.h"

namespace velmora::reduction {

namespace {

constexpr double kWorstShare = 0.3;  // the share of standards that may be wrong
// Beyond this many standards the trial fits work on a sample of them; only
// the best few are then carried on with all of them.
constexpr int kSampleSize = 300;
constexpr int kCarriedOn = 3;
constexpr double kSettled = 1e-4;  // a step that lowers the sum by less ends the steps
// A standard whose total offset is within this many scatters (per axis) is
// taken back: the 99 % point of the total offset of two axes.
constexpr double kTakeBack = 3.035;

struct Trial {
  PlateUnknowns plate;
  double sum = 0;
};

// One concentration step over the standards of `pool`: the h of them that
// `plate` fits best, and the least squares plate of those. Nothing when
// they cannot tell the terms apart.
bool Concentrate(const PlateDesign& d, const std::vector<int>& pool, int h, Trial& trial,
                 std::vector<std::pair<double, int>>& work, std::vector<char>& chosen,
                 std::vector<int>& best) {
  work.clear();
  for (int k : pool) work.emplace_back(SquaredOffset(d, trial.plate, k), k);
  std::nth_element(work.begin(), work.begin() + (h - 1), work.end());
  for (int i = 0; i < h; ++i) chosen[work[i].second] = 1;
  // Taken in the pool's order, so that the sums come out the same whichever
  // way the selection arranged them.
  best.clear();
  for (int k : pool) {
    if (chosen[k]) best.push_back(k);
    chosen[k] = 0;
  }
  PlateUnknowns next;
  if (!SolveFor(d, best.data(), h, next)) return false;
  double sum = 0;
  for (int k : best) sum += SquaredOffset(d, next, k);
  trial.plate = next;
  trial.sum = sum;
  return true;
}

// The sum of the h smallest squared offsets of `plate` over all standards.
double TrimmedSum(const PlateDesign& d, const PlateUnknowns& plate, int h) {
  std::vector<double> squared(d.n);
  for (int k = 0; k < d.n; ++k) squared[k] = SquaredOffset(d, plate, k);
  std::nth_element(squared.begin(), squared.begin() + (h - 1), squared.end());
  double sum = 0;
  for (int i = 0; i < h; ++i) sum += squared[i];
  return sum;
}

// How many trial subsets make it all but certain (1 in 10^4) that one of
// them holds no wrong standard when 30 % are wrong.
int TrialsNeeded(int p) {
  const double clean = std::pow(1 - kWorstShare, p);
  return static_cast<int>(std::ceil(std::log(1e-4) / std::log(1 - clean)));
}

// Every p-subset of 0..n-1 when there are at most `limit` of them.
bool AllSubsets(int n, int p, int limit, std::vector<std::vector<int>>& subsets) {
  double count = 1;
  for (int i = 1; i <= p; ++i) {
    count = count * (n - p + i) / i;
    if (count > limit) return false;
  }
  std::vector<int> s(p);
  std::iota(s.begin(), s.end(), 0);
  while (true) {
    subsets.push_back(s);
    int i = p - 1;
    while (i >= 0 && s[i] == n - p + i) --i;
    if (i < 0) return true;
    ++s[i];
    for (int j = i + 1; j < p; ++j) s[j] = s[j - 1] + 1;
  }
}

// The least trimmed squares plate over h of the n standards.
Trial LeastTrimmedSquares(const PlateDesign& d, int h) {
  const int n = d.n, p = d.p;
  std::mt19937 random(20130709u);  // fixed: the same standards give the same plate
  std::vector<int> pool(n);
  std::iota(pool.begin(), pool.end(), 0);
  int hPool = h;
  if (n > kSampleSize) {
    std::shuffle(pool.begin(), pool.end(), random);
    pool.resize(kSampleSize);
    std::sort(pool.begin(), pool.end());
    hPool = std::max(p + 1, static_cast<int>(std::lround(double(h) * kSampleSize / n)));
  }
  const int trials = TrialsNeeded(p);
  std::vector<std::vector<int>> subsets;
  if (!AllSubsets(static_cast<int>(pool.size()), p, trials, subsets)) {
    subsets.clear();
    std::vector<int> order(pool.size());
    std::iota(order.begin(), order.end(), 0);
    for (int t = 0; t < trials; ++t) {
      for (int i = 0; i < p; ++i) {
        std::uniform_int_distribution<int> pick(i, static_cast<int>(order.size()) - 1);
        std::swap(order[i], order[pick(random)]);
      }
      subsets.emplace_back(order.begin(), order.begin() + p);
    }
  }
  std::vector<std::pair<double, int>> work;
  std::vector<char> chosen(n, 0);
  std::vector<int> best;
  auto step = [&](const std::vector<int>& from, int count, Trial& trial) {
    return Concentrate(d, from, count, trial, work, chosen, best);
  };
  std::vector<Trial> found;
  std::vector<int> members(p);
  for (const std::vector<int>& subset : subsets) {
    for (int i = 0; i < p; ++i) members[i] = pool[subset[i]];
    Trial trial;
    if (!SolveFor(d, members.data(), p, trial.plate)) continue;
    if (!step(pool, hPool, trial) || !step(pool, hPool, trial)) continue;
    found.push_back(trial);
  }
  Trial winner;
  winner.sum = -1;
  std::stable_sort(found.begin(), found.end(),
                   [](const Trial& a, const Trial& b) { return a.sum < b.sum; });
  if (found.size() > static_cast<std::size_t>(kCarriedOn)) found.resize(kCarriedOn);
  std::vector<int> all(n);
  std::iota(all.begin(), all.end(), 0);
  for (Trial trial : found) {
    trial.sum = TrimmedSum(d, trial.plate, h);
    // Each step lowers the sum until the set stands still; the last steps
    // move it by nothing that matters.
    for (int round = 0; round < 100; ++round) {
      Trial next = trial;
      if (!step(all, h, next) || !(next.sum < trial.sum)) break;
      const bool settled = next.sum > trial.sum * (1 - kSettled);
      trial = next;
      if (settled) break;
    }
    if (winner.sum < 0 || trial.sum < winner.sum) winner = trial;
  }
  return winner;
}

// The standards the trimmed sum counts: all but the worst 30 % of n.
int Coverage(int n) { return n - static_cast<int>(std::ceil(kWorstShare * n - 1e-9)); }

// The mean of the smallest share a of squared total offsets, over the mean
// of them all, for offsets of the same scatter on both axes (their squares
// follow an exponential law).
double TrimmedShare(double a) {
  if (a >= 1) return 1;
  return 1 + std::log(1 - a) * (1 - a) / a;
}

}  // namespace

int FewestStandardsToTrim(int terms) {
  int n = terms + 1;
  while (Coverage(n) <= terms + 1) ++n;
  return n;
}

RobustPlate FitRobustPlate(const std::vector<Standard>& stds, int terms) {
  RobustPlate result;
  if (static_cast<int>(stds.size()) < terms + 1) return result;
  const PlateDesign d = MakePlateDesign(stds, terms);

  const int h = Coverage(d.n);
  std::vector<int> members(d.n);
  std::iota(members.begin(), members.end(), 0);
  PlateUnknowns plate;
  if (h > d.p) {
    const Trial best = LeastTrimmedSquares(d, h);
    if (best.sum < 0) return result;
    result.trimmed = true;
    result.coverage = h;
    result.trimmedSum = best.sum;
    // The h standards the plate fits best.
    std::vector<std::pair<double, int>> order;
    for (int k = 0; k < d.n; ++k) order.emplace_back(SquaredOffset(d, best.plate, k), k);
    std::nth_element(order.begin(), order.begin() + (h - 1), order.end());
    members.clear();
    for (int i = 0; i < h; ++i) members.push_back(order[i].second);
    std::sort(members.begin(), members.end());
  }

  // The scatter from every standard's offset from the plate, each in units
  // of what one scatter explains there: for one the plate is fitted to, as
  // if it had been fitted without it; for any other, with the plate's own
  // uncertainty at its place. Offsets picked for fitting well are thus not
  // used alone, which with few standards would make the scatter far too
  // small. The h smallest of them measure it, allowing for the trimming, so
  // that up to 30 % wrong ones do not count. Every standard within the cut
  // of it is then taken back and the plate fitted to them, until the
  // standards taken back stand still.
  std::vector<double> deviation(d.n), squares;
  std::vector<char> member(d.n, 0);
  double scatter = 0;
  const int counted = result.trimmed ? h : d.n;
  for (int round = 0; round < 20; ++round) {
    NormalFactor factor;
    const int count = static_cast<int>(members.size());
    if (count < d.p || !SolveFor(d, members.data(), count, plate, &factor)) break;
    std::fill(member.begin(), member.end(), 0);
    for (int k : members) member[k] = 1;
    squares.clear();
    for (int k = 0; k < d.n; ++k) {
      const double leverage = Leverage(factor, d.p, d.Row(k));
      const double explained = member[k] ? 1 - leverage : 1 + leverage;
      deviation[k] = explained > 1e-9 ? std::sqrt(SquaredOffset(d, plate, k) / explained) : 0;
      squares.push_back(deviation[k] * deviation[k]);
    }
    std::nth_element(squares.begin(), squares.begin() + (counted - 1), squares.end());
    double sum = 0;
    for (int i = 0; i < counted; ++i) sum += squares[i];
    scatter = std::sqrt(sum / (2.0 * counted) / TrimmedShare(static_cast<double>(counted) / d.n));
    result.solved = true;
    if (!result.trimmed) break;
    std::vector<int> back;
    for (int k = 0; k < d.n; ++k) {
      if (deviation[k] <= kTakeBack * scatter) back.push_back(k);
    }
    if (back == members || static_cast<int>(back.size()) <= d.p) break;
    members = back;
  }
  if (!result.solved) return result;
  if (!result.trimmed) {
    result.coverage = d.n;
    result.trimmedSum = TrimmedSum(d, plate, d.n);
  }
  result.scatter = scatter;
  result.takenBack = member;
  result.taken = static_cast<int>(std::count(member.begin(), member.end(), 1));
  result.dependable = result.trimmed && result.taken - d.p >= terms;
  result.offset.resize(d.n);
  result.deviation.resize(d.n);
  for (int k = 0; k < d.n; ++k) {
    result.offset[k] = std::sqrt(SquaredOffset(d, plate, k));
    result.deviation[k] = scatter > 0 ? deviation[k] / scatter : 0;
  }
  return result;
}

}  // namespace velmora::reduction
