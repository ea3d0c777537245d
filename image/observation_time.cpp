// The observation's time in the record and in the header: the MPC dates of
// the middle of the exposure, and the header cards that a save rewrites
// when the date, start time or exposure were corrected after loading.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "image/coord_text.h"
#include "image/fits_cards.h"
#include "image/fits_image.h"
#include "image/mpc_text.h"
#include "image/observation_instant.h"

namespace velmora::image {
namespace {

constexpr double kMjdEpochSeconds = -40587.0 * 86400;  // 1858-11-17T00:00 from 1970

// Replaces the card of `keyword`, when the header has one.
void ReplaceIfPresent(std::string& header, const char* keyword, const std::string& card) {
  const std::size_t at = fits::FindKeyword(header, keyword);
  if (at != std::string::npos) fits::PutCard(header, at, card);
}

std::string CommentOf(const std::string& header, const char* keyword) {
  const std::size_t at = fits::FindKeyword(header, keyword);
  return at == std::string::npos ? "" : fits::CardComment(std::string(header, at, fits::kCardSize));
}

}  // namespace

void FitsImage::UpdateMpcDates() {
  char exposure1[64], exposure2[64];
  std::snprintf(exposure1, sizeof exposure1, "%08.2f", exposure);
  std::snprintf(exposure2, sizeof exposure2, "%08.2f", exposure + 60);
  try {
    mpcDate = FormatMpcMidExposureDate(dateObs, timeObs, exposure1);
    mpcDateLater = FormatMpcMidExposureDate(dateObs, timeObs, exposure2);
  } catch (const TextArgumentError&) {
    // A date or time too short to read: no MPC date.
    mpcDate.clear();
    mpcDateLater.clear();
  }
}

std::string FitsImage::FileDateCaveat() const {
  if (!dateFromFileDate) return "";
  return std::string(startFromFileDate ? "the start" : "the date") +
         " of the exposure is taken from DATE, when the file was written: the header has no "
         "DATE-OBS or DATE-BEG";
}

void FitsImage::TakeObservationTimeAsInHeader() {
  headerDateObs = dateObs;
  headerTimeObs = timeObs;
  headerExposure = exposure;
}

bool FitsImage::WriteObservationCards(std::string& header) const {
  if (dateObs == headerDateObs && timeObs == headerTimeObs && exposure == headerExposure) {
    return false;
  }
  const std::optional<double> start = ObservationInstant(dateObs, timeObs);
  if (start) {
    // The start of the exposure, as DATE-OBS means it; a comment that named
    // the middle would make a reader move it once more.
    std::string comment = CommentOf(header, "DATE-OBS");
    if (comment.empty() || SaysMiddleOfExposure(comment)) {
      comment = "start of exposure (UT)";
    }
    fits::PutCard(header, fits::FindKeyword(header, "DATE-OBS"),
                  fits::StringCard("DATE-OBS", dateObs + "T" + timeObs, comment));
    for (const char* keyword : {"TIME-OBS", "UTIME", "UTC-OBS", "SYS-UT", "UT"}) {
      ReplaceIfPresent(header, keyword,
                       fits::StringCard(keyword, timeObs, CommentOf(header, keyword)));
    }
    ReplaceIfPresent(
        header, "SHUTOPEN",
        fits::StringCard("SHUTOPEN", dateObs + " " + timeObs, CommentOf(header, "SHUTOPEN")));
    const std::size_t shutter = fits::FindCard(header, "HIERARCH FPA.SHUTOUTC =");
    if (shutter != std::string::npos) {
      fits::PutCard(header, shutter, "HIERARCH FPA.SHUTOUTC = '" + dateObs + "T" + timeObs + "'");
    }
    ReplaceIfPresent(
        header, "DATE-BEG",
        fits::StringCard("DATE-BEG", dateObs + "T" + timeObs, CommentOf(header, "DATE-BEG")));
    const double middle = *start + exposure / 2;
    const double end = *start + exposure;
    // The middle and the end follow from the exposure only when it is known:
    // without it they would become the start.
    const bool timed = KnowsExposure();
    if (timed) {
      ReplaceIfPresent(
          header, "DATE-AVG",
          fits::StringCard("DATE-AVG", IsoInstantText(middle), CommentOf(header, "DATE-AVG")));
      ReplaceIfPresent(
          header, "DATE-END",
          fits::StringCard("DATE-END", IsoInstantText(end), CommentOf(header, "DATE-END")));
    }
    for (const auto& [keyword, instant, needsExposure] :
         {std::tuple{"MJD-OBS", *start, false}, std::tuple{"MJD-BEG", *start, false},
          std::tuple{"MJD-AVG", middle, true}, std::tuple{"MJD-END", end, true}}) {
      if (needsExposure && !timed) continue;
      ReplaceIfPresent(header, keyword,
                       fits::RealCard(keyword, (instant - kMjdEpochSeconds) / 86400,
                                      CommentOf(header, keyword)));
    }
  }
  bool exposureCard = false;
  for (const char* keyword : {"EXPTIME", "EXPOSURE", "TEXPTIME"}) {
    const std::size_t at = fits::FindKeyword(header, keyword);
    if (at == std::string::npos) continue;
    exposureCard = true;
    const std::string card(header, at, fits::kCardSize);
    if (fits::CardNumber(card) != exposure) {
      fits::PutCard(header, at, fits::RealCard(keyword, exposure, fits::CardComment(card)));
    }
  }
  // A header that states the exposure by its end keeps it there (DATE-END
  // follows the start above); one that states none is given none the user
  // did not set: an exposure of 0 would date the middle at the start.
  const bool endCard =
      exposureFromDateEnd && fits::FindKeyword(header, "DATE-END") != std::string::npos;
  if (!exposureCard && !endCard && KnowsExposure()) {
    fits::InsertCardBeforeEnd(header, fits::RealCard("EXPTIME", exposure, "exposure (s)"));
  }
  return true;
}

}  // namespace velmora::image
