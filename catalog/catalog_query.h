// CatalogQuery: the parameters under which reference stars are fetched for
// one image and written as its catalog star list, the GAIA DR3 cone query
// over TAP, and the two writers of the star list.
//
// Catalog star list (every line ends with a line feed; columns from 0):
//   "Exposure      <date> <time>  <exposure>"
//   "Center        hh mm ss.sss   dd mm ss.ss"  (column 28: blank or '-')
//   "Axis          hh mm ss.sss  +dd mm ss.ss"
//   "camera" + 47 blanks + "%8.2f %8.2f"       (columns 53-60, 62-69)
//   "chip"   + 49 blanks + x and y             (negative y without blank)
// then one line per star:
//   0-11 identifier, 14-25 RA "hh mm ss.sss", 28 DEC sign, 29-39
//   "dd mm ss.ss", 42-46 G magnitude, 48-51 running number, 53-60 x,
//   62-69 y (61-68 when negative), then "(dx)  (dy)".
// Column 51 of a star line is never blank; the header lines never reach it
// with anything but a blank. Readers rely on these columns.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "catalog/service_addresses.h"
#include "image/fits_image.h"

namespace velmora::catalog {

// ReferenceCatalogId of the settings.
enum ReferenceCatalogId : int {
  kCatalogNone = 0,
  kCatalogPpmxl = 1,  // refused as obsolete
  kCatalogOther = 2,
  kCatalogGaiaEsa = 3,
  kCatalogStarFile = 4,
  kCatalogGaiaVizier = 5,
};

// The service a GAIA query goes to: the settings' catalogue choice and the
// VizieR TAP base address kept in the settings (ending in '/'), and the ESA
// archive's address.
struct GaiaService {
  int referenceCatalog = kCatalogNone;
  std::string catalogServiceBase;
  std::string esaArchiveAddress = kEsaGaiaArchiveAddress;
};

// Most stars one list holds (also the matcher's capacity).
inline constexpr int kMaxCatalogStars = 15000;

// The rows of a GAIA answer that were left out as no star rows: how many,
// and the first of them (its row number counting the header as 1, why, and
// its text as a message can show it).
struct SkippedRows {
  int count = 0;
  int firstRow = 0;
  std::string firstReason;
  std::string firstText;
};

class CatalogQuery {
 public:
  CatalogQuery();
  ~CatalogQuery();

  // The image whose header values the query uses (not owned); set by the
  // extraction command before any operation that reads it. May be null.
  const image::FitsImage* image = nullptr;
  std::string passBand = "R";
  std::string centreRaText = "01:00:00.000";
  std::string centreDecText = "+20:00:00.00";
  double radialScaleX = 1.0, radialScaleY = 1.0;
  std::string axisRaText = "01:00:00.000";
  std::string axisDecText = "+20:00:00.00";
  double chipOffsetX = 0.0, chipOffsetY = 0.0;
  std::string exposureText = " 60.0";
  double magnitudeMin = 0.0, magnitudeMax = 22.0;
  double plateScale = 1.0;  // arcseconds per pixel
  double cameraX = 500.0, cameraY = 500.0;
  std::string dateText;  // yyyy-mm-dd
  std::string timeText;  // exposure start
  bool applyProperMotion = true;
  int32_t starCount = 0;
  // Why the last download wrote no star list, for the user: the fetch's
  // reason (the host not found, nothing received for a minute), the
  // service's error, an answer without stars; empty after a list was written.
  std::string downloadFailure;

  // The optical axis of the list's "Axis" and "chip" lines from the image:
  // its centre texts as loaded and its reference pixel, which the header
  // counts from 1 and the list (as every pixel position of the system)
  // from 0.
  void TakeAxisFromImage(const image::FitsImage& image);

  // Field centre in degrees; 0.0 when the text is not exactly 12 characters.
  double RaTextToDegrees() const;
  double DecTextToDegrees() const;

  // Radial scale factors of one wide-field camera for a star at ra/dec
  // (degrees); 1.0 for every other instrument.
  void ComputeRadialScale(double raDegrees, double decDegrees);

  // The cone query for the chosen service; empty when the choice is neither
  // the ESA archive nor VizieR. Centre texts in decimal degrees, radius in
  // arcminutes. Inserted values are percent-encoded; the fixed query text
  // keeps its blanks, which the fetch encodes on the way out.
  std::string BuildGaiaTapUrl(std::string raText, std::string decText, double radiusArcmin,
                              double magnitudeLow, double magnitudeHigh,
                              const GaiaService& service) const;

  // Gnomonic pixel offsets (xi, -eta) of a star from the field centre
  // (radians), using the plate scale and the radial scale factors.
  void SkyToPixelOffset(double ra0, double dec0, std::string raText, std::string decText, double& x,
                        double& y) const;

  // Writes a star list of a local zone catalogue: the header and the stars
  // the zone reader delivers (none: no local catalogue is installed).
  // Answers the number of stars; 0 also when the file cannot be written.
  int ExtractLocalZone(const std::string& path, std::string raText, std::string decText,
                       double widthArcmin, double heightArcmin);

  void ResetCount() { starCount = 0; }
  // (value / 10^skip) mod 10^count in integer arithmetic.
  static int DigitField(int value, int skip, int count);

  // The five header lines. Turns ':' into blanks in the axis texts and, when
  // the axis is all zero, takes the field centre and the camera position
  // for it; these changes stay in the record.
  std::string StarListHeaderText();
  void WriteStarListHeader(std::FILE* file);

  // Fetches the answer of the cone query (the request text) and writes the
  // star list at listPath (a Windows path): the stars in the magnitude
  // range, moved to the observation date, projected onto the image about
  // (cameraX, cameraY). epochSelector: 1 = 2015.0, 2 = 2015.5, 3 = 2016.0.
  // Answers the number of stars written, at most 15000. A failed fetch, an
  // answer that is not the expected table, an answer without a star or a
  // list that cannot be written answers 0, leaves any existing list
  // untouched and says why in downloadFailure; no message is shown, the
  // caller reports it.
  // Rows of an answer that are not star rows are left out and counted in
  // skipped when one is given.
  int DownloadGaiaStarList(std::string listPath, std::string request, double cameraX,
                           double cameraY, int epochSelector, SkippedRows* skipped = nullptr);

  // The conversion step of the download: the star list text for one TAP
  // answer (header row and six columns per row). Answers the number of
  // stars, or -1 with error set when the answer is not that table (no
  // header row of six columns, binary data). A row that is not a star row
  // (a column missing, text where a number belongs) is left out and
  // counted in skipped. lastRowComplete false means the answer was cut off:
  // a final row without its line feed is dropped.
  int BuildGaiaStarList(const std::string& answer, double cameraX, double cameraY,
                        int epochSelector, std::string& listText, std::string& error,
                        bool lastRowComplete = true, SkippedRows* skipped = nullptr);

  // Years from the catalogue epoch to the observation (date and start
  // time); 0 when proper motion is off or the date is missing.
  double YearsSinceEpoch(int epochSelector) const;
};

}  // namespace velmora::catalog
