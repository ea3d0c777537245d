/*
 * Turns centre text into degrees, builds Gaia TAP query URLs, projects sky positions onto pixel
 * offsets, and writes zone star lists to a file. ComputeRadialScale sets radialScaleX and
 * radialScaleY. SkyToPixelOffset multiplies its result by those factors, so the scale should be
 * computed before projecting. TakeAxisFromImage fills the axis text and chip offsets from an
 * image, but not the centre text that the degree conversions read.
 */
#include "catalog/catalog_query.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "catalog/text_format.h"
#include "image/coord_text.h"
#include "image/fits_wcs.h"
#include "platform/http/http_fetch.h"
#include "platform/win_file.h"

namespace velmora::catalog {
namespace {

// The C library's decimal conversion of a piece of a text.
double PieceValue(const std::string& text, size_t start, size_t count) {
  // atof yields 0 for text that does not start with a number, so malformed pieces become zero
  // rather than failing.
  return std::atof(text.substr(start, count).c_str());
}

// The zone reader of a local zone catalogue. No local catalogue is part of
// the system, so every zone is empty.
int ReadCatalogZone(std::string& /*list*/, long long /*top*/, long long /*low*/,
                    long long /*high*/) {
  // Returning zero appends no stars, so ExtractLocalZone writes only the StarListHeaderText text.
  return 0;
}

}  // namespace

CatalogQuery::CatalogQuery() = default;
CatalogQuery::~CatalogQuery() = default;

void CatalogQuery::TakeAxisFromImage(const image::FitsImage& image) {
  axisRaText = image.raTextAtLoad;
  axisDecText = image.decTextAtLoad;
  chipOffsetX = image::ZeroBasedFromFitsPixel(image.crpix1);
  chipOffsetY = image::ZeroBasedFromFitsPixel(image.crpix2);
}

double CatalogQuery::RaTextToDegrees() const {
  // Needs exactly twelve characters, as in "05:34:31.940", which gives (5 + 34/60 + 31.94/3600) ×
  // 15 = 83.633 degrees; any other length gives 0.
  if (centreRaText.size() != 12) return 0.0;
  const double hours = PieceValue(centreRaText, 0, 2);
  const double minutes = PieceValue(centreRaText, 3, 2);
  const double seconds = PieceValue(centreRaText, 6, 6);  // all three decimals
  return (hours + minutes / 60.0 + seconds / 3600.0) * 15.0;
}

double CatalogQuery::DecTextToDegrees() const {
  // The sign is read apart from the digits, so "-00:30:00.00" still comes out negative (-0.5).
  const double sign = !centreDecText.empty() && centreDecText[0] == '-' ? -1.0 : 1.0;
  if (centreDecText.size() != 12) return 0.0;
  const double degrees = PieceValue(centreDecText, 1, 2);
  const double minutes = PieceValue(centreDecText, 4, 2);
  const double seconds = PieceValue(centreDecText, 7, 5);
  return sign * (degrees + minutes / 60.0 + seconds / 3600.0);
}

void CatalogQuery::ComputeRadialScale(double raDegrees, double decDegrees) {
  // Resetting to 1 first means every early return leaves positions unscaled; 9999 in a card marks
  // it as absent.
  radialScaleX = 1.0;
  radialScaleY = 1.0;
  if (image == nullptr) return;
  if (image->raDegCard == 9999 || image->decDegCard == 9999) return;
  if (image->instrument.find("MegaPrime") != 0) return;
  const double a = std::fabs(image->raDegCard - raDegrees) / kDegreesPerRadian;
  const double d = std::fabs(image->decDegCard - decDegrees) / kDegreesPerRadian;
  // The RA and Dec offsets from the card centre combine as a plain hypotenuse, with no cos(dec)
  // factor, and come out in arcseconds.
  const double r = std::sqrt(d * d + a * a) * 180.0 / 3.1415927410125732 * 3600.0;
  const int n = image->extver;
  // extver picks the model. With r = 1000 the power branch gives 1000^2.4 ≈ 1.585e7, so X =
  // 1.00396 and Y = 1.00158. With r = 1050 the linear branch gives 1.01 for both. Other extver
  // values stay at 1.
  if (n >= 36 || n == 0 || n == 8 || n == 27) {
    const double p = std::pow(r, 2.4);
    radialScaleX = 1.0 + p / 4'000'000'000.0;
    radialScaleY = 1.0 + p / 10'000'000'000.0;
  } else if ((n >= 12 && n <= 14) || (n >= 21 && n <= 23)) {
    radialScaleX = 1.0 + r / 105000.0;
    radialScaleY = radialScaleX;
  }
}

std::string CatalogQuery::BuildGaiaTapUrl(std::string raText, std::string decText,
                                          double radiusArcmin, double magnitudeLow,
                                          double magnitudeHigh, const GaiaService& service) const {
  // Colons become spaces before percent-encoding. The radius goes from arcminutes to degrees with
  // two decimals, so 30 arcmin gives "0.50".
  const std::string centre = platform::PercentEncodeValue(ReplaceChars(raText, ":", ' ')) + "," +
                             platform::PercentEncodeValue(ReplaceChars(decText, ":", ' '));
  const std::string circle =
      "CIRCLE('ICRS'," + centre + "," + Format("%2.2f", radiusArcmin / 60.0) + "))=1";

  if (service.referenceCatalog == kCatalogGaiaEsa) {
    return service.esaArchiveAddress +
           "/tap-server/tap/sync?REQUEST=doQuery&LANG=ADQL&FORMAT=csv&QUERY=SELECT+"
           "gaia_source.source_id,gaia_source.ra,gaia_source.dec,gaia_source.pmra,"
           "gaia_source.pmdec,gaia_source.phot_g_mean_mag+FROM+gaiadr3.gaia_source+WHERE+"
           "CONTAINS(POINT('ICRS',gaiadr3.gaia_source.ra,gaiadr3.gaia_source.dec)," +
           circle +
           Format(" AND phot_g_mean_mag >=%3.1f AND phot_g_mean_mag <=%3.1f", magnitudeLow,
                  magnitudeHigh);
  }
  if (service.referenceCatalog == kCatalogGaiaVizier) {
    // %22 is an encoded double quote around the VizieR table name; inside Format, %% yields a
    // literal percent sign.
    const std::string table = "%22I/355/gaiadr3%22";
    return service.catalogServiceBase +
           "tap/sync?REQUEST=doQuery&LANG=ADQL&FORMAT=csv&QUERY=SELECT+" + table + ".Source," +
           table + ".RA_ICRS," + table + ".DE_ICRS," + table + ".pmRA," + table + ".pmDE," + table +
           ".Gmag" +
           "+FROM+%22I/355/gaiadr3%22+WHERE+CONTAINS(POINT('ICRS',%22I/355/gaiadr3%22.RA_ICRS,"
           "%22I/355/gaiadr3%22.DE_ICRS),+" +
           circle +
           Format("+AND %%22I/355/gaiadr3%%22.Gmag >=%3.1f+AND %%22I/355/gaiadr3%%22.Gmag <=%3.1f",
                  magnitudeLow, magnitudeHigh);
  }
  // Any other referenceCatalog value gives an empty URL.
  return "";
}

void CatalogQuery::SkyToPixelOffset(double ra0, double dec0, std::string raText,
                                    std::string decText, double& x, double& y) const {
  const double ra = image::ParseRaText(raText) * 3.1415926535898 / 180.0;
  const double dec = image::ParseDecFixedColumnsEphemeris(decText) * 3.1415926535898 / 180.0;
  const double delta = ra - ra0;
  // t is the cosine of the angle between the point and the tangent point (ra0, dec0, in radians).
  // Dividing by it gives a gnomonic projection; y grows as declination falls.
  const double t =
      std::cos(dec0) * std::cos(dec) * std::cos(delta) + std::sin(dec0) * std::sin(dec);
  x = std::sin(delta) * std::cos(dec) / t * 3600.0 * kDegreesPerRadian / plateScale * radialScaleX;
  y = (std::sin(dec0) * std::cos(dec) * std::cos(delta) - std::cos(dec0) * std::sin(dec)) / t *
      3600.0 * kDegreesPerRadian / plateScale * radialScaleY;
}

int CatalogQuery::ExtractLocalZone(const std::string& path, std::string raText, std::string decText,
                                   double widthArcmin, double heightArcmin) {
  std::string list = StarListHeaderText();
  // Padding to nine characters keeps every substr start in range. RA seconds here keep only two
  // whole digits.
  raText.resize(std::max<size_t>(raText.size(), 9), ' ');
  decText.resize(std::max<size_t>(decText.size(), 9), ' ');
  const double ra = (PieceValue(raText, 0, 2) + PieceValue(raText, 3, 2) / 60.0 +
                     PieceValue(raText, 6, 2) / 3600.0) *
                    15.0;
  const double sign = decText[0] == '-' ? -1.0 : 1.0;
  const double dec = sign * (PieceValue(decText, 1, 3) + PieceValue(decText, 4, 2) / 60.0 +
                             PieceValue(decText, 7, 2) / 3600.0);

  starCount = 0;
  // Declination is shifted by 90 so the south pole is zero, then scaled to milliarcseconds. For
  // dec 10 and height 30 arcmin, low = 99.75 × 3,600,000 = 359,100,000.
  const auto low = static_cast<int32_t>((dec - heightArcmin / 60.0 * 0.5 + 90.0) * 3'600'000.0);
  const auto high = static_cast<int32_t>((dec + heightArcmin / 60.0 * 0.5 + 90.0) * 3'600'000.0);
  // Width grows by 1/cos(dec) for the RA spread, is capped at 24 degrees, then halved. For 60
  // arcmin at dec 0 this gives 0.5.
  const double halfWidth =
      std::min(24.0, (widthArcmin / 60.0) / std::cos(std::fabs(dec) / 57.325)) * 0.5;
  const auto top = static_cast<long long>(static_cast<int32_t>((ra + halfWidth) * 3'600'000.0));
  const long long span =
      static_cast<long long>(static_cast<int32_t>((ra - halfWidth) * 3'600'000.0)) - top;

  constexpr long long kFullCircle = 1'296'000'000;
  int total = 0;
  // kFullCircle is 360 degrees in milliarcseconds. For ra 0.2 and half width 0.5, the shifts 0 and
  // +kFullCircle both pass, so both sides of RA 0 are read.
  for (long long shift : {-kFullCircle, 0LL, kFullCircle}) {
    const long long shiftedTop = top + shift;
    if (span + shiftedTop < kFullCircle && shiftedTop > 0) {
      const int found = ReadCatalogZone(list, shiftedTop, low, high);
      // A negative count stops the loop and is returned as is. The list is still written.
      if (found < 0) {
        total = found;
        break;
      }
      total += found;
    }
  }
  // A failed write returns 0 whatever was found.
  if (!platform::WriteFileAtomic(path, list)) return 0;
  return total;
}

// Takes count decimal digits after dropping skip low digits. For 123456, skip 2 and count 3, this
// gives 1234 % 1000 = 234.
int CatalogQuery::DigitField(int value, int skip, int count) {
  int divisor = 1;
  for (int i = 0; i < skip; ++i) divisor *= 10;
  int modulus = 1;
  for (int i = 0; i < count; ++i) modulus *= 10;
  return (value / divisor) % modulus;
}

}  // namespace velmora::catalog
