#include "app/core/auto_matching.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/matching_adjustment.h"
#include "app/core/setup_values.h"
#include "pipeline/star_match_file.h"
#include "platform/message_service.h"
#include "platform/progress.h"
#include "platform/stop_request.h"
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

namespace {

// What the automatic star finding searches with: the margin, the minimum
// length the trials start from and the mask's level above the background.
struct StarSearchSetup {
  int margin = 0;
  double minimumLength = 10;
  float level = 0;
};

// The setup of a search on the detection picture, whose sky is `sky`; the
// image takes the manual shape, when there is one, and its shape filter.
StarSearchSetup SetUpStarSearch(image::FitsImage& image, const ManualStarFinding& manual,
                                const stars::SkyNoise& sky) {
  StarSearchSetup setup;
  setup.margin = std::min((image.width + image.height) / 80, 40);
  setup.level = stars::DetectionLevelOffset(image, sky);
  if (manual.enabled) {
    image.shapeLength = static_cast<float>(manual.length);
    image.shapeWidth = static_cast<float>(manual.width);
    image.shapeAngle = static_cast<float>(manual.tilt);
    image.minStarLength = manual.minimumLength;
    setup.minimumLength = manual.minimumLength;
    setup.level = static_cast<float>(manual.backgroundLevel);
  }
  image.shapeFilterEnabled = 1;
  return setup;
}

// The found stars of the search's trial length with the most stars.
void KeepBestTrial(image::FitsImage& image, const stars::MinimumLengthSearch& search) {
  if (search.keptLength > 0) {
    stars::RunStarFindingTrial(image, search.candidates, search.keptLength, 1);
  }
}

// The search of the automatic star finding on the detection picture in the
// display buffers, whose sky is `sky`.
void FindStarsOnDetectionPicture(image::FitsImage& image, const ManualStarFinding& manual,
                                 const stars::SkyNoise& sky) {
  const StarSearchSetup setup = SetUpStarSearch(image, manual, sky);
  // The detection mask lives in the display buffers only.
  stars::CutStarMask(image, 10, setup.level, false);
  KeepBestTrial(image, stars::SearchMinimumStarLength(image, setup.margin, setup.margin,
                                                      setup.minimumLength, 1));
}

}  // namespace

void AutomaticStarFinding(image::FitsImage& image, const ManualStarFinding& manual) {
  if (!image.HasBuffers() || platform::StopRequested()) return;
  const stars::SkyNoise sky = stars::PrepareDetectionPicture(image);
  if (!platform::StopRequested()) FindStarsOnDetectionPicture(image, manual, sky);
  // The stars of a stopped search are a part of the frame's: none are kept.
  if (platform::StopRequested()) image.starCount = image.starCountBeforeFilter = 0;
  image.RefreshDisplay();
}

void AutomaticStarFindingOnDisplayValues(image::FitsImage& image, const ManualStarFinding& manual) {
  if (!image.HasBuffers() || !image.DisplayBuffersMade()) return;
  FindStarsOnDetectionPicture(image, manual, stars::MakeDetectionPicture(image));
}

bool AutomaticStarFindingOnStream(image::FitsImage& image, const ManualStarFinding& manual,
                                  const stars::StreamedDetection& detection) {
  const StarSearchSetup setup = SetUpStarSearch(image, manual, detection.frameSky);
  std::optional<stars::SparseStarMask> mask = stars::CutStarMask(image, detection, 10, setup.level);
  if (!mask) return false;
  stars::StarCandidates candidates;
  stars::FindStarCandidates(image, *mask, setup.margin, setup.margin, candidates);
  KeepBestTrial(
      image, stars::SearchMinimumStarLength(image, std::move(candidates), setup.minimumLength, 1));
  return true;
}

stars::CatalogMatch MatchImageToCatalogue(image::FitsImage& image, stars::StarMatcher& matcher,
                                          uint8_t& catalogTurned, bool speedOptimization,
                                          const std::function<bool()>& stopRequested) {
  stars::FrameStarList frame;
  frame.x = image.starX.data();
  frame.y = image.starY.data();
  frame.count = std::max(0, static_cast<int>(image.starCount));
  frame.width = image.width;
  frame.height = image.height;
  frame.trails = &image.starTrails;
  frame.shape = {image.shapeLength, image.shapeWidth, image.shapeAngle};
  stars::CatalogMatchOptions options;
  options.speedOptimization = speedOptimization;
  options.stop = stopRequested;
  return stars::MatchCatalogue(matcher, frame, image.positionAngle, catalogTurned, options);
}

int AutoMatch(image::FitsImage& image, stars::StarMatcher& matcher, uint8_t& catalogTurned,
              bool speedOptimization, const std::function<bool()>& stopRequested) {
  if (matcher.catalogStarCount < 3) {
    matcher.pairCount = 0;
    matcher.hitCount = 0;
    catalogTurned = 0;
    platform::ShowMessage("no catalog stars !");
    return 0;
  }
  return MatchImageToCatalogue(image, matcher, catalogTurned, speedOptimization, stopRequested)
      .hits;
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
                         const std::function<bool()>& fetchCatalog, std::string* why) {
  const bool gaia = settings.referenceCatalog == 3 || settings.referenceCatalog == 5;
  const std::string name = image.directory + image.baseName;
  const std::string list = name + ".gaia";
  auto fail = [why](const std::string& reason) {
    if (why) *why = reason;
    return false;
  };
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool present = gaia && platform::FileExists(list);
    if (matcher.LoadCatalogList(name, quiet) == 0) return true;
    // A list that is there but cannot be used is named, never replaced by a
    // lookup behind the user's back.
    if (!matcher.listRefusal.empty()) return fail(matcher.listRefusal);
    const std::string unread = present ? "the star list " + list + " could not be read"
                                       : "the star list " + list + " was not found";
    // Only the GAIA lists can be made on the spot, and not in place of
    // something that is there but no file (a FIFO, a device, a folder).
    if (!gaia)
      return fail("no catalogue star list was read (reference catalogue choice " +
                  std::to_string(settings.referenceCatalog) + ")");
    if (platform::PathExists(list) && !platform::FileExists(list)) {
      return fail("the star list " + list + " is no file");
    }
    if (!fetchCatalog) return fail(unread);
    if (!fetchCatalog()) return fail(unread + ", and the GAIA lookup made none");
    if (attempt == 1)
      return fail("the star list " + list + " the GAIA lookup made could not be read");
  }
  return fail("the star list " + list + " could not be read");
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
  if (!LoadMatchingCatalog(image, matcher, settings, true, fetchCatalog, &result.reason)) {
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
  const double positionAngle = image.positionAngle;
  if (matcher.catalogStarCount < 3) {
    platform::ShowMessage("no catalog stars !");
    result.outcome = MatchOutcome::NotAccepted;
    result.reason = "the catalogue list holds fewer than 3 stars";
    return result;
  }
  const std::optional<OwnWorldCoordinatesPlacement> ownPlacement =
      PlacementByOwnWorldCoordinates(image);
  const stars::CatalogMatch match = MatchImageToCatalogue(
      image, matcher, catalogTurned, settings.speedOptimization != 0, stopRequested);
  result.hits = matcher.hitCount;
  if (match.stopped) {
    result.outcome = MatchOutcome::Stopped;
    return result;
  }
  result.kept = match.kept;
  matcher.plateScale = image.scaleX;
  matcher.cameraX = image.centreX;
  matcher.cameraY = image.centreY;
  matcher.ResetWorkingPositions();
  if (!match.accepted) {
    result.outcome = MatchOutcome::NotAccepted;
    result.reason = MatchRefusalReason(match, settings, positionAngle, image.scaleX, image.flipX,
                                       image.flipY, ownPlacement);
    return result;
  }
  image.matchShiftX = matcher.shiftX;
  image.matchShiftY = matcher.shiftY;
  image.matchScaleError = matcher.scaleError;
  ApplyAcceptedSolution(image, matcher, catalogTurned);
  result.starMatchFileWritten =
      pipeline::WriteStarMatchFile(image, matcher, &result.starMatchFileRefusal);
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

namespace {

// Turns beyond this are told as the image's orientation, not as a tilt the
// matching could allow.
constexpr double kLargestTiltToSuggest = 20;

// A number of degrees in (-180, 180].
double HalfTurn(double degrees) {
  double d = std::remainder(degrees, 360.0);
  if (d <= -180) d += 360;
  return d;
}

// The smallest multiple of step above value as printed to `printed`: the
// least setting that takes it, and reads so beside the value.
double NextStepAbove(double value, double printed, double step) {
  const double shown = std::round(value / printed) * printed;
  return (std::floor(shown / step + 1e-6) + 1) * step;
}

std::string Printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The item of the orientation box that gives the flags, as the box shows it.
std::string OrientationItem(int flip, int mirror) {
  const int index = flip == 1 ? (mirror == 1 ? 4 : 2) : (mirror == 1 ? 3 : 0);
  std::string item = kOrientationItems[index];
  while (!item.empty() && item.back() == ' ') item.pop_back();
  return item;
}

// The orientation that takes an image whose stars fit its list only with
// the columns (mirrored) or the rows (flipped) reversed. The list holds
// its predictions for the orientation the image was opened with, so the
// image is opened again and its list made again.
std::string ReflectedOrientationNeed(stars::Reflection reflection, const SettingsRecord& settings,
                                     int flip, int mirror) {
  const bool rows = reflection == stars::Reflection::Rows;
  const std::string item =
      OrientationItem(rows ? (flip == 1 ? 0 : 1) : flip, rows ? mirror : (mirror == 1 ? 0 : 1));
  return std::string("the image is ") + (rows ? "flipped" : "mirrored") +
         " against its list: the Default Orientation \"" + item + "\" in the setup" +
         (settings.defaultOrientation == 1 ? " (in place of \"Default = WCS\")" : "") +
         " takes it, with the image opened again and its catalogue list made again";
}

// Whether the frame placed by its own world coordinates would be matched
// within Max Shift: the shift found, less the one those coordinates account
// for.
bool OwnWorldCoordinatesTakeShift(const stars::PatternRefusal& refusal, double maxShift,
                                  const std::optional<OwnWorldCoordinatesPlacement>& own) {
  if (!own) return false;
  const double left =
      std::max(std::fabs(refusal.shiftX - own->shift.x), std::fabs(refusal.shiftY - own->shift.y));
  return left < maxShift;
}

}  // namespace

std::optional<OwnWorldCoordinatesPlacement> PlacementByOwnWorldCoordinates(
    const image::FitsImage& image) {
  if (!image.centreByOwnWorldCoordinates) return std::nullopt;
  const image::SkyPosition own = *image.centreByOwnWorldCoordinates;
  // Where the list, made about the centre card, puts the star that the
  // frame's own coordinates put at its centre pixel.
  const std::optional<image::PixelPosition> listed =
      image::PredictionSkyModel(image).SkyToPixel(own.ra, own.dec);
  if (!listed) return std::nullopt;
  OwnWorldCoordinatesPlacement placement;
  placement.shift = {image.centreX - listed->x, image.centreY - listed->r};
  placement.arcminutes = std::hypot(placement.shift.x, placement.shift.y) * image.scaleX / 60;
  return placement;
}

std::string MatchRefusalReason(const stars::CatalogMatch& match, const SettingsRecord& settings,
                               double positionAngle, double plateScale, int flip, int mirror,
                               const std::optional<OwnWorldCoordinatesPlacement>& ownPlacement) {
  const stars::PatternRefusal& refusal = match.refusal;
  std::string text = refusal.text;
  if (refusal.reflection != stars::Reflection::None) {
    return text + "; " + ReflectedOrientationNeed(refusal.reflection, settings, flip, mirror);
  }
  // A forced rotation that the orientation from the image's WCS overrides
  // was never tried: the user may believe it was.
  const bool forcedRotationIgnored = settings.forceRotation == 1 &&
                                     settings.defaultOrientation == 1 &&
                                     HalfTurn(settings.forcedRotation - positionAngle) != 0;
  // The rotation the image really has, as the matching dialog would show it:
  // the position angle the list was turned by, and the rest.
  const double imageTurn = HalfTurn(positionAngle + refusal.rotationDegrees);
  const std::string forceRotation =
      "Force CCD Rotation set to " + Printed("%+.1f", imageTurn) + " degrees" +
      (settings.defaultOrientation == 1 ? " with a Default Orientation other than \"Default = WCS\""
                                        : "");
  const std::string pixelSize =
      plateScale > 0 ? Printed("%.4f", MatchedPixelSize(plateScale, refusal.scaleError)) : "";
  const bool alone = refusal.passed.size() == 1;
  // What mends each tolerance passed; a frame beyond one tolerance is told
  // in a sentence of its own.
  std::vector<std::string> needs;
  for (const stars::PassedTolerance& passed : refusal.passed) {
    switch (passed.tolerance) {
      case stars::BeyondTolerance::Shift: {
        const std::string least = Printed("%.0f", NextStepAbove(passed.value, 1, 1));
        std::string need =
            alone ? "a pointing this far off needs a Max Shift ( pixel ) of at least " + least +
                        " in the setup"
                  : "a Max Shift ( pixel ) of at least " + least;
        if (OwnWorldCoordinatesTakeShift(refusal, passed.limit, ownPlacement)) {
          // The centre card is off, and the frame's own coordinates say
          // where it points.
          need += std::string(alone ? ", or \"Use WCS  to  RA/DEC\" in the setup"
                                    : " or \"Use WCS  to  RA/DEC\"") +
                  ", by which the frame's own world coordinates place it " +
                  Printed("%.1f", ownPlacement->arcminutes) +
                  "' from its RA/DEC cards, where its stars are (with the image opened again and "
                  "its catalogue list made again)";
        }
        needs.push_back(need);
        break;
      }
      case stars::BeyondTolerance::Scale: {
        const std::string least = Printed("%.3f", NextStepAbove(passed.value, 0.0001, 0.001));
        if (alone && !pixelSize.empty()) {
          // The pixel size the solution implies, as the matching dialog shows it.
          needs.push_back("the image's pixel size is " + pixelSize +
                          "\" (Force Pixel Size in the setup), or a Dimention Error of at least " +
                          least + " would take it");
        } else if (!alone) {
          needs.push_back("a Dimention Error of at least " + least +
                          (pixelSize.empty() ? "" : " or Force Pixel Size of " + pixelSize + "\""));
        }
        break;
      }
      case stars::BeyondTolerance::Turn:
        if (forcedRotationIgnored) break;
        // A small turn may be within what the matching should search; a
        // large one is the image's orientation.
        if (passed.value < kLargestTiltToSuggest) {
          const std::string least = Printed("%.1f", NextStepAbove(passed.value, 0.01, 0.1));
          needs.push_back(alone ? "a Max Tilt of at least " + least +
                                      " in the setup would take it, or " + forceRotation
                                : "a Max Tilt of at least " + least + " or " + forceRotation);
        } else {
          needs.push_back(alone ? "the image is turned: " + forceRotation : forceRotation);
        }
        break;
      case stars::BeyondTolerance::None:
        break;
    }
  }
  if (needs.size() == 1 && alone) {
    text += "; " + needs.front();
  } else if (!needs.empty()) {
    text += needs.size() == 1 ? "; it needs " : "; it needs each of these in the setup: ";
    for (size_t k = 0; k < needs.size(); ++k) text += (k ? "; and " : "") + needs[k];
  }
  if (forcedRotationIgnored) {
    text += "; Force CCD Rotation (" + Printed("%+.1f", settings.forcedRotation) +
            " degrees) is not used while the Default Orientation is \"Default = WCS\", which "
            "takes the rotation from the image's header (" +
            Printed("%+.1f", positionAngle) +
            " degrees): choose another Default Orientation to use it";
    const bool turned = std::any_of(refusal.passed.begin(), refusal.passed.end(), [](auto& p) {
      return p.tolerance == stars::BeyondTolerance::Turn;
    });
    if (turned) text += " (the image is turned by " + Printed("%+.1f", imageTurn) + " degrees)";
  }
  return text;
}

std::string FailedAutomaticStep(const MatchResult& result) {
  switch (result.outcome) {
    case MatchOutcome::NoImage:
      return "reading the image: no image";
    case MatchOutcome::NoStars:
      return std::string("star finding: ") + MatchOutcomeText(result.outcome);
    case MatchOutcome::Accepted:
      if (result.starMatchFileWritten) return "";
      return "star match file: not written" +
             (result.starMatchFileRefusal.empty() ? "" : ": " + result.starMatchFileRefusal);
    case MatchOutcome::NotAccepted:
    case MatchOutcome::NoCatalogList:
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
