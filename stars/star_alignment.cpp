#include "stars/star_alignment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "stars/sky_noise.h"
#include "stars/star_finder.h"
#include "stars/star_shape.h"

namespace velmora::stars {

namespace {

// The end of a trial: the shape filter (removing off-shape stars only when
// removeOffShape is 1, the image's switch left as it was) and the flux sort.
void FilterAndSort(FitsImage& image, uint8_t removeOffShape) {
  const uint8_t kept = image.shapeFilterEnabled;
  image.shapeFilterEnabled = removeOffShape;
  FilterTypicalStarShape(image, 0, 0);
  image.shapeFilterEnabled = kept;
  SortStarsByFlux(image);
}

}  // namespace

void RunStarFindingTrial(FitsImage& image, int marginX, int marginY, double minLength,
                         uint8_t removeOffShape) {
  image.MakeDisplayBuffers();
  FindStars(image, marginX, marginY, minLength);
  // The finder consumed the mask; the display buffer still holds it.
  image.SaveDisplayToBackup();
  FilterAndSort(image, removeOffShape);
}

void RunStarFindingTrial(FitsImage& image, const StarCandidates& candidates, double minLength,
                         uint8_t removeOffShape) {
  SelectStars(image, candidates, minLength);
  FilterAndSort(image, removeOffShape);
}

namespace {

// The trials of a search; with candidates when the mask was filled once.
void RunLengthTrials(FitsImage& image, MinimumLengthSearch& result, bool fillOnce, int marginX,
                     int marginY, double startLength, uint8_t removeOffShape) {
  int best = 0;
  double length = startLength;
  do {
    if (fillOnce)
      RunStarFindingTrial(image, result.candidates, length, removeOffShape);
    else
      RunStarFindingTrial(image, marginX, marginY, length, removeOffShape);
    const int count = image.starCount;
    if (count >= best) result.keptLength = length;
    best = std::max(best, count);
    result.lastTrialCount = count;
    length = length <= 5 ? length - 1 : length / 2;
  } while (length >= 3);
}

}  // namespace

MinimumLengthSearch SearchMinimumStarLength(FitsImage& image, int marginX, int marginY,
                                            double startLength, uint8_t removeOffShape) {
  MinimumLengthSearch result;
  // The finder reads its mask from the display buffers.
  image.MakeDisplayBuffers();
  // Without buffers every trial says so, as each search of its own would.
  const bool fillOnce = image.HasBuffers();
  if (fillOnce) {
    // The trials differ only in the minimum length: one fill serves them all.
    FindStarCandidates(image, marginX, marginY, result.candidates);
    image.SaveDisplayToBackup();
  }
  RunLengthTrials(image, result, fillOnce, marginX, marginY, startLength, removeOffShape);
  return result;
}

MinimumLengthSearch SearchMinimumStarLength(FitsImage& image, StarCandidates candidates,
                                            double startLength, uint8_t removeOffShape) {
  MinimumLengthSearch result;
  result.candidates = std::move(candidates);
  RunLengthTrials(image, result, true, 0, 0, startLength, removeOffShape);
  return result;
}

void MakeAlignmentCopy(const FitsImage& source, FitsImage& copy) {
  copy.width = source.width;
  copy.height = source.height;
  copy.pixelCount = source.pixelCount;
  copy.backgroundLevel = source.backgroundLevel;
  copy.maxLevel = source.maxLevel;
  copy.secondaryLevel = source.secondaryLevel;
  copy.headerLength = source.headerLength;
  copy.AllocateBuffers();
  const size_t n = source.HasBuffers()
                       ? std::min(copy.displayBuffer.size() - 1,
                                  static_cast<size_t>(std::max(source.pixelCount, 0)))
                       : 0;
  source.ReadDisplayValues(1, 0, n, copy.displayBuffer.data());
  std::copy_n(copy.displayBuffer.begin(), n, copy.backupBuffer.begin());
  const size_t h = std::min(copy.headerText.size(), source.headerText.size());
  std::copy_n(source.headerText.begin(), h, copy.headerText.begin());
  // The copy's filter only measures: every star found stays in the list.
  copy.shapeFilterEnabled = 0;
}

namespace {

// Every copy is cut at the detection level of its own sky: the display
// scales of two frames differ with their brightest pixels, so a level in
// display units taken from one frame means nothing on another.
void CleanAlignmentCopy(FitsImage& copy, int marginX, int marginY) {
  const SkyNoise sky = MakeDetectionPicture(copy);
  copy.RemoveBrightPixels(marginX, marginY);
  // The local background stands at the sky: the level is the sky's noise.
  const float offset = static_cast<float>(kDetectionSigmas * sky.scatter);
  copy.ZeroBelowLocalBackground(offset);
  copy.starMaskLevel = static_cast<float>(sky.level) + offset;
  copy.SaveDisplayToBackup();
  copy.FillZeroPixels();
  copy.RestoreDisplayFromBackup();
}

}  // namespace

AlignmentReference PrepareAlignmentReference(const FitsImage& reference) {
  AlignmentReference result;
  result.marginX = reference.width / 30;
  result.marginY = reference.height / 30;
  FitsImage copy;
  MakeAlignmentCopy(reference, copy);
  CleanAlignmentCopy(copy, result.marginX, result.marginY);
  const MinimumLengthSearch search =
      SearchMinimumStarLength(copy, result.marginX, result.marginY, 10, 0);
  result.keptLength = search.keptLength;
  RunStarFindingTrial(copy, search.candidates, search.keptLength, 0);
  // The shortest trial's count: the kept length never finds fewer, so these
  // stars all come from the final run.
  const int n =
      std::min({search.lastTrialCount, kMaxAlignmentStars, static_cast<int>(copy.starCount)});
  result.x.assign(copy.starX.begin(), copy.starX.begin() + n);
  result.y.assign(copy.starY.begin(), copy.starY.begin() + n);
  copy.FreeBuffers();
  return result;
}

std::optional<AlignmentShift> AlignToReference(const AlignmentReference& reference,
                                               const FitsImage& other,
                                               const MatchSettings& settings) {
  FitsImage copy;
  MakeAlignmentCopy(other, copy);
  CleanAlignmentCopy(copy, reference.marginX, reference.marginY);
  RunStarFindingTrial(copy, reference.marginX, reference.marginY, reference.keptLength, 0);
  const int n = std::min(static_cast<int>(copy.starCount), kMaxAlignmentStars);

  StarMatcher matcher([settings] { return settings; });
  matcher.LoadTolerances();
  // The shift is given at the image centre, where a slight turn between the
  // frames moves the stars least on average.
  matcher.cameraX = (other.width + 1) / 2;
  matcher.cameraY = (other.height + 1) / 2;
  for (int i = 0; i < n; ++i) {
    matcher.workX[i] = copy.starX[i];
    matcher.workY[i] = copy.starY[i];
    matcher.magnitude[i] = 0;
  }
  matcher.BuildPairs(n, kNoMagnitudeLimit);
  StarPairVoting voting;
  voting.zeroDy = 0.00001;
  VoteStarPairs(matcher, reference.x.data(), reference.y.data(),
                static_cast<int>(reference.x.size()), voting);
  const int kept = matcher.SolveFromVotes();
  matcher.FreePairArrays();
  copy.FreeBuffers();
  if (kept <= 0) return std::nullopt;
  return AlignmentShift{matcher.shiftX, matcher.shiftY, kept};
}

int WholePixelShift(double shift) {
  return std::isfinite(shift) ? static_cast<int>(std::lround(shift)) : 0;
}

double SampledShift(double shift, int subSamples) {
  if (!std::isfinite(shift)) return shift;
  const int n = std::max(subSamples, 1);
  const double steps = std::round(shift * n);
  // A hair beyond the step, so that cutting towards zero keeps it.
  return (steps + (steps > 0 ? 1e-6 : steps < 0 ? -1e-6 : 0)) / n;
}

void ShiftPictureBytes(const std::vector<uint8_t>& unshifted, std::vector<uint8_t>& shifted,
                       int rowLength, int width, int rows, int dx, int dy, bool bottomRowFirst) {
  shifted.assign(unshifted.size(), 0);
  const int count = width - std::abs(dx);
  if (count <= 0 || std::abs(dy) >= rows) return;
  auto rowStart = [&](int imageRow) {
    const int stored = bottomRowFirst ? imageRow : rows - 1 - imageRow;
    return static_cast<size_t>(stored) * static_cast<size_t>(rowLength);
  };
  for (int r = 0; r < rows; ++r) {
    const int target = r + dy;
    if (target < 0 || target >= rows) continue;
    const size_t from = rowStart(r) + static_cast<size_t>(dx >= 0 ? 0 : -dx);
    const size_t to = rowStart(target) + static_cast<size_t>(dx >= 0 ? dx : 0);
    if (from + count > unshifted.size() || to + count > shifted.size()) continue;
    std::memcpy(shifted.data() + to, unshifted.data() + from, static_cast<size_t>(count));
  }
}

}  // namespace velmora::stars
