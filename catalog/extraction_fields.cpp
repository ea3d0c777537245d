/*
 * Computes the values the extraction and lookup dialogs derive from an image: field sizes in
 * arcminutes, the selection box's offset from the image centre, rewritten field-centre cards in
 * the kept header, a centre taken from the night's log, and short display texts. Each function
 * stands alone and works only on its arguments. The local helpers read fixed-position numbers with
 * atof, so a field that is not a number counts as 0.
 */
#include "catalog/extraction_fields.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "catalog/text_format.h"
#include "image/coord_text.h"
#include "image/mpc_text.h"

namespace velmora::catalog {
namespace {

// Reads count characters at pos; 0.0 when pos lies past the end, so a short text never makes
// substr throw.
double Number(const std::string& text, size_t pos, size_t count) {
  return pos < text.size() ? std::atof(text.substr(pos, count).c_str()) : 0.0;
}

// The day and fraction of an MPC date: its last 11 characters.
double DayValue(const std::string& mpcDate) {
  // A text of 11 characters or fewer is read whole.
  return std::atof(mpcDate.substr(mpcDate.size() > 11 ? mpcDate.size() - 11 : 0).c_str());
}

// Searches only the first length bytes, clipped to the buffer with a negative length taken as 0.
// Only the key's first occurrence is overwritten, and no byte at or past that limit changes.
void ReplaceCard(std::vector<char>& header, int length, const std::string& key, std::string card) {
  const size_t size = std::min(header.size(), static_cast<size_t>(std::max(length, 0)));
  const std::string text(header.data(), size);
  const size_t at = text.find(key);
  if (at == std::string::npos) return;
  // A card never grows past its 31 characters, and a short value is padded
  // so no piece of the old value is left behind.
  card.resize(31, ' ');
  for (size_t i = 0; i < card.size() && at + i < size; ++i) header[at + i] = card[i];
}

}  // namespace

FieldSize ComputeFieldSize(const image::FitsImage& image, int maxShiftPixels) {
  FieldSize size;
  // An empty or inverted selection falls back to the whole image.
  int w = image.selectionRight - image.selectionLeft;
  int h = image.selectionBottom - image.selectionTop;
  if (w <= 0 || h <= 0) {
    w = image.width;
    h = image.height;
  }
  size.boxWidth = w;
  size.boxHeight = h;
  // Example: a largest shift of 41 gives m2 = 20 by integer division; a width of 1000 at 1.5
  // arcseconds per pixel gives 1020 * 1.5 / 60 = "25.5".
  const int m2 = maxShiftPixels / 2;
  size.fullX = Format("%2.1f", (image.width + m2) * image.scaleX / 60);
  size.fullY = Format("%2.1f", (image.height + m2) * image.scaleY / 60);
  size.boxX = Format("%2.1f", (m2 + w) * image.scaleX / 60);
  size.boxY = Format("%2.1f", (m2 + h) * image.scaleY / 60);
  return size;
}

double SearchRadiusArcmin(const std::string& sizeX, const std::string& sizeY) {
  return 0.5 * std::max(std::atof(sizeX.c_str()), std::atof(sizeY.c_str()));
}

void BoxCentreOffset(const image::FitsImage& image, int boxWidth, int boxHeight, double dec0,
                     double& dx, double& dy) {
  // Pixel distance times arcseconds per pixel gives arcseconds; dividing by |cos dec| widens the
  // RA offset, doubling it at dec 60.
  dx = (boxWidth * 0.5 + image.selectionLeft - image.centreX) * image.scaleX /
       std::fabs(std::cos(dec0 / kDegreesPerRadian)) / 3600;
  dy = (boxHeight * 0.5 + image.selectionTop - image.centreY) * image.scaleY / 3600;
  if (image.flipY == 1) dx = -dx;
  if (image.flipX == 1) dy = -dy;
}

void UpdateHeaderWcsCards(image::FitsImage& image, const std::string& raText,
                          const std::string& decText) {
  double ra = 0, dec = 0;
  // A text not exactly 12 characters leaves 0; "01:30:00.000" gives (1 + 0.5) * 15 = 22.5 degrees.
  if (raText.size() == 12) {
    ra = (Number(raText, 0, 2) + Number(raText, 3, 2) / 60 + Number(raText, 6, 5) / 3600) * 15;
  }
  if (decText.size() == 12) {
    const double sign = decText[0] == '-' ? -1 : 1;
    dec =
        sign * (Number(decText, 1, 2) + Number(decText, 4, 2) / 60 + Number(decText, 7, 5) / 3600);
  }
  auto& header = image.headerText;
  const int length = image.headerLength;
  ReplaceCard(header, length, "RA      =", Format("RA      = '%s'       ", raText.c_str()));
  ReplaceCard(header, length, "DEC     =", Format("DEC     = '%s'       ", decText.c_str()));
  ReplaceCard(header, length,
              "CRPIX1  =", Format("CRPIX1  = %8.1f               ", image.width * 0.5));
  ReplaceCard(header, length,
              "CRPIX2  =", Format("CRPIX2  = %8.1f               ", image.height * 0.5));
  ReplaceCard(header, length, "CRVAL1  =", Format("CRVAL1  = %8.4f              ", ra));
  ReplaceCard(header, length, "CRVAL2  =", Format("CRVAL2  = %8.4f              ", dec));
}

std::optional<LogCentre> FindLogCentre(const std::string& logText,
                                       const std::string& midExposureText,
                                       const std::string& exposureText) {
  std::istringstream in(logText);
  struct Record {
    std::string ra, dec;
    double time;
  };
  const double target = DayValue(midExposureText);
  std::vector<std::string> words(4);
  std::optional<Record> previous;
  // A final record with fewer than four words ends the loop without being used.
  while (in >> words[0] >> words[1] >> words[2] >> words[3]) {
    Record record{words[2], words[3], 0};
    try {
      record.time =
          DayValue(image::FormatMpcMidExposureDate(words[0], words[1] + ".00", exposureText));
    } catch (const image::TextArgumentError&) {
      return std::nullopt;  // a damaged record ends the search, as the end of the file does
    }
    // A pair is needed, so the first record alone never matches; a target equal to both times
    // takes the earlier pair.
    if (previous && previous->time <= target && target <= record.time) {
      return LogCentre{previous->ra + "000", previous->dec + "00"};
    }
    previous = record;
  }
  return std::nullopt;
}

std::string ObservationLogPath(const std::string& startFolder, const std::string& dateText) {
  return startFolder + "\\" + dateText + ".log";
}

std::string KnownObjectDisplayDate(const std::string& dateObs, const std::string& timeObs) {
  const std::string compact = image::CompactRaText(timeObs);
  const double h = Number(compact, 0, 2), m = Number(compact, 2, 2), s = Number(compact, 4, 2);
  // Example: a compact time "060000" gives 0.25 day, floored to 2500 ten-thousandths.
  const double fraction = std::floor((h / 24 + m / 1440 + s / 86400) * 10000);
  return ReplaceChars(dateObs, "-", ' ') + "." + Format("%4.0f", fraction);
}

std::string SearchRadiusText(const image::FitsImage& image) {
  // Example: 1000 by 800 pixels at 1.5 arcseconds gives (25 + 20) * 0.5 = " 22.5   arc-min".
  return Format("%5.1f   arc-min",
                (image.width * image.scaleX / 60 + image.height * image.scaleY / 60) * 0.5);
}

}  // namespace velmora::catalog
