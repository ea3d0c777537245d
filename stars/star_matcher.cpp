#include "stars/star_matcher.h"

#include <algorithm>
#include <cmath>

#include "platform/message_service.h"
#include "stars/angles.h"

namespace velmora::stars {
namespace {

constexpr float kMinPairLengthSquare = 2500.0f;  // pairs must be longer than 50 pixels
constexpr int kMaxIndexCells = 64;               // midpoint cells per axis
constexpr int kMaxLengthBins = 256;

int ClampIndex(double value, int count) {
  if (!(value > 0)) return 0;
  if (value >= count - 1) return count - 1;
  return static_cast<int>(value);
}

}  // namespace

StarMatcher::StarMatcher(SettingsSource settings)
    : sourceX(kMaxCatalogStars),
      sourceY(kMaxCatalogStars),
      workX(kMaxCatalogStars),
      workY(kMaxCatalogStars),
      decRad(kMaxCatalogStars),
      raRad(kMaxCatalogStars),
      magnitude(kMaxCatalogStars),
      voteGrid(static_cast<size_t>(kVoteGridSize) * kVoteGridSize, 0),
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
  RefreshTolerances();
}

void StarMatcher::ResetWorkingPositions() {
  std::copy_n(sourceX.begin(), catalogStarCount, workX.begin());
  std::copy_n(sourceY.begin(), catalogStarCount, workY.begin());
}

// --- pairs -------------------------------------------------------------------

bool StarMatcher::AllocatePairArrays(int n) {
  const long long stars = std::clamp(n, 0, kMaxCatalogStars);
  const size_t needed = static_cast<size_t>(std::max(stars * (stars - 1) / 2, 1LL));
  if (pairs_.capacity() < needed) pairs_.reserve(needed);
  pairArraysAllocated = 1;
  return true;
}

void StarMatcher::FreePairArrays() {
  std::vector<uint32_t>().swap(pairs_);
  std::vector<uint32_t>().swap(pairOffsets_);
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

void StarMatcher::BuildPairs(int n, float magnitudeLimit) {
  std::fill(voteGrid.begin(), voteGrid.end(), 0);
  n = std::clamp(n, 0, kMaxCatalogStars);

  // The stars that take part, in index order.
  std::vector<int> used;
  used.reserve(static_cast<size_t>(n));
  pairStarX_.assign(workX.begin(), workX.begin() + n);
  pairStarY_.assign(workY.begin(), workY.begin() + n);
  float minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (int k = 0; k < n; ++k) {
    if (!(magnitudeLimit >= magnitude[k] || magnitudeLimit == kNoMagnitudeLimit)) continue;
    if (!std::isfinite(workX[k]) || !std::isfinite(workY[k])) continue;
    if (used.empty()) {
      minX = maxX = workX[k];
      minY = maxY = workY[k];
    }
    minX = std::min(minX, workX[k]);
    maxX = std::max(maxX, workX[k]);
    minY = std::min(minY, workY[k]);
    maxY = std::max(maxY, workY[k]);
    used.push_back(k);
  }

  // Cells over the midpoints (which lie in the stars' bounding box) and bins
  // over the lengths (at most its diagonal).
  const float extentX = maxX - minX, extentY = maxY - minY;
  cellsX_ = std::clamp(static_cast<int>(std::ceil(extentX / 32)), 1, kMaxIndexCells);
  cellsY_ = std::clamp(static_cast<int>(std::ceil(extentY / 32)), 1, kMaxIndexCells);
  originX_ = minX;
  originY_ = minY;
  cellWidth_ = extentX > 0 ? extentX / cellsX_ : 1.0f;
  cellHeight_ = extentY > 0 ? extentY / cellsY_ : 1.0f;
  const float longest = std::sqrt(extentX * extentX + extentY * extentY) + 1;
  lengthBins_ = std::clamp(static_cast<int>(std::ceil(longest / 8)), 1, kMaxLengthBins);
  lengthBinWidth_ = longest / lengthBins_;

  const size_t cells = static_cast<size_t>(cellsX_) * cellsY_ * lengthBins_;
  pairOffsets_.assign(cells + 1, 0);
  // The cell of every pair longer than 50 pixels, in listed-pair order. The
  // geometry is that of Geometry(); the cell only has to be the same in both
  // passes, the votes look one cell further on every side.
  const float toCellX = 1 / cellWidth_, toCellY = 1 / cellHeight_, toBin = 1 / lengthBinWidth_;
  const int lastX = cellsX_ - 1, lastY = cellsY_ - 1, lastBin = lengthBins_ - 1;
  auto forEachPair = [&](auto&& visit) {
    for (size_t a = 0; a < used.size(); ++a) {
      const int k = used[a];
      const float xk = pairStarX_[k], yk = pairStarY_[k];
      for (size_t b = a + 1; b < used.size(); ++b) {
        const int l = used[b];
        const float dx = xk - pairStarX_[l];
        float dy = yk - pairStarY_[l];
        const float square = dx * dx + dy * dy;
        if (!(square > kMinPairLengthSquare)) continue;
        if (dy == 0) dy = 0.0001f;
        const int ix = std::clamp(static_cast<int>((xk - dx / 2 - originX_) * toCellX), 0, lastX);
        const int iy = std::clamp(static_cast<int>((yk - dy / 2 - originY_) * toCellY), 0, lastY);
        const int il = std::min(static_cast<int>(std::sqrt(square) * toBin), lastBin);
        visit(k, l, (ix * cellsY_ + iy) * lengthBins_ + il);
      }
    }
  };
  int total = 0;
  forEachPair([&](int k, int l, int cell) {
    ++pairOffsets_[cell + 1];
    ++total;
    lastPairKey_ = static_cast<uint32_t>(k) << 16 | static_cast<uint32_t>(l);
  });
  for (size_t c = 0; c < cells; ++c) pairOffsets_[c + 1] += pairOffsets_[c];

  // The room only grows, so repeated runs do not reallocate.
  if (pairs_.capacity() < static_cast<size_t>(total)) pairs_.reserve(static_cast<size_t>(total));
  pairs_.resize(static_cast<size_t>(total));
  pairArraysAllocated = 1;
  // Fill each cell from its end; the order inside a cell does not matter
  // because hits are put back into listed-pair order before they are stored.
  std::vector<uint32_t> end(pairOffsets_.begin() + 1, pairOffsets_.end());
  forEachPair([&](int k, int l, int cell) {
    pairs_[--end[cell]] = static_cast<uint32_t>(k) << 16 | static_cast<uint32_t>(l);
  });
  listedPairCount_ = total;
}

int StarMatcher::VoteReferencePair(double length, double angle, double x1, double y1, double x2,
                                   double y2) {
  if (hitCount >= kMaxHits) return 0;
  RefreshTolerances();
  lastShiftX = lastShiftY = 0;
  const double mx = x1 + (x2 - x1) / 2;
  const double my = y1 + (y2 - y1) / 2;

  candidates_.clear();
  auto consider = [&](uint32_t key) {
    const PairGeometry pair = Geometry(static_cast<int>(key >> 16), static_cast<int>(key & 0xFFFF));
    const double sx = mx - pair.midX;
    const double sy = my - pair.midY;
    if (!(std::fabs(sx) < maxShift && std::fabs(sy) < maxShift)) return;
    const double ratio = pair.length / length;
    if (!(std::fabs(1 - ratio) < scaleTolerance)) return;
    const float pairAngle = static_cast<float>(std::atan(pair.dx / pair.dy));
    const double d = (pairAngle - angle) * kDegreesPerRadian;
    if (!(std::fabs(d) < maxTilt)) return;
    candidates_.push_back({key, ratio, d, sx, sy});
  };

  if (listedPairCount_ > 0 && maxShift > 0 && scaleTolerance > 0 && std::isfinite(mx) &&
      std::isfinite(my)) {
    // Only the cells whose midpoints are within the shift and whose lengths
    // are within the tolerance can hold hits; one cell of slack on each side.
    const int x0 = ClampIndex((mx - maxShift - originX_) / cellWidth_ - 1, cellsX_);
    const int x1c = ClampIndex((mx + maxShift - originX_) / cellWidth_ + 1, cellsX_);
    const int y0 = ClampIndex((my - maxShift - originY_) / cellHeight_ - 1, cellsY_);
    const int y1c = ClampIndex((my + maxShift - originY_) / cellHeight_ + 1, cellsY_);
    int l0 = 0, l1 = lengthBins_ - 1;
    if (length > 0 && std::isfinite(length)) {
      l0 = ClampIndex(length * (1 - scaleTolerance) / lengthBinWidth_ - 1, lengthBins_);
      l1 = ClampIndex(length * (1 + scaleTolerance) / lengthBinWidth_ + 1, lengthBins_);
    }
    for (int ix = x0; ix <= x1c; ++ix) {
      for (int iy = y0; iy <= y1c; ++iy) {
        const size_t base = (static_cast<size_t>(ix) * cellsY_ + iy) * lengthBins_;
        for (uint32_t p = pairOffsets_[base + l0]; p < pairOffsets_[base + l1 + 1]; ++p) {
          consider(pairs_[p]);
        }
      }
    }
  }
  std::sort(candidates_.begin(), candidates_.end(),
            [](const Candidate& a, const Candidate& b) { return a.key < b.key; });

  int added = 0;
  for (const Candidate& hit : candidates_) {
    hitScaleRatio[hitCount] = hit.ratio;
    hitAngleDiff[hitCount] = hit.angleDiff;
    hitShiftX[hitCount] = hit.shiftX;
    hitShiftY[hitCount] = hit.shiftY;
    ++VoteCell(static_cast<int>(std::trunc(hit.shiftX)) + kVoteGridCentre,
               static_cast<int>(std::trunc(hit.shiftY)) + kVoteGridCentre);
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

int StarMatcher::SolveFromVotes() {
  RefreshTolerances();
  shiftX = shiftY = scaleError = rotation = 0;

  // Window sums over the searched cells: first across three columns, then
  // down three rows; cells outside 0 .. 1999 count 0. The first of equal
  // windows in row-major order wins, an empty grid has no winner.
  constexpr int n = kVoteGridSearched;
  std::vector<int64_t> across(static_cast<size_t>(n) * 3, 0);  // three rows, rolling
  auto acrossRow = [&](int row) -> int64_t* { return &across[static_cast<size_t>(row % 3) * n]; };
  auto fillAcross = [&](int row) {
    int64_t* out = acrossRow(row);
    const int32_t* cells = &voteGrid[static_cast<size_t>(row) * kVoteGridSize];
    for (int c = 0; c < n; ++c) {
      out[c] = cells[c] + (c > 0 ? cells[c - 1] : 0) + (c + 1 < n ? cells[c + 1] : 0);
    }
  };
  int64_t best = 0;
  int bestRow = -1, bestColumn = -1;
  fillAcross(0);
  for (int row = 0; row < n; ++row) {
    if (row + 1 < n) fillAcross(row + 1);
    const int64_t* above = row > 0 ? acrossRow(row - 1) : nullptr;
    const int64_t* here = acrossRow(row);
    const int64_t* below = row + 1 < n ? acrossRow(row + 1) : nullptr;
    for (int c = 0; c < n; ++c) {
      const int64_t sum = here[c] + (above ? above[c] : 0) + (below ? below[c] : 0);
      if (sum > best) {
        best = sum;
        bestRow = row;
        bestColumn = c;
      }
    }
  }
  if (bestRow >= 0) {
    shiftX = bestRow - kVoteGridCentre;
    shiftY = bestColumn - kVoteGridCentre;
  }

  std::vector<int> kept;
  for (int h = 0; h < hitCount; ++h) {
    if (std::fabs(hitShiftX[h] - shiftX) <= 3 && std::fabs(hitShiftY[h] - shiftY) <= 3) {
      kept.push_back(h);
    }
  }
  const int m = static_cast<int>(kept.size());
  if (m <= 5) return 0;

  // The kept value nearest the mean of the kept values (the first of equally
  // near ones): a robust middle that is always one of the measured values.
  auto nearestToMean = [&](const std::vector<double>& values) {
    double mean = 0;
    for (int h : kept) mean += values[h];
    mean /= m;
    double nearest = values[kept[0]];
    for (int h : kept) {
      if (std::fabs(values[h] - mean) < std::fabs(nearest - mean)) nearest = values[h];
    }
    return nearest;
  };
  scaleError = nearestToMean(hitScaleRatio) - 1;
  rotation = -nearestToMean(hitAngleDiff);
  return m;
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
