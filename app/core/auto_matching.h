// The automatic forms of the document's "Star Finding" and "Matching"
// commands, without any window: the detection mask and the search over the
// minimum star length, the catalogue matching on the image (its passes and
// its acceptance are the matcher's, stars/catalog_matching.h), the reasons
// a refusal gives with the setting that would mend it, the adjustment the
// matching dialog applies when it closes itself, and the star match file.
// The desktop program's commands and the headless chain both run these.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/settings_record.h"
#include "image/fits_image.h"
#include "stars/catalog_matching.h"
#include "stars/star_matcher.h"
#include "stars/streamed_star_mask.h"

namespace velmora::app {

// The star-finding parameters the user may fix by hand.
struct ManualStarFinding {
  bool enabled = false;
  double length = 3.0, width = 3.0, tilt = 0.0, minimumLength = 10.0, backgroundLevel = 32000.0;
};

// The matcher's tolerances and catalogue choice from the settings record.
stars::MatchSettings MatchSettingsFrom(const SettingsRecord& settings);

// Automatic star finding: prepares the detection mask in the display
// buffers, searches over the minimum length (10, 5, 4, 3) and keeps the
// length that found the most stars. When the run is stopped
// (platform/stop_request.h) the search does not start, or the stars it had
// found are dropped.
void AutomaticStarFinding(image::FitsImage& image, const ManualStarFinding& manual);
// The same search on an image whose display buffer holds the display
// values of its pixels (the values AutomaticStarFinding starts from) and
// that may have no pixels to scale them from again (velmora-chain's lean
// reading). The display buffers are left holding the star mask.
void AutomaticStarFindingOnDisplayValues(image::FitsImage& image, const ManualStarFinding& manual);
// The same search on a frame that is never held whole (velmora-chain): its
// display values are streamed from the file again for the mask, which is
// kept sparsely; the record needs no buffers. The found stars are those
// AutomaticStarFindingOnDisplayValues finds. False, after a message, when
// the rows could not be read again.
bool AutomaticStarFindingOnStream(image::FitsImage& image, const ManualStarFinding& manual,
                                  const stars::StreamedDetection& detection);

// The catalogue matching of the image's found stars (the list loaded and
// its working positions as predicted): passes, solution and decision. The
// image's position angle follows the list's 180-degree turns.
stars::CatalogMatch MatchImageToCatalogue(image::FitsImage& image, stars::StarMatcher& matcher,
                                          uint8_t& catalogTurned, bool speedOptimization,
                                          const std::function<bool()>& stopRequested = {});

// The same, answering as the pair-voting loop does: the matcher's hit count
// after the last pass, -1 when stopRequested answered true, 0 with fewer
// than 3 catalogue stars (after "no catalog stars !").
int AutoMatch(image::FitsImage& image, stars::StarMatcher& matcher, uint8_t& catalogTurned,
              bool speedOptimization, const std::function<bool()>& stopRequested = {});

// Loads the image's catalogue list into the matcher, at most twice: after a
// first failure a GAIA choice may make the list with fetchCatalog (false
// from it ends the attempt); other choices are not fetched. quiet keeps
// the loader's "not found" messages back. True when a list was read (its
// star count may be 0); otherwise why, when given, receives why not.
bool LoadMatchingCatalog(const image::FitsImage& image, stars::StarMatcher& matcher,
                         const SettingsRecord& settings, bool quiet,
                         const std::function<bool()>& fetchCatalog = {},
                         std::string* why = nullptr);

// What the matching dialog does to the solution when it closes by itself:
// the position angle added to the rotation, its fields filled (shown
// rounded, the measured solution kept), the working positions moved and
// every star enabled; the image's rotation follows.
void ApplyMatchingDialogClose(image::FitsImage& image, stars::StarMatcher& matcher,
                              double pixelSize);

// An accepted solution laid onto the catalogue as the matching dialog does
// when it closes by itself: the working positions moved, the image's
// rotation set (the turned catalogue's 180 degrees taken off again).
void ApplyAcceptedSolution(image::FitsImage& image, stars::StarMatcher& matcher,
                           uint8_t catalogTurned);

enum class MatchOutcome {
  NoImage,
  NoStars,
  NoCatalogList,
  NoCatalogStars,
  Stopped,
  NotAccepted,
  Accepted
};

struct MatchResult {
  MatchOutcome outcome = MatchOutcome::NoImage;
  int hits = 0;
  int kept = 0;
  // Why a match was not accepted, for the user (empty otherwise).
  std::string reason;
  // An accepted match whose star match file is on disk. Without it the
  // image cannot be measured: no earlier file stands in (see
  // WriteStarMatchFile).
  bool starMatchFileWritten = false;
  // Why the star match file of an accepted match was refused, when the
  // writer says (a list dated for another observation than the frame's).
  std::string starMatchFileRefusal;
};

// Where a frame that a centre card placed lies by its own world
// coordinates: the shift a match finds between its stars and its list when
// those coordinates are right (in the matcher's terms), and how far
// (arcminutes) they place its centre from the card's.
struct OwnWorldCoordinatesPlacement {
  stars::PlanePoint shift;
  double arcminutes = 0;
};
// Nothing when the frame has no world coordinates besides its centre card.
std::optional<OwnWorldCoordinatesPlacement> PlacementByOwnWorldCoordinates(
    const image::FitsImage& image);

// Why a match was refused, for the user: the matcher's reason, and when a
// setting would mend it, which (the maximum shift, tilt or scale error, the
// pixel size, the frame's own world coordinates in place of its centre
// card, a forced rotation that the orientation from the image's WCS
// overrides, the orientation of an image seen the other way round than its
// list). positionAngle is the image's, as the matching began; flip and
// mirror are its orientation flags (flipX, flipY), which its list was
// made with; ownPlacement is PlacementByOwnWorldCoordinates of the image.
std::string MatchRefusalReason(const stars::CatalogMatch& match, const SettingsRecord& settings,
                               double positionAngle, double plateScale, int flip, int mirror,
                               const std::optional<OwnWorldCoordinatesPlacement>& ownPlacement);

// What a match outcome says to the user: "matched", "no stars found" ...
const char* MatchOutcomeText(MatchOutcome outcome);

// The step of automatic processing at which an image failed ("star finding:
// no stars found", "star match file: not written" ...); empty when its star
// match file was written.
std::string FailedAutomaticStep(const MatchResult& result);

// What "Open and Process" shows when some files of its run could not be
// made ready for measuring: "2 of 5 files are not ready for measuring:"
// and a line per file, its name and the step that failed.
struct FailedFile {
  std::string path;  // Windows path
  std::string step;
};
std::string OpenAndProcessReport(const std::vector<FailedFile>& failed, int processed);

// The matching command in automatic processing: loads the image's catalogue
// list (fetchCatalog, when given, may make a missing GAIA list), votes,
// accepts or not, applies the solution as the matching dialog does when it
// closes by itself, and writes the star match file (starMatchFileWritten).
MatchResult AutomaticMatching(image::FitsImage& image, stars::StarMatcher& matcher,
                              uint8_t& catalogTurned, const SettingsRecord& settings,
                              const std::function<bool()>& fetchCatalog = {},
                              const std::function<bool()>& stopRequested = {});

}  // namespace velmora::app
