#include "app/core/auto_matching.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/core/matching_adjustment.h"
#include "pipeline/star_match_file.h"
#include "platform/message_service.h"
#include "platform/progress.h"
#include "platform/win_file.h"
#include "stars/star_alignment.h"
#include "stars/star_mask.h"

namespace velmora::app {

stars::MatchSettings MatchSettingsFrom(const SettingsRecord& settings) {
  stars::MatchSettings match;
  match.maxShift = settings.maxShiftPixels;
  match.scaleTolerance = settings.scaleError;
  match.maxTilt = settings.maxTiltDegrees;
  match.referenceCatalogId = settings.referenceCatalog;
  return match;
}

void AutomaticStarFinding(image::FitsImage& image, const ManualStarFinding& manual) {
  if (!image.HasBuffers()) return;
  const int margin = std::min((image.width + image.height) / 80, 40);
  double minimumLength = 10;
  // The detection mask lives in the display buffers only.
  float level = stars::DetectionLevelOffset(image, stars::PrepareDetectionPicture(image));
  if (manual.enabled) {
    image.shapeLength = static_cast<float>(manual.length);
    image.shapeWidth = static_cast<float>(manual.width);
    image.shapeAngle = static_cast<float>(manual.tilt);
    image.minStarLength = manual.minimumLength;
    minimumLength = manual.minimumLength;
    level = static_cast<float>(manual.backgroundLevel);
  }
  image.shapeFilterEnabled = 1;
  stars::CutStarMask(image, 10, level, false);

  const stars::MinimumLengthSearch search =
      stars::SearchMinimumStarLength(image, margin, margin, minimumLength, 1);
  if (search.keptLength > 0) {
    stars::RunStarFindingTrial(image, search.candidates, search.keptLength, 1);
  }
  image.RefreshDisplay();
}

int AcceptanceThreshold(int foundStars) {
  if (foundStars < 20) return 3;
  if (foundStars <= 50) return 5;
  return 15;
}

namespace {

// Found stars the wider searches lay onto the catalogue, brightest first.
constexpr int kWiderSearchStars = 1000;
// Found-star pairs of the votes and of the wider searches: longer than this.
constexpr double kMinReferencePairLength = 100;

// The catalogue turned by 180 degrees about the image centre, or back.
void TurnCatalogue(image::FitsImage& image, stars::StarMatcher& matcher, uint8_t& catalogTurned) {
  for (int k = 0; k < matcher.catalogStarCount; ++k) {
    matcher.workX[k] = static_cast<float>(image.width) - matcher.workX[k];
    matcher.workY[k] = static_cast<float>(image.height) - matcher.workY[k];
  }
  catalogTurned = catalogTurned == 0 ? 1 : 0;
  image.positionAngle += catalogTurned == 1 ? -180 : 180;
}

}  // namespace

int AutoMatch(image::FitsImage& image, stars::StarMatcher& matcher, uint8_t& catalogTurned,
              bool speedOptimization, const std::function<bool()>& stopRequested) {
  matcher.pairCount = 0;
  matcher.hitCount = 0;
  catalogTurned = 0;
  if (matcher.catalogStarCount < 3) {
    platform::ShowMessage("no catalog stars !");
    return 0;
  }
  const int listed = std::min(static_cast<int>(matcher.catalogStarCount), 4999);
  int n = speedOptimization ? std::min(static_cast<int>(image.starCount), 25)
                            : std::min(static_cast<int>(image.starCount), 60);
  float magnitudeLimit = speedOptimization ? 18.5f : 20.0f;
  if (image.positionAngle != 0) matcher.TransformWorkingPositions(0, 0, 0, image.positionAngle);
  const int threshold = AcceptanceThreshold(image.starCount);
  matcher.ForgetRefusals();
  for (;;) {
    matcher.BuildPairs(listed, magnitudeLimit);
    matcher.pairCount = 0;
    matcher.hitCount = 0;
    {
      platform::ProgressScope progress("Processing", std::max(n - 1, 1));
      for (int i = 1; i <= n - 1; ++i) {
        progress.Step();
        for (int j = i; j <= n - 1; ++j) {
          if (stopRequested && stopRequested()) return -1;
          const int a = i - 1, c = j;
          const double dx = image.starX[a] - image.starX[c];
          double dy = image.starY[a] - image.starY[c];
          if (dx * dx + dy * dy <= kMinReferencePairLength * kMinReferencePairLength) continue;
          if (dy == 0) dy = 0.0001;
          matcher.VoteReferencePair(std::sqrt(dx * dx + dy * dy), std::atan(dx / dy),
                                    image.starX[a], image.starY[a], image.starX[c], image.starY[c]);
        }
      }
    }
    const int kept = matcher.SolveFromVotes();
    if (kept >= 15 || n >= 61 || magnitudeLimit >= 20) break;
    // Try the catalogue turned by 180 degrees, then more stars and fainter ones.
    TurnCatalogue(image, matcher, catalogTurned);
    if (catalogTurned == 0) {
      n = n + 25 > 60 ? 61 : n + 25;
      n = std::min(n, static_cast<int>(image.starCount));
      magnitudeLimit += 1;
    }
  }
  if (matcher.SolveFromVotes() > threshold) return matcher.hitCount;
  // The brightest found stars may be missing from the list (a list cut at a
  // bright magnitude, saturated or blended stars left out of it) or the
  // brightest listed stars from the image: the solution is sought again
  // among many more found stars and every listed star, in both turns.
  const int hits = matcher.hitCount;
  const int deep = std::min(static_cast<int>(image.starCount), kWiderSearchStars);
  for (int turn = 0; turn < 2 && deep > n; ++turn) {
    if (stopRequested && stopRequested()) return -1;
    if (turn == 1) TurnCatalogue(image, matcher, catalogTurned);
    matcher.BuildPairs(listed, stars::kNoMagnitudeLimit);
    matcher.AddReferenceStars(image.starX.data(), image.starY.data(), deep,
                              kMinReferencePairLength);
    matcher.pairCount = 0;
    matcher.hitCount = hits;
    if (matcher.SolveFromVotes() > threshold) return matcher.hitCount;
  }
  if (catalogTurned == 1) TurnCatalogue(image, matcher, catalogTurned);
  return matcher.hitCount;
}

// What the matching dialog does when it opens in automatic processing and
// closes itself: its fields and sliders show the solution rounded, and the
// measured solution is applied to the working positions with every star
// enabled.
void ApplyMatchingDialogClose(image::FitsImage& image, stars::StarMatcher& matcher,
                              double pixelSize) {
  MatchingAdjustment adjustment;
  adjustment.FillFromSolution(matcher, pixelSize);
  matcher.rotation = adjustment.Initialise(image.positionAngle, matcher.rotation);
  image.rotation = matcher.rotation;
  adjustment.AllSliderReports(matcher.plateScale);
  ApplyMatchingAdjustment(image, matcher, adjustment);
}

void ApplyAcceptedSolution(image::FitsImage& image, stars::StarMatcher& matcher,
                           uint8_t catalogTurned) {
  // The scale error is measured against the plate scale the catalogue list
  // was predicted with, which stays the reference of the pixel size; the
  // pixel size is the one the scale error implies.
  matcher.plateScale = image.scaleX;
  ApplyMatchingDialogClose(image, matcher, MatchedPixelSize(image.scaleX, matcher.scaleError));
  if (catalogTurned == 1) matcher.rotation -= 180;
  image.rotation = matcher.rotation;
}

bool LoadMatchingCatalog(const image::FitsImage& image, stars::StarMatcher& matcher,
                         const SettingsRecord& settings, bool quiet,
                         const std::function<bool()>& fetchCatalog) {
  const bool gaia = settings.referenceCatalog == 3 || settings.referenceCatalog == 5;
  const std::string name = image.directory + image.baseName;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (matcher.LoadCatalogList(name, quiet) == 0) return true;
    // Only the GAIA lists can be made on the spot, and not in place of
    // something that is there but no file (a FIFO, a device, a folder).
    const std::string list = name + ".gaia";
    if (platform::PathExists(list) && !platform::FileExists(list)) return false;
    if (!gaia || !fetchCatalog || !fetchCatalog()) return false;
  }
  return false;
}

MatchResult AutomaticMatching(image::FitsImage& image, stars::StarMatcher& matcher,
                              uint8_t& catalogTurned, const SettingsRecord& settings,
                              const std::function<bool()>& fetchCatalog,
                              const std::function<bool()>& stopRequested) {
  MatchResult result;
  if (!image.HasBuffers()) return result;
  image.RefreshDisplay();
  if (image.starCount < 1) {
    result.outcome = MatchOutcome::NoStars;
    return result;
  }
  if (!LoadMatchingCatalog(image, matcher, settings, true, fetchCatalog)) {
    result.outcome = MatchOutcome::NoCatalogList;
    return result;
  }
  if (matcher.catalogStarCount < 1) {
    result.outcome = MatchOutcome::NoCatalogStars;
    return result;
  }
  matcher.plateScale = image.scaleX;
  matcher.cameraX = image.centreX;
  matcher.cameraY = image.centreY;
  matcher.ResetWorkingPositions();
  catalogTurned = 0;
  const int hits =
      AutoMatch(image, matcher, catalogTurned, settings.speedOptimization != 0, stopRequested);
  result.hits = matcher.hitCount;
  if (hits < 0) {
    result.outcome = MatchOutcome::Stopped;
    return result;
  }
  const int threshold = AcceptanceThreshold(image.starCount);
  result.kept = matcher.SolveFromVotes();
  matcher.plateScale = image.scaleX;
  matcher.cameraX = image.centreX;
  matcher.cameraY = image.centreY;
  matcher.ResetWorkingPositions();
  if (result.kept <= threshold) {
    result.outcome = MatchOutcome::NotAccepted;
    result.reason = MatchRefusalReason(matcher, result.kept, threshold);
    return result;
  }
  image.matchShiftX = matcher.shiftX;
  image.matchShiftY = matcher.shiftY;
  image.matchScaleError = matcher.scaleError;
  ApplyAcceptedSolution(image, matcher, catalogTurned);
  result.starMatchFileWritten = pipeline::WriteStarMatchFile(image, matcher);
  image.matchShiftX = matcher.shiftX;
  image.matchShiftY = matcher.shiftY;
  image.matchScaleError = matcher.scaleError;
  result.outcome = MatchOutcome::Accepted;
  return result;
}

const char* MatchOutcomeText(MatchOutcome outcome) {
  switch (outcome) {
    case MatchOutcome::NoImage:
      return "no image";
    case MatchOutcome::NoStars:
      return "no stars found";
    case MatchOutcome::NoCatalogList:
      return "no catalogue star list";
    case MatchOutcome::NoCatalogStars:
      return "no catalogue stars";
    case MatchOutcome::Stopped:
      return "stopped";
    case MatchOutcome::NotAccepted:
      return "matching error few positive";
    case MatchOutcome::Accepted:
      return "matched";
  }
  return "";
}

std::string MatchRefusalReason(const stars::StarMatcher& matcher, int kept, int threshold) {
  if (kept <= 0) {
    return matcher.StrongestRefusal().empty() ? matcher.LastRefusal() : matcher.StrongestRefusal();
  }
  return std::to_string(kept) + " star pairs bear the solution out, " +
         std::to_string(threshold + 1) + " are needed";
}

std::string FailedAutomaticStep(const MatchResult& result) {
  switch (result.outcome) {
    case MatchOutcome::NoImage:
      return "reading the image: no image";
    case MatchOutcome::NoStars:
      return std::string("star finding: ") + MatchOutcomeText(result.outcome);
    case MatchOutcome::Accepted:
      return result.starMatchFileWritten ? "" : "star match file: not written";
    case MatchOutcome::NotAccepted:
      return std::string("catalogue matching: ") + MatchOutcomeText(result.outcome) +
             (result.reason.empty() ? "" : ": " + result.reason);
    default:
      return std::string("catalogue matching: ") + MatchOutcomeText(result.outcome);
  }
}

std::string OpenAndProcessReport(const std::vector<FailedFile>& failed, int processed) {
  std::string text = std::to_string(failed.size()) + " of " + std::to_string(processed) +
                     " files are not ready for measuring:";
  for (const FailedFile& file : failed) {
    text += "\n" + file.path.substr(file.path.find_last_of("\\/") + 1) + ": " + file.step;
  }
  return text;
}

}  // namespace velmora::app
