// The values the catalogue-extraction and lookup dialogs compute from an
// image: the field size in arcminutes (whole image or selection box), the
// query centre moved to the box, the field-centre cards of the kept FITS
// header, the field centre taken from the night's observation log, and the
// short texts the known-object lookup shows.
#pragma once

#include <optional>
#include <string>

#include "image/fits_image.h"

namespace velmora::catalog {

// Field size texts ("%2.1f" arcminutes). The whole image and the selection
// box (the whole image when the box is empty) are both widened by half the
// matcher's largest shift, so the stars the match may shift in are listed.
struct FieldSize {
  int boxWidth = 0, boxHeight = 0;  // pixels
  std::string fullX, fullY, boxX, boxY;
};
FieldSize ComputeFieldSize(const image::FitsImage& image, int maxShiftPixels);

// Search radius in arcminutes: half the larger of the two chosen size texts
// (read back as numbers, so the texts' one decimal stays).
double SearchRadiusArcmin(const std::string& sizeX, const std::string& sizeY);

// Offset in degrees of the selection box's centre from the image centre
// (RA offset over cos(dec), signs turned by mirror and flip). dec0 degrees.
void BoxCentreOffset(const image::FitsImage& image, int boxWidth, int boxHeight, double dec0,
                     double& dx, double& dy);

// Rewrites the RA, DEC, CRPIX1/2 and CRVAL1/2 cards of the image's kept
// header for a confirmed field centre (RA "hh:mm:ss.sss", DEC
// "+dd:mm:ss.ss"): the first 31 characters of each card found; a missing
// card is not added.
void UpdateHeaderWcsCards(image::FitsImage& image, const std::string& raText,
                          const std::string& decText);

// A field centre from the observation log of the night: records of four
// words (date, time hh:mm:ss, RA hhmmss, DEC +ddmmss), in time order. The
// record whose exposure middle comes at or before the target while the next
// one's comes at or after it gives the centre, as digit strings for the
// masked RA and DEC fields ("000" and "00" appended). Only the day of the
// month and its fraction are compared. Nothing when no pair brackets it.
struct LogCentre {
  std::string raDigits, decDigits;
};
std::optional<LogCentre> FindLogCentre(const std::string& logText,
                                       const std::string& midExposureText,
                                       const std::string& exposureText);

// The observation log of a date: start folder + "\" + date + ".log".
std::string ObservationLogPath(const std::string& startFolder, const std::string& dateText);

// "yyyy mm dd.ffff" of an image's start: '-' turned to blanks, the day
// fraction of the start time's hours, minutes and seconds in "%4.0f" of
// ten-thousandths (a leading blank below 0.1 day).
std::string KnownObjectDisplayDate(const std::string& dateObs, const std::string& timeObs);

// "%5.1f   arc-min" of half the sum of the image's width and height in arcminutes.
std::string SearchRadiusText(const image::FitsImage& image);

}  // namespace velmora::catalog
