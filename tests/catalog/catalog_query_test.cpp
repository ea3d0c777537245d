/*
 * Checks the catalogue query object: its defaults, the reading of centre RA and declination texts
 * into degrees, the radial scale factors for one camera's CCD numbers, the TAP request addresses
 * built for each catalogue id, the gnomonic offset from sky to pixels, the digit field helper and
 * the local zone extraction. Each test builds a fresh CatalogQuery and sets only the fields the
 * call under test reads. The radial scale test points the query at a FitsImage, and the zone test
 * writes through a temporary drive.
 */
#include "catalog/catalog_query.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/win_file.h"
#include "temp_drive.h"

using namespace velmora::catalog;

namespace {

// Tests that never set a field depend on these values: the centre and axis texts start equal, the
// magnitude range is 0 to 22, the scales are 1 and no image is attached.
TEST(CatalogQuery, StartsWithItsDefaults) {
  CatalogQuery query;
  EXPECT_EQ(query.passBand, "R");
  EXPECT_EQ(query.centreRaText, "01:00:00.000");
  EXPECT_EQ(query.centreDecText, "+20:00:00.00");
  EXPECT_EQ(query.axisRaText, "01:00:00.000");
  EXPECT_EQ(query.axisDecText, "+20:00:00.00");
  EXPECT_EQ(query.exposureText, " 60.0");
  EXPECT_EQ(query.magnitudeMin, 0.0);
  EXPECT_EQ(query.magnitudeMax, 22.0);
  EXPECT_EQ(query.plateScale, 1.0);
  EXPECT_EQ(query.cameraX, 500.0);
  EXPECT_EQ(query.cameraY, 500.0);
  EXPECT_EQ(query.chipOffsetX, 0.0);
  EXPECT_TRUE(query.dateText.empty());
  EXPECT_TRUE(query.applyProperMotion);
  EXPECT_EQ(query.radialScaleX, 1.0);
  EXPECT_EQ(query.image, nullptr);
}

TEST(CatalogQuery, CentreTextsToDegreesNeedTwelveCharacters) {
  const struct {
    const char* ra;
    double raDegrees;
    const char* dec;
    double decDegrees;
  } cases[] = {
      // Every digit of the seconds counts, the third decimal of the RA too.
      {"12:30:00.000", 187.5, "-05:30:00.00", -5.5},
      {"12:29:49.629", 187.4567875, "+61:14:04.44", 61.23456666667},
      {"12:30:00.00", 0.0, "-05:30:00.0", 0.0},
      {"00:00:36.000", 0.15, "+00:00:36.00", 0.01},
      {"23:59:59.999", 359.99999583333, "-89:59:59.99", -89.99999722222},
  };
  for (const auto& c : cases) {
    CatalogQuery query;
    query.centreRaText = c.ra;
    query.centreDecText = c.dec;
    EXPECT_NEAR(query.RaTextToDegrees(), c.raDegrees, 1e-9) << c.ra;
    EXPECT_NEAR(query.DecTextToDegrees(), c.decDegrees, 1e-9) << c.dec;
  }
}

// The header centre is (10, 20) and each call passes (10, 20.5), so the two centres lie half a
// degree apart on the sky.
TEST(CatalogQuery, RadialScaleOnlyForTheWideFieldCamera) {
  velmora::image::FitsImage image;
  image.instrument = "MegaPrime 40 CCDs";
  image.raDegCard = 10.0;
  image.decDegCard = 20.0;
  CatalogQuery query;
  query.image = &image;

  // The half degree in radians, back to degrees and then to arcseconds, which is about 1800.
  const double r = 0.5 / 57.2957795130823 * 180.0 / 3.1415927410125732 * 3600.0;
  const struct {
    int ccd;
    double x, y;
  } cases[] = {
      {13, 1 + r / 105000, 1 + r / 105000},
      {22, 1 + r / 105000, 1 + r / 105000},
      {40, 1 + std::pow(r, 2.4) / 4e9, 1 + std::pow(r, 2.4) / 1e10},
      {0, 1 + std::pow(r, 2.4) / 4e9, 1 + std::pow(r, 2.4) / 1e10},
      {27, 1 + std::pow(r, 2.4) / 4e9, 1 + std::pow(r, 2.4) / 1e10},
      {5, 1.0, 1.0},
      {-3, 1.0, 1.0},
  };
  // The table expects a linear term for CCDs 13 and 22, a 2.4 power term with different X and Y
  // divisors for 40, 0 and 27, and no scaling for 5 and -3.
  for (const auto& c : cases) {
    image.extver = c.ccd;
    query.ComputeRadialScale(10.0, 20.5);
    EXPECT_NEAR(query.radialScaleX, c.x, 1e-12) << c.ccd;
    EXPECT_NEAR(query.radialScaleY, c.y, 1e-12) << c.ccd;
  }
  // A fixed number checks the linear formula independently of how r is written: 1 + 1800 / 105000
  // = 1.0171429.
  image.extver = 13;
  query.ComputeRadialScale(10.0, 20.5);
  EXPECT_NEAR(query.radialScaleX, 1.0171429, 1e-7);

  // An instrument text where the camera name does not start the text leaves the scale at 1. So
  // does a declination card of 9999 in the header.
  image.instrument = "Camera MegaPrime";
  query.ComputeRadialScale(10.0, 20.5);
  EXPECT_EQ(query.radialScaleX, 1.0);
  image.instrument = "MegaPrime";
  image.decDegCard = 9999;
  query.ComputeRadialScale(10.0, 20.5);
  EXPECT_EQ(query.radialScaleY, 1.0);
}

// The two base addresses differ, so each expected URL shows which one a given catalogue id uses.
GaiaService Service(int id) {
  GaiaService service;
  service.referenceCatalog = id;
  service.catalogServiceBase = "http://tap.example/TAPVizieR/";
  service.esaArchiveAddress = "http://archive.example";
  return service;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(GaiaTapUrl, EsaArchiveQuery) {
  CatalogQuery query;
  const std::string url = query.BuildGaiaTapUrl("187.500", "-12.345", 15, 0, 19, Service(3));
  EXPECT_EQ(url,
            "http://archive.example/tap-server/tap/sync?REQUEST=doQuery&LANG=ADQL&FORMAT=csv&"
            "QUERY=SELECT+gaia_source.source_id,gaia_source.ra,gaia_source.dec,gaia_source.pmra,"
            "gaia_source.pmdec,gaia_source.phot_g_mean_mag+FROM+gaiadr3.gaia_source+WHERE+"
            "CONTAINS(POINT('ICRS',gaiadr3.gaia_source.ra,gaiadr3.gaia_source.dec),"
            "CIRCLE('ICRS',187.500,-12.345,0.25))=1 AND phot_g_mean_mag >=0.0 AND "
            "phot_g_mean_mag <=19.0");
}

// Id 5 builds at the settings base address. The catalogue table name is quoted as %22, and the
// blanks of the WHERE clause are partly kept and partly written as '+'.
TEST(GaiaTapUrl, VizierQueryAtTheSettingsBaseAddress) {
  CatalogQuery query;
  const std::string url = query.BuildGaiaTapUrl("187.500", "-12.345", 15, 0, 19, Service(5));
  EXPECT_EQ(url,
            "http://tap.example/TAPVizieR/tap/sync?REQUEST=doQuery&LANG=ADQL&FORMAT=csv&QUERY="
            "SELECT+%22I/355/gaiadr3%22.Source,%22I/355/gaiadr3%22.RA_ICRS,"
            "%22I/355/gaiadr3%22.DE_ICRS,%22I/355/gaiadr3%22.pmRA,%22I/355/gaiadr3%22.pmDE,"
            "%22I/355/gaiadr3%22.Gmag+FROM+%22I/355/gaiadr3%22+WHERE+CONTAINS(POINT('ICRS',"
            "%22I/355/gaiadr3%22.RA_ICRS,%22I/355/gaiadr3%22.DE_ICRS),+"
            "CIRCLE('ICRS',187.500,-12.345,0.25))=1+AND %22I/355/gaiadr3%22.Gmag >=0.0+AND "
            "%22I/355/gaiadr3%22.Gmag <=19.0");
}

TEST(GaiaTapUrl, RadiusTextAndOtherCatalogues) {
  CatalogQuery query;
  EXPECT_TRUE(EndsWith(query.BuildGaiaTapUrl("1.000", "2.000", 150, 5, 18.25, Service(3)),
                       "CIRCLE('ICRS',1.000,2.000,2.50))=1 AND phot_g_mean_mag >=5.0 AND "
                       "phot_g_mean_mag <=18.2"));
  EXPECT_NE(query.BuildGaiaTapUrl("1.000", "2.000", 0.2, 0, 19, Service(3)).find(",0.00))=1"),
            std::string::npos);
  for (int id : {0, 1, 2, 4, 6}) {
    EXPECT_EQ(query.BuildGaiaTapUrl("1.000", "2.000", 15, 0, 19, Service(id)), "") << id;
  }
}

TEST(GaiaTapUrl, CentreValuesAreEncodedSoTheyArriveUnchanged) {
  CatalogQuery query;
  // A '+' sign would arrive as a blank; colons become blanks as the query
  // format wants, and those are encoded too.
  const std::string url = query.BuildGaiaTapUrl("12:30:00", "+05.500", 15, 0, 19, Service(3));
  EXPECT_NE(url.find("CIRCLE('ICRS',12%2030%2000,%2B05.500,0.25))=1"), std::string::npos) << url;
}

// The offset is xi and minus eta, in arcseconds, divided by plateScale in arcseconds per pixel, so
// a star north of the centre gets a negative y.
TEST(CatalogQuery, SkyToPixelOffsetIsTheGnomonicXiAndMinusEta) {
  CatalogQuery query;
  query.plateScale = 2.0;
  const double ra0 = 187.5 / 57.2957795130823, dec0 = 10.0 / 57.2957795130823;
  double x = 0, y = 0;
  query.SkyToPixelOffset(ra0, dec0, "12:30:00.000", "+10:00:00.00", x, y);
  EXPECT_NEAR(x, 0.0, 1e-6);
  EXPECT_NEAR(y, 0.0, 1e-6);
  // One arcminute north: eta = 60", so y = -30 pixels at 2"/pixel.
  query.SkyToPixelOffset(ra0, dec0, "12:30:00.000", "+10:01:00.00", x, y);
  EXPECT_NEAR(x, 0.0, 1e-6);
  EXPECT_NEAR(y, -30.0, 1e-3);
  // Four seconds of time east at dec 10: xi = 60" cos(10). The RA text
  // parser works in single precision, some 0.03" at this RA.
  query.SkyToPixelOffset(ra0, dec0, "12:30:04.000", "+10:00:00.00", x, y);
  EXPECT_NEAR(x, 30.0 * std::cos(10.0 / 57.2957795130823), 0.02);
}

// DigitField drops the given number of low digits and keeps the next count of them: 123456 without
// its 2 low digits is 1234, whose last 3 are 234. Dropping 5 digits leaves only 1, which is fewer
// than the 3 asked for.
TEST(CatalogQuery, DigitFieldAndResetCount) {
  EXPECT_EQ(CatalogQuery::DigitField(123456, 2, 3), 234);
  EXPECT_EQ(CatalogQuery::DigitField(123456, 0, 2), 56);
  EXPECT_EQ(CatalogQuery::DigitField(123456, 5, 3), 1);
  CatalogQuery query;
  query.starCount = 7;
  query.ResetCount();
  EXPECT_EQ(query.starCount, 0);
}

// Only the header is expected: five lines, the first starting with Exposure and one starting with
// chip. starCount is reset to 0, and a path on a drive that does not exist still returns 0.
TEST(CatalogQuery, LocalZoneExtractionWritesTheHeaderOnly) {
  velmora::testing::TempDrive drive;
  CatalogQuery query;
  query.starCount = 5;
  EXPECT_EQ(query.ExtractLocalZone("C:\\zone.gaia", "12 30 00", "+10 00 00", 30, 20), 0);
  EXPECT_EQ(query.starCount, 0);
  const auto text = velmora::platform::ReadWholeFile("C:\\zone.gaia");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->rfind("Exposure", 0), 0u);
  EXPECT_NE(text->find("\nchip "), std::string::npos);
  EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 5);
  EXPECT_EQ(query.ExtractLocalZone("Q:\\no\\such\\drive.gaia", "12 30 00", "+10 00 00", 30, 20), 0);
}

}  // namespace
