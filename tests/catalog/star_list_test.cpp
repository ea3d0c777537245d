/*
 * Tests how CatalogQuery turns GAIA TAP answers into the catalog star list. The header lines and
 * their columns, star line columns, magnitude limits, RA wrap, epoch years, proper motion,
 * projection, mirroring, the 15000-star limit, the refusal of answers that are no table, and
 * downloads from the local fixture are all covered. Answers are built with GaiaAnswer; StarLines
 * drops the five header lines and ReadListStar reads each star line back at fixed columns.
 * Propagate and TangentPlanePixel compute reference values independently, and the list must match
 * them within the rounding of its text. The GaiaDownload fixture writes an old list first, so
 * tests can show that a failed download leaves it in place.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "catalog/catalog_query.h"
#include "fixture_http_server.h"
#include "gaia_answer.h"
#include "image/sky_model.h"
#include "platform/http/http_fetch.h"
#include "platform/scripted_message_service.h"
#include "platform/win_file.h"
#include "temp_drive.h"
#include "wcs_evaluator.h"

using namespace velmora::catalog;
using namespace velmora::testing;
using velmora::platform::ScopedScriptedMessages;

namespace {

// The header row of the ESA archive's answer to the cone query.
const std::string kAnswerHeader = "source_id,ra,dec,pmra,pmdec,phot_g_mean_mag\n";

// Degrees per radian, and milliarcseconds per radian (3.6e6 mas per degree times degrees per
// radian).
constexpr double kRad = 57.2957795130823;
constexpr double kMasPerRad = 3600.0e3 * 57.29577951308232;

// The axis equals the centre, the camera sits at 1024,1024, and the date 2016-01-01 12:00 gives
// zero years for selector 3 in YearsSinceEpoch. Motion is also off, so the positions are used as
// given.
CatalogQuery FieldAt(const char* ra, const char* dec, double scale = 1.5) {
  CatalogQuery query;
  query.centreRaText = ra;
  query.centreDecText = dec;
  query.axisRaText = ra;
  query.axisDecText = dec;
  query.plateScale = scale;
  query.cameraX = 1024;
  query.cameraY = 1024;
  query.dateText = "2016-01-01";
  query.timeText = "12:00:00.00";
  query.applyProperMotion = false;
  return query;
}

// The star lines of a list (the lines after the five header lines).
std::vector<std::string> StarLines(const std::string& list) {
  std::vector<std::string> lines = SplitLines(list);
  // min guards a list shorter than five lines: it then yields no star lines rather than an
  // iterator past the end.
  return std::vector<std::string>(lines.begin() + std::min<size_t>(5, lines.size()), lines.end());
}

std::string Build(CatalogQuery& query, const std::string& answer, int* count = nullptr) {
  std::string list, error;
  // Passes the query's own camera position and 3. A negative count means the answer was refused,
  // and error is printed when that happens.
  const int n = query.BuildGaiaStarList(answer, query.cameraX, query.cameraY, 3, list, error);
  EXPECT_GE(n, 0) << error;
  if (count != nullptr) *count = n;
  return list;
}

// The chip line names the frame's reference pixel as the list counts
// pixels, from 0 (so do the star lines, Spotwell and Gridfix); the header
// counts it from 1. Read with the list's convention, the chip position lies
// on the header's reference value (CRVAL), by the header's own WCS and by
// the plate the reader derives, with the reference pixel off the centre.
TEST(StarListHeader, ChipLineLiesOnTheReferenceValue) {
  TempDrive drive;
  ScopedScriptedMessages messages;
  // Pads each header card to the 80 characters a FITS card takes.
  auto card = [](std::string text) {
    text.resize(80, ' ');
    return text;
  };
  std::string header =
      card("SIMPLE  =                    T") + card("BITPIX  =                    8") +
      card("NAXIS   =                    2") + card("NAXIS1  =                  300") +
      card("NAXIS2  =                  200") + card("DATE-OBS= '2021-03-15T04:05:06'") +
      card("CTYPE1  = 'RA---TAN'") + card("CTYPE2  = 'DEC--TAN'") +
      card("CRPIX1  =               212.25") + card("CRPIX2  =                61.75") +
      card("CRVAL1  =             201.3125") + card("CRVAL2  =             -12.4375") +
      card("CD1_1   =  -3.464101615138E-04") + card("CD1_2   =  -2.000000000000E-04") +
      card("CD2_1   =  -2.000000000000E-04") + card("CD2_2   =   3.464101615138E-04") + card("END");
  // The header fills one 2880-byte block. The data that follows is 21 zero-filled blocks, 60480
  // bytes, enough for 300 x 200 pixels of 8 bits (60000 bytes).
  header.resize(2880, ' ');
  drive.Write("ref.fit", header + std::string(2880 * 21, '\0'));
  velmora::image::FitsLoadSettings settings;
  settings.useWcsForRaDec = 1;
  velmora::image::FitsImage image;
  ASSERT_TRUE(image.LoadFits("C:\\ref.fit", settings));

  CatalogQuery query;
  query.centreRaText = image.raWorkText;
  query.centreDecText = image.decWorkText;
  query.cameraX = image.centreX;
  query.cameraY = image.centreY;
  query.TakeAxisFromImage(image);
  // The fifth line is the chip line: x stands in columns 53-60 and y from column 61 on.
  const std::string chip = SplitLines(query.StarListHeaderText())[4];
  ASSERT_EQ(chip.substr(0, 4), "chip");
  const double x = std::stod(chip.substr(53, 8)), y = std::stod(chip.substr(61));
  // CRPIX 212.25 and 61.75, counted from 1, become 211.25 and 60.75 counted from 0.
  EXPECT_EQ(x, 211.25);
  EXPECT_EQ(y, 60.75);
  double ra, dec;
  // Adds 1 back for the header's WCS, which must land on CRVAL within 1e-6 arcsec. The plate the
  // reader derives is held to 0.06 arcsec.
  ReadWcsEvaluator(header).Sky(x + 1, y + 1, ra, dec);  // FITS counts from 1
  EXPECT_LT(ArcsecondsBetween(201.3125, -12.4375, ra, dec), 1e-6);
  const velmora::image::SkyPosition plate = velmora::image::SkyOfPixel(image, x, y);
  EXPECT_LT(ArcsecondsBetween(201.3125, -12.4375, plate.ra, plate.dec), 0.06);
}

TEST(StarListHeader, FiveLinesInTheirColumns) {
  CatalogQuery query;
  query.dateText = "2023-05-12";
  query.timeText = "21:07:33.50";
  query.exposureText = "120.0";
  query.centreRaText = "12:30:00.000";
  query.centreDecText = "-05:30:00.00";
  query.axisRaText = "12:29:00.000";
  query.axisDecText = "+05:31:00.00";
  query.cameraX = 1024;
  query.cameraY = 1024.5;
  query.chipOffsetX = -12.5;
  query.chipOffsetY = 30.25;
  const std::vector<std::string> lines = SplitLines(query.StarListHeaderText());
  // The date, time and exposure stand in fixed columns. Column 28 carries the DEC sign: '-' here,
  // and a blank for a positive DEC, as the last check shows.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Exposure      2023-05-12 21:07:33.50  120.0");
  EXPECT_EQ(lines[1], "Center        12 30 00.000  -05 30 00.00");
  EXPECT_EQ(lines[2], "Axis          12 29 00.000  +05 31 00.00");
  // The camera and chip names are padded to column 53, followed by x in 8 columns and y in the
  // rest: ' 1024.00' then '  1024.50'.
  EXPECT_EQ(lines[3], "camera" + std::string(47, ' ') + " 1024.00  1024.50");
  EXPECT_EQ(lines[4], "chip" + std::string(49, ' ') + "  -12.50    30.25");
  EXPECT_EQ(lines[1][28], '-');
  // Column 51 is blank or past the end in every header line, while in a star line it holds a
  // character.
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.size() <= 51 || line[51] == ' ') << line;
  }

  query.centreDecText = "+05:30:00.00";
  EXPECT_EQ(SplitLines(query.StarListHeaderText())[1], "Center        12 30 00.000   05 30 00.00");
}

TEST(StarListHeader, ChipLineFormatFollowsTheSigns) {
  const struct {
    double x, y;
    const char* tail;
  } cases[] = {
      {-12.5, -30.25, "  -12.50  -30.25"},
      {-12.5, 30.25, "  -12.50    30.25"},
      {12.5, -30.25, "   12.50  -30.25"},
      {12.5, 30.25, "   12.50    30.25"},
  };
  // A negative y takes 8 columns and a non-negative one 9, so the tail is 16 or 17 characters
  // long: '  -12.50  -30.25' against '  -12.50    30.25'.
  for (const auto& c : cases) {
    CatalogQuery query;
    query.chipOffsetX = c.x;
    query.chipOffsetY = c.y;
    EXPECT_EQ(SplitLines(query.StarListHeaderText())[4], "chip" + std::string(49, ' ') + c.tail);
  }
}

TEST(StarListHeader, AnAllZeroAxisBecomesTheFieldCentreAtTheCamera) {
  CatalogQuery query;
  query.centreRaText = "12:30:00.000";
  query.centreDecText = "+05:30:00.00";
  query.axisRaText = "00:00:00.000";
  query.axisDecText = "+00:00:00.00";
  query.cameraX = 800;
  query.cameraY = 600;
  // An axis of all zeros is replaced by the field centre, and the chip by the camera position. The
  // query's own fields are rewritten as well: chipOffsetX becomes 800 and axisRaText takes the
  // blank-separated form.
  const std::vector<std::string> lines = SplitLines(query.StarListHeaderText());
  EXPECT_EQ(lines[2], "Axis          12 30 00.000   05 30 00.00");
  EXPECT_EQ(lines[4], "chip" + std::string(49, ' ') + "  800.00   600.00");
  EXPECT_EQ(query.chipOffsetX, 800.0);
  EXPECT_EQ(query.axisRaText, "12 30 00.000");

  CatalogQuery empty;
  empty.axisRaText.clear();
  empty.axisDecText.clear();
  // Empty axis texts leave the label followed by blanks.
  EXPECT_EQ(SplitLines(empty.StarListHeaderText())[2], "Axis            ");
}

TEST(StarList, StarLineColumns) {
  CatalogQuery query = FieldAt("12:30:00.000", "-05:30:00.00");
  // The star lies 0.002 degrees east and 0.003 degrees south of the centre: 0.002 x 240 s per
  // degree gives 0.48 s of time, and 0.003 degrees is 10.8 arcsec.
  const std::string list = Build(
      query, GaiaAnswer({{"3601234567890123456", 187.5 + 0.002, -5.5 - 0.003, 0, 0, 12.345}}));
  const std::vector<std::string> stars = StarLines(list);
  ASSERT_EQ(stars.size(), 1u);
  const std::string& line = stars[0];
  // 92 characters without the line feed.
  EXPECT_EQ(line.size(), 92u);  // 93 with its line feed
  // The id columns hold the twelve digits before the id's last one: 3601234567890123456 gives
  // 456789012345.
  EXPECT_EQ(line.substr(0, 12), "456789012345");
  EXPECT_EQ(line.substr(12, 14), "  12 30 00.480");
  EXPECT_EQ(line.substr(26, 14), "  -05 30 10.80");
  EXPECT_EQ(line.substr(40, 13), "  12.35    1 ");
  EXPECT_NE(line[51], ' ');
  const ListStar star = ReadListStar(line);
  // East is to the left (x = -xi), south is down.
  EXPECT_LT(star.x, 1024.0);
  EXPECT_LT(star.y, 1024.0);
  // Columns 70-74 are blank, column 75 opens a parenthesis, and the line ends in a blank.
  EXPECT_EQ(line.substr(70, 5), "     ");
  EXPECT_EQ(line[75], '(');
  EXPECT_EQ(line.back(), ' ');
}

TEST(StarList, IdentifiersOfAnyLengthAreRightAlignedDigits) {
  const struct {
    const char* id;
    const char* columns;
  } cases[] = {
      {"4295806720123456789", "672012345678"},
      {"123456789012345", "345678901234"},
      {"4295806720", "   429580672"},
      {"7", "            "},
  };
  // The id loses its last digit, and up to twelve of the digits before it are right-aligned.
  // 4295806720 leaves 429580672 behind three blanks, and 7 leaves nothing, so twelve blanks.
  for (const auto& c : cases) {
    CatalogQuery query = FieldAt("12:30:00.000", "+05:30:00.00");
    const std::string list = Build(query, GaiaAnswer({{c.id, 187.5, 5.5, 0, 0, 10}}));
    ASSERT_EQ(StarLines(list).size(), 1u);
    EXPECT_EQ(StarLines(list)[0].substr(0, 12), c.columns) << c.id;
  }
}

TEST(StarList, MagnitudeRangeIncludesBothEndsAndSkipsSourcesWithoutG) {
  CatalogQuery query = FieldAt("12:30:00.000", "+05:30:00.00");
  // Both limits are inclusive: 10.0 and 15.0 stay, while 9.999 and 15.001 fall out. The row with
  // an empty G is skipped too, so the two kept stars are numbered 1 and 2.
  query.magnitudeMin = 10;
  query.magnitudeMax = 15;
  std::string answer = GaiaAnswer({{"1000000000000000001", 187.5, 5.5, 0, 0, 9.999},
                                   {"1000000000000000002", 187.5, 5.5, 0, 0, 10.0},
                                   {"1000000000000000003", 187.5, 5.5, 0, 0, 15.0},
                                   {"1000000000000000004", 187.5, 5.5, 0, 0, 15.001}});
  answer += "1000000000000000005,187.5,5.5,,,\n";  // no proper motion, no G
  int count = 0;
  const std::vector<std::string> stars = StarLines(Build(query, answer, &count));
  ASSERT_EQ(count, 2);
  EXPECT_EQ(stars[0].substr(42, 10), "10.00    1");
  EXPECT_EQ(stars[1].substr(42, 10), "15.00    2");
}

TEST(StarList, RightAscensionWrapsAndSecondsNeverPrintSixty) {
  CatalogQuery query = FieldAt("00:00:00.000", "+10:00:00.00");
  // 59.9996 s rounds to 60.000 at three decimals and must carry into the minute. -0.0001 degrees
  // wraps to 359.9999, which is 23h59m59.976s, since 0.0001 degrees is 0.024 s of time. 360.0001
  // wraps to 0.024 s, and DEC 9.9999999 rounds up to +10 00 00.00.
  const double justBelowMinute = 59.9996 / 3600.0 * 15.0;
  const std::vector<std::string> stars = StarLines(
      Build(query, GaiaAnswer({{"1000000000000000001", justBelowMinute, 10, 0, 0, 12},
                               {"1000000000000000002", -0.0001, 10, 0, 0, 12},
                               {"1000000000000000003", 360.0 + 0.0001, 9.9999999, 0, 0, 12}})));
  ASSERT_EQ(stars.size(), 3u);
  EXPECT_EQ(stars[0].substr(12, 14), "  00 01 00.000");
  EXPECT_EQ(stars[1].substr(12, 14), "  23 59 59.976");
  EXPECT_EQ(stars[2].substr(12, 28), "  00 00 00.024  +10 00 00.00");
}

TEST(StarList, YearsSinceTheCatalogueEpoch) {
  const struct {
    const char* date;
    const char* time;
    int selector;
    bool motion;
    double years;
  } cases[] = {
      // Julian years of 365.25 days from J2016.0 = 2016-01-01 12:00 (JD 2457389.0);
      // 2026-01-01 12:00 is 3653 days later.
      {"2026-01-01", "00:00:00.00", 3, true, 3652.5 / 365.25},
      {"2026-01-01", "12:00:00.00", 3, true, 3653.0 / 365.25},
      {"2026-01-01", "12:00:00.00", 1, true, 4018.25 / 365.25},
      {"2026-01-01", "12:00:00.00", 2, true, 3835.625 / 365.25},
      {"2016-01-01", "12:00:00.00", 3, true, 0.0},
      {"2016-07-02", "", 3, true, 183.0 / 365.25 - 0.5 / 365.25},
      {"0000-00-00", "12:00:00.00", 3, true, 0.0},
      {"2023-05-1", "12:00:00.00", 3, true, 0.0},
      {"2026-01-01", "12:00:00.00", 3, false, 0.0},
  };
  // Selector 1 counts from one Julian year before J2016.0 (4018.25 - 3653 = 365.25 days), selector
  // 2 from half a year before (182.625 days). An empty time reads as midnight, half a day before
  // the noon epoch. A zero or malformed date, and motion turned off, give 0.
  for (const auto& c : cases) {
    CatalogQuery query;
    query.dateText = c.date;
    query.timeText = c.time;
    query.applyProperMotion = c.motion;
    EXPECT_NEAR(query.YearsSinceEpoch(c.selector), c.years, 1e-9) << c.date << " " << c.selector;
  }
}

// Rigorous propagation on the sphere: the position moves along its tangent
// plane by the proper motion vector and is normalised again.
void Propagate(double raDeg, double decDeg, double pmra, double pmdec, double years, double& raOut,
               double& decOut) {
  // p is the unit position, and east and north are the unit tangent vectors there. The motion, in
  // mas/yr, is turned into radians per year and added for the given number of years.
  const double a = raDeg / kRad, d = decDeg / kRad;
  const double p[3] = {std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d)};
  const double east[3] = {-std::sin(a), std::cos(a), 0};
  const double north[3] = {-std::sin(d) * std::cos(a), -std::sin(d) * std::sin(a), std::cos(d)};
  double v[3];
  for (int i = 0; i < 3; ++i) {
    v[i] = p[i] + (pmra * east[i] + pmdec * north[i]) / kMasPerRad * years;
  }
  // atan2 does not depend on the vector's length, so only the DEC needs the division by norm.
  const double norm = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  raOut = std::atan2(v[1], v[0]) * kRad;
  // atan2 returns -180 to 180; adding 360 keeps RA in 0 to 360.
  if (raOut < 0) raOut += 360;
  decOut = std::asin(v[2] / norm) * kRad;
}

TEST(StarList, ProperMotionOverTenYearsMatchesARigorousPropagation) {
  // Field at dec +60, stars half a degree around it with fast motions:
  // ten years from the epoch move them by up to 12 arcseconds.
  CatalogQuery query = FieldAt("06:00:00.000", "+60:00:00.00");
  query.applyProperMotion = true;
  query.dateText = "2026-01-01";
  query.timeText = "12:00:00.00";
  std::vector<GaiaSource> sources;
  // Offsets are in degrees of RA and DEC, motions in mas/yr. The largest motion, (300, -1200), is
  // about 1237 mas/yr, about 12.4 arcsec over ten years.
  const double offsets[][2] = {{0, 0}, {0.9, 0.5}, {-0.9, -0.5}, {0.5, -0.5}, {-0.7, 0.45}};
  const double motions[][2] = {{1000, 0}, {-800, 600}, {300, -1200}, {0, 0}, {-50, 25}};
  for (int i = 0; i < 5; ++i) {
    sources.push_back({"10000000000000000" + std::to_string(10 + i), 90.0 + offsets[i][0],
                       60.0 + offsets[i][1], motions[i][0], motions[i][1], 12});
  }
  const std::vector<std::string> stars = StarLines(Build(query, GaiaAnswer(sources)));
  ASSERT_EQ(stars.size(), sources.size());
  for (size_t i = 0; i < stars.size(); ++i) {
    double ra = 0, dec = 0;
    // 3653 days from 2016-01-01 12:00 to 2026-01-01 12:00, counted in Julian years.
    Propagate(sources[i].ra, sources[i].dec, sources[i].pmra, sources[i].pmdec, 3653.0 / 365.25, ra,
              dec);
    const ListStar star = ReadListStar(stars[i]);
    // The texts carry 1 ms of time (15 mas x cos dec) and 10 mas of DEC.
    EXPECT_LT(std::fabs(star.raDegrees - ra) * 3.6e6 * std::cos(dec / kRad), 4.5) << i;
    EXPECT_LT(std::fabs(star.decDegrees - dec) * 3.6e6, 5.5) << i;
  }
}

// The predicted pixel of a star by the tangent plane of the field centre,
// computed with vectors: xi and eta are the star's components along east
// and north divided by its component along the centre.
void TangentPlanePixel(double raDeg, double decDeg, double ra0Deg, double dec0Deg, double scale,
                       double camera, double& x, double& y) {
  // s is the star's unit vector, c the centre's, and e and n the east and north vectors at the
  // centre. xi and eta come out in radians, are turned into arcsec and divided by the scale in
  // arcsec per pixel. x falls toward the east and y rises toward the north.
  const double a = raDeg / kRad, d = decDeg / kRad, a0 = ra0Deg / kRad, d0 = dec0Deg / kRad;
  const double s[3] = {std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d)};
  const double c[3] = {std::cos(d0) * std::cos(a0), std::cos(d0) * std::sin(a0), std::sin(d0)};
  const double e[3] = {-std::sin(a0), std::cos(a0), 0};
  const double n[3] = {-std::sin(d0) * std::cos(a0), -std::sin(d0) * std::sin(a0), std::cos(d0)};
  auto dot = [](const double* u, const double* v) {
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
  };
  const double xi = dot(s, e) / dot(s, c), eta = dot(s, n) / dot(s, c);
  const double arcsecPerRadian = 206264.80624709636;
  x = camera - xi * arcsecPerRadian / scale;
  y = camera + eta * arcsecPerRadian / scale;
}

TEST(StarList, PredictedPixelsAgreeWithAnIndependentTangentPlane) {
  const struct {
    const char* ra;
    const char* dec;
    double ra0, dec0;
  } fields[] = {
      {"12:30:00.000", "+05:30:00.00", 187.5, 5.5},
      {"03:00:00.000", "-45:00:00.00", 45.0, -45.0},
      {"23:59:00.000", "+80:00:00.00", 359.75, 80.0},
  };
  double worst = 0;
  for (const auto& f : fields) {
    CatalogQuery query = FieldAt(f.ra, f.dec, 0.8);
    std::vector<GaiaSource> sources;
    // Builds a 9 x 9 grid 0.06 degrees apart on the sky, with the RA step widened by 1 / cos dec.
    // At 0.8 arcsec per pixel the outer stars lie 0.24 degrees, 1080 pixels, from the centre. At
    // dec +80 the RA step is about 0.35 degrees, so the grid around 359.75 crosses 0h.
    for (int i = -4; i <= 4; ++i) {
      for (int j = -4; j <= 4; ++j) {
        sources.push_back({std::to_string(1000000000000000000LL + (i + 5) * 100 + j + 5),
                           f.ra0 + i * 0.06 / std::cos(f.dec0 / kRad), f.dec0 + j * 0.06, 0, 0,
                           14});
      }
    }
    const std::vector<std::string> stars = StarLines(Build(query, GaiaAnswer(sources)));
    ASSERT_EQ(stars.size(), sources.size());
    for (size_t k = 0; k < stars.size(); ++k) {
      double x = 0, y = 0;
      TangentPlanePixel(sources[k].ra, sources[k].dec, f.ra0, f.dec0, 0.8, 1024, x, y);
      const ListStar star = ReadListStar(stars[k]);
      worst = std::max({worst, std::fabs(star.x - x), std::fabs(star.y - y)});
    }
  }
  // The list carries two decimals, so 0.005 pixels come from the text alone.
  EXPECT_LT(worst, 0.01);
  // Prints the worst difference so a run shows how much of the 0.01 margin is left.
  std::cout << "largest projection difference: " << worst << " pixel\n";
}

TEST(StarList, MirrorAndFlipNegateOneOffsetEach) {
  velmora::image::FitsImage image;
  const GaiaSource source{"1000000000000000001", 187.52, 5.53, 0, 0, 12};
  // The lambda reuses one image and changes only its flags. flipY negates the x offset and flipX
  // the y offset, each leaving the other offset unchanged.
  auto offsets = [&](int flipX, int flipY) {
    image.flipX = flipX;
    image.flipY = flipY;
    CatalogQuery query = FieldAt("12:30:00.000", "+05:30:00.00");
    query.image = &image;
    const ListStar star = ReadListStar(StarLines(Build(query, GaiaAnswer({source})))[0]);
    return std::make_pair(star.x - 1024, star.y - 1024);
  };
  const auto plain = offsets(0, 0);
  const auto mirrored = offsets(0, 1);
  const auto flipped = offsets(1, 0);
  EXPECT_NE(plain.first, 0.0);
  EXPECT_DOUBLE_EQ(mirrored.first, -plain.first);
  EXPECT_DOUBLE_EQ(mirrored.second, plain.second);
  EXPECT_DOUBLE_EQ(flipped.first, plain.first);
  EXPECT_DOUBLE_EQ(flipped.second, -plain.second);
}

TEST(StarList, AtMostFifteenThousandStarsWithTheNumberInItsFourColumns) {
  ScopedScriptedMessages messages;
  CatalogQuery query = FieldAt("12:30:00.000", "+05:30:00.00", 0.5);
  std::vector<GaiaSource> sources;
  // 15010 sources on a 120-wide grid 0.002 degrees apart: ten more than the list takes, so
  // extraction stops with a message.
  for (int i = 0; i < 15010; ++i) {
    sources.push_back({std::to_string(2000000000000000000LL + i), 187.5 + (i % 120) * 0.002,
                       5.5 + (i / 120) * 0.002, 0, 0, 16});
  }
  int count = 0;
  const std::vector<std::string> stars = StarLines(Build(query, GaiaAnswer(sources), &count));
  EXPECT_EQ(count, 15000);
  ASSERT_EQ(stars.size(), 15000u);
  EXPECT_EQ(messages->texts(), std::vector<std::string>{"catalog stars >LIMIT stop ectraction"});
  // The four-column number keeps only its last four digits: star 9999 shows 9999, star 10000 shows
  // 0000 and star 15000 shows 5000.
  EXPECT_EQ(stars[9998].substr(48, 4), "9999");
  EXPECT_EQ(stars[9999].substr(48, 4), "0000");
  EXPECT_EQ(stars[14999].substr(48, 4), "5000");
  for (size_t k = 0; k < stars.size(); ++k) {
    ASSERT_GE(stars[k].size(), 80u) << k;
    // x and y stand whole in their columns: the first two numbers after
    // column 52 are the ones the fixed columns give.
    double x = 0, y = 0;
    // sscanf reads the first two numbers after column 52, and they must equal the fixed-column
    // reads. That shows no neighbouring field runs into x or y.
    ASSERT_EQ(std::sscanf(stars[k].c_str() + 52, "%lf %lf", &x, &y), 2) << k;
    const ListStar star = ReadListStar(stars[k]);
    ASSERT_EQ(star.x, x) << k;
    ASSERT_EQ(star.y, y) << k;
    ASSERT_NE(stars[k][51], ' ') << k;
    ASSERT_EQ(stars[k][47], ' ') << k;
    ASSERT_EQ(stars[k][52], ' ') << k;
  }
}

TEST(StarList, AnswersThatAreNotTheTableAreRefused) {
  const std::string& header = kAnswerHeader;
  const std::string good = "1000000000000000001,187.5,5.5,1.0,2.0,12.0\n";
  const struct {
    const char* what;
    std::string answer;
    std::string refusal;  // the start of the message; a bad row is named
  } cases[] = {
      {"empty", "", "GAIA answer is not a star table"},
      {"html page", "<!DOCTYPE html>\n<html><body>Service unavailable</body></html>\n",
       "GAIA answer is not a star table"},
      {"votable error",
       "<?xml version=\"1.0\"?>\n<VOTABLE><INFO name=\"QUERY_STATUS\" "
       "value=\"ERROR\"/></VOTABLE>\n",
       "GAIA answer is not a star table"},
      {"plain error", "ERROR: syntax error in ADQL\n", "GAIA answer is not a star table"},
      {"five columns", "source_id,ra,dec,pmra,pmdec\n1,2,3,4,5\n",
       "GAIA answer is not a star table"},
      // A compressed or image answer is named, never shown as text.
      {"binary",
       std::string("\x1f\x8b\x08\0\0\0\0\0", 8) + std::string(300, '\xfe') + header + good,
       "GAIA answer is not a star table (binary data):\n(395 bytes of binary data)"},
  };
  // Each answer must be refused with -1 and an error that begins with the given text. The binary
  // case is 8 + 300 bytes ahead of the 44-byte header and the 43-byte row, 395 bytes in all. The
  // error names that count and does not show the bytes.
  for (const auto& c : cases) {
    CatalogQuery query = FieldAt("12:30:00.000", "+05:30:00.00");
    std::string list = "untouched", error;
    EXPECT_EQ(query.BuildGaiaStarList(c.answer, 1024, 1024, 3, list, error), -1) << c.what;
    EXPECT_EQ(error.substr(0, c.refusal.size()), c.refusal) << c.what;
  }
}

TEST(StarList, RowsThatAreNoStarRowsAreLeftOutAndCounted) {
  // One odd row costs the list only that row; quotes a CSV writer puts
  // around a value are no fault.
  const std::string& header = kAnswerHeader;
  const std::string answer = header +
                             "1000000000000000001,187.5,5.5,1.0,2.0,12.0\n"
                             "1000000000000000002,187.5,5.5,1.0,2.0\n"
                             "\"1000000000000000003\",\"187.51\",5.51,1.0,2.0,12.5\n"
                             "abc,187.5,5.5,1.0,2.0,12.0\n"
                             "1000000000000000005,187.5,north,1.0,2.0,12.0\n"
                             "1000000000000000006,187.49,5.49,\x01\x02,2.0,13.0\n"
                             "1000000000000000007,187.52,5.52,0,0,14.0\n";
  CatalogQuery query = FieldAt("12:30:00.000", "+05:30:00.00");
  std::string list, error;
  SkippedRows skipped;
  // The true argument keeps an unterminated last row, and &skipped collects the rows left out. The
  // header is row 1. Rows 2, 4 and 8 are kept. Row 3 has five columns and is the first skipped;
  // rows 5 (non-numeric id), 6 (DEC not a number) and 7 (control bytes) are also skipped.
  EXPECT_EQ(query.BuildGaiaStarList(answer, 1024, 1024, 3, list, error, true, &skipped), 3);
  EXPECT_TRUE(error.empty());
  EXPECT_EQ(skipped.count, 4);
  EXPECT_EQ(skipped.firstRow, 3);
  EXPECT_EQ(skipped.firstReason, "not six columns");
  EXPECT_EQ(skipped.firstText, "1000000000000000002,187.5,5.5,1.0,2.0");
  const std::vector<std::string> stars = StarLines(list);
  ASSERT_EQ(stars.size(), 3u);
  // stars[1] is the quoted row, read as 187.51 once its quotes are taken off.
  EXPECT_NEAR(ReadListStar(stars[1]).raDegrees, 187.51, 0.5 / 3600);
  // A text the message box would garble is shown with its odd bytes marked.
  const std::string odd = header + "1,2,3,\x01\x02,5,6\n";
  // The row is skipped, and its control bytes show as '?' in firstText.
  EXPECT_EQ(query.BuildGaiaStarList(odd, 1024, 1024, 3, list, error, true, &skipped), 0);
  EXPECT_EQ(skipped.firstText, "1,2,3,??,5,6");
}

TEST(StarList, AMissingValueLeavesOutOnlyItsRowOrKeepsZeroMotion) {
  // The services write values they do not have as empty fields, "null" or
  // "NaN": without proper motion a star keeps its catalogue place, without
  // position or magnitude only its own row is left out.
  const std::string& header = kAnswerHeader;
  const std::string answer = header +
                             "1000000000000000001,187.5,5.5,null,NaN,12.0\n"
                             "1000000000000000002,null,5.5,1.0,2.0,12.0\n"
                             "1000000000000000003,187.5,nan,1.0,2.0,12.0\n"
                             "1000000000000000004,187.51,5.51,,,NULL\n"
                             "1000000000000000005,187.49,5.49,\"\",\"null\",13.0\n";
  CatalogQuery query = FieldAt("12:30:00.000", "+05:30:00.00");
  // The date lies away from the epoch and motion is on, so any motion applied would show up in the
  // positions.
  query.dateText = "2023-05-12";
  query.applyProperMotion = true;
  int count = -1;
  // Rows 1 and 5 keep their catalogue place with no motion. Rows 2 and 3 lack a position and row 4
  // a magnitude, so only those three rows go.
  const std::vector<std::string> stars = StarLines(Build(query, answer, &count));
  ASSERT_EQ(count, 2);
  ASSERT_EQ(stars.size(), 2u);
  const ListStar first = ReadListStar(stars[0]);
  EXPECT_NEAR(first.raDegrees, 187.5, 0.5 / 3600);  // no motion applied
  EXPECT_NEAR(first.decDegrees, 5.5, 0.05 / 3600);
  EXPECT_NEAR(ReadListStar(stars[1]).raDegrees, 187.49, 0.5 / 3600);
}

TEST(StarList, HeaderOnlyAndCarriageReturnAnswersAreTables) {
  CatalogQuery query = FieldAt("12:30:00.000", "+05:30:00.00");
  int count = -1;
  // The VizieR column names also form a table; a header row alone gives zero stars, not a refusal.
  EXPECT_EQ(StarLines(Build(query, "Source,RA_ICRS,DE_ICRS,pmRA,pmDE,Gmag\n", &count)).size(), 0u);
  EXPECT_EQ(count, 0);
  // CR LF line ends, empty motion fields, a G written as 1.2E1 and a trailing empty line still
  // give one star.
  const std::string crlf =
      "source_id,ra,dec,pmra,pmdec,phot_g_mean_mag\r\n1000000000000000001,187.5,5.5,,,1."
      "2E1\r\n\r\n";
  EXPECT_EQ(StarLines(Build(query, crlf, &count)).size(), 1u);
  EXPECT_EQ(count, 1);
}

TEST(StarList, ARowCutOffByTheAnswerLimitIsDropped) {
  CatalogQuery query = FieldAt("12:30:00.000", "+05:30:00.00");
  // The last row has no line feed and its G text ends at "1". With false it is dropped; with true
  // it counts as a second star.
  const std::string answer = GaiaAnswer({{"1000000000000000001", 187.5, 5.5, 0, 0, 12}}) +
                             "1000000000000000002,187.5,5.5,0,0,1";  // was 12.0
  std::string list, error;
  EXPECT_EQ(query.BuildGaiaStarList(answer, 1024, 1024, 3, list, error, false), 1);
  EXPECT_EQ(query.BuildGaiaStarList(answer, 1024, 1024, 3, list, error, true), 2);
}

// The downloads against the local fixture.
class GaiaDownload : public ::testing::Test {
 protected:
  TempDrive drive;
  ScopedScriptedMessages messages;
  const std::string listPath = "C:\\obs\\image.gaia";
  const std::string oldList = "old list, kept\n";

  // Each test starts with the old list in place, so a failure can be shown to leave it unchanged.
  void SetUp() override { drive.Write("obs/image.gaia", oldList); }
  std::string List() const { return drive.Read("obs/image.gaia"); }
};

TEST_F(GaiaDownload, BothServicesReceiveTheQueryAndTheListIsWritten) {
  const std::string answer = GaiaAnswer({{"1000000000000000001", 187.5, -12.345, 0, 0, 12},
                                         {"1000000000000000002", 187.51, -12.34, 0, 0, 25}});
  FixtureHttpServer server([&](const FixtureRequest&) {
    FixtureResponse response;
    response.contentType = "text/csv";
    response.body = answer;
    return response;
  });
  // The 15 passed to BuildGaiaTapUrl appears as a circle radius of 0.25 degrees (15 / 60), and the
  // magnitudes 0 and 19 as the G bounds.
  const std::string esaQuery =
      "SELECT gaia_source.source_id,gaia_source.ra,gaia_source.dec,gaia_source.pmra,"
      "gaia_source.pmdec,gaia_source.phot_g_mean_mag FROM gaiadr3.gaia_source WHERE "
      "CONTAINS(POINT('ICRS',gaiadr3.gaia_source.ra,gaiadr3.gaia_source.dec),"
      "CIRCLE('ICRS',187.500,-12.345,0.25))=1 AND phot_g_mean_mag >=0.0 AND "
      "phot_g_mean_mag <=19.0";
  const std::string t = "\"I/355/gaiadr3\"";
  const std::string vizierQuery = "SELECT " + t + ".Source," + t + ".RA_ICRS," + t + ".DE_ICRS," +
                                  t + ".pmRA," + t + ".pmDE," + t + ".Gmag FROM " + t +
                                  " WHERE CONTAINS(POINT('ICRS'," + t + ".RA_ICRS," + t +
                                  ".DE_ICRS), CIRCLE('ICRS',187.500,-12.345,0.25))=1 AND " + t +
                                  ".Gmag >=0.0 AND " + t + ".Gmag <=19.0";
  const struct {
    int id;
    const char* path;
    std::string query;
  } services[] = {{3, "/tap-server/tap/sync", esaQuery}, {5, "/TAPVizieR/tap/sync", vizierQuery}};

  for (size_t i = 0; i < 2; ++i) {
    CatalogQuery query = FieldAt("12:30:00.000", "-12:20:42.00");
    GaiaService service;
    service.referenceCatalog = services[i].id;
    // Service 3 goes to esaArchiveAddress plus /tap-server/tap/sync, and service 5 below
    // catalogServiceBase; both addresses point at the fixture.
    service.catalogServiceBase = server.address() + "/TAPVizieR/";
    service.esaArchiveAddress = server.address();
    const std::string request = query.BuildGaiaTapUrl("187.500", "-12.345", 15, 0, 19, service);
    EXPECT_EQ(query.DownloadGaiaStarList(listPath, request, 1024, 1024, 3), 1);
    ASSERT_EQ(server.requests().size(), i + 1);
    const FixtureRequest received = server.requests()[i];
    EXPECT_EQ(received.path(), services[i].path);
    const auto values = received.query();
    EXPECT_EQ(values.at("REQUEST"), "doQuery");
    EXPECT_EQ(values.at("LANG"), "ADQL");
    EXPECT_EQ(values.at("FORMAT"), "csv");
    EXPECT_EQ(values.at("QUERY"), services[i].query);
    EXPECT_EQ(received.headers.at("user-agent"), "HTTP_Client_Sample");
    const std::vector<std::string> lines = SplitLines(List());
    // Five header lines plus one star: the G 25 source is left out. The kept id
    // 1000000000000000001, without its last digit, shows twelve zeros.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "Center        12 30 00.000  -12 20 42.00");
    EXPECT_EQ(lines[5].substr(0, 12), "000000000000");
  }
  EXPECT_TRUE(messages->texts().empty());
}

TEST_F(GaiaDownload, AFailedOrRefusedDownloadKeepsTheOldListAndSaysWhy) {
  const std::string good = GaiaAnswer({{"1000000000000000001", 187.5, 5.5, 0, 0, 12}});
  const std::string faint = GaiaAnswer({{"1000000000000000001", 187.5, 5.5, 0, 0, 21}});
  FixtureResponse hanging;
  hanging.hang = true;
  // The fourth aggregate value is sendOnly, so the broken body stops after 30 bytes. The binary
  // body is 5000 zero bytes plus the 123-byte good answer, 5123 bytes.
  const struct {
    const char* what;
    FixtureResponse response;
    const char* failure;  // how the reason begins
  } cases[] = {
      {"error page",
       {500, "text/html", "<html><body>Internal error</body></html>\n"},
       "GAIA service refused the query (HTTP status 500):\n<html><body>Internal error"},
      // A table that comes with an error is not taken for the answer.
      {"error with a table",
       {500, "text/csv", good},
       "GAIA service refused the query (HTTP status 500)"},
      {"not found", {404, "text/csv", good}, "GAIA service refused the query (HTTP status 404)"},
      {"binary",
       {200, "application/octet-stream", std::string(5000, '\0') + good},
       "GAIA answer is not a star table (binary data):\n(5123 bytes of binary data)"},
      {"broken body",
       {200, "text/csv", good + good + good, 30},
       "INTERNET READ ERROR \nthe answer broke off after 30 bytes"},
      {"no table", {200, "text/plain", "Query timed out\n"}, "GAIA answer is not a star table"},
      {"no star in range",
       {200, "text/csv", faint},
       "no GAIA star of the field is within "
       "magnitudes 0.0 to 19.0"},
      {"silent service", hanging, "GAIA service not reached: nothing received for 1 s"},
  };
  // Uses a 1 s stall timeout for the silent-service case, saved here and set back by hand after
  // the loop.
  const auto stall = velmora::platform::HttpStallTimeout();
  velmora::platform::SetHttpStallTimeout(std::chrono::milliseconds(1000));
  for (const auto& c : cases) {
    messages->Clear();
    // The handler holds c by reference; that is sound because the server is destroyed at the end
    // of each iteration, before c moves on.
    FixtureHttpServer server([&](const FixtureRequest&) { return c.response; });
    CatalogQuery query = FieldAt("12:30:00.000", "+05:30:00.00");
    query.magnitudeMax = 19;
    EXPECT_EQ(query.DownloadGaiaStarList(listPath, server.address() + "/tap-server/tap/sync?q=1",
                                         1024, 1024, 3),
              0)
        << c.what;
    // Every failure leaves the old list, shows no message, and sets downloadFailure to a text that
    // begins with the case's reason.
    EXPECT_EQ(List(), oldList) << c.what;
    // The caller reports the reason, with the count it shows.
    EXPECT_TRUE(messages->texts().empty()) << c.what;
    EXPECT_EQ(query.downloadFailure.rfind(c.failure, 0), 0u)
        << c.what << ": " << query.downloadFailure;
  }
  velmora::platform::SetHttpStallTimeout(stall);

  // No answer at all: the transport's own reason.
  std::string closed;
  {
    // The server is gone after the block, so the address points at a port with no listener.
    FixtureHttpServer server([](const FixtureRequest&) { return FixtureResponse{}; });
    closed = server.address() + "/";
  }
  CatalogQuery query = FieldAt("12:30:00.000", "+05:30:00.00");
  EXPECT_EQ(query.DownloadGaiaStarList(listPath, closed, 1024, 1024, 3), 0);
  EXPECT_EQ(query.downloadFailure.rfind("GAIA service not reached: ", 0), 0u)
      << query.downloadFailure;
  // The transport's reason names the address it tried to reach.
  EXPECT_NE(query.downloadFailure.find("127.0.0.1"), std::string::npos) << query.downloadFailure;
  // An empty request address is refused before any fetch, with its own reason.
  EXPECT_EQ(query.DownloadGaiaStarList(listPath, "", 1024, 1024, 3), 0);
  EXPECT_EQ(query.downloadFailure,
            "no GAIA query: the reference catalogue of the setup is no GAIA service");
  EXPECT_EQ(List(), oldList);
  EXPECT_TRUE(messages->texts().empty());
}

TEST_F(GaiaDownload, AListThatCannotBeWrittenIsReported) {
  FixtureHttpServer server([](const FixtureRequest&) {
    FixtureResponse response;
    response.body = GaiaAnswer({{"1000000000000000001", 187.5, 5.5, 0, 0, 12}});
    return response;
  });
  CatalogQuery query = FieldAt("12:30:00.000", "+05:30:00.00");
  // The folder does not exist, so the write fails and the failure names the full path.
  EXPECT_EQ(query.DownloadGaiaStarList("C:\\obs\\missing\\folder\\image.gaia",
                                       server.address() + "/", 1024, 1024, 3),
            0);
  EXPECT_TRUE(messages->texts().empty());
  EXPECT_EQ(query.downloadFailure,
            "Cannot write the star list C:\\obs\\missing\\folder\\image.gaia");
  // A list written clears the reason of the failure before.
  EXPECT_EQ(query.DownloadGaiaStarList(listPath, server.address() + "/", 1024, 1024, 3), 1);
  EXPECT_TRUE(query.downloadFailure.empty());
}

}  // namespace
