// The values the extraction and lookup commands compute from an image: field
// sizes, the box-centred query, the header cards of a confirmed centre, the
// observation-log search, the sky-to-pixel projections, the known-object
// marker and the sky-survey requests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "catalog/extraction_fields.h"
#include "catalog/sky_projection.h"
#include "catalog/sky_survey.h"
#include "image/coord_text.h"

using namespace velmora;
using namespace velmora::catalog;

namespace {

// A 2048 x 2048 image at 1.5 arcseconds per pixel, centre 12:30:00 +05:30:00.
void Field(image::FitsImage& image) {
  // All three scale fields get 1.5 because the functions under test read different ones: the
  // offset test below reads skyScale, and the width-text test reads scaleX.
  image.width = image.height = image.widthCopy = image.heightCopy = 2048;
  image.scaleX = image.scaleY = image.skyScale = 1.5;
  image.centreX = image.centreY = 1024;
  image.raDeg = 187.5;
  image.decDeg = 5.5;
  // The centre texts built here are what the projections and BuildSkySurveyUrl read below, so they
  // match 187.5 and 5.5 degrees, that is 12:30:00 and +05:30:00.
  image.UpdateCoordinateTexts();
}

TEST(ExtractionFields, FieldSizeIsWidenedByHalfTheLargestShift) {
  image::FitsImage image;
  Field(image);
  // A largest shift of 200 pixels widens the field by half of it: (2048 + 100) * 1.5 / 60 = 53.7
  // arcminutes, where the image alone would give 51.2.
  FieldSize size = ComputeFieldSize(image, 200);
  EXPECT_EQ(size.fullX, "53.7");
  EXPECT_EQ(size.fullY, "53.7");
  EXPECT_EQ(size.boxX, "53.7");  // no selection: the box is the image
  // With both sizes at 53.7, the radius comes out at half of that.
  EXPECT_DOUBLE_EQ(SearchRadiusArcmin(size.fullX, size.fullY), 26.85);

  image.selectionLeft = 100;
  image.selectionRight = 500;
  image.selectionTop = 200;
  image.selectionBottom = 400;
  // With a selection, the box shrinks to 400 x 200 pixels and gets the same 100-pixel widening,
  // while the full size still comes from the whole image.
  size = ComputeFieldSize(image, 200);
  EXPECT_EQ(size.boxWidth, 400);
  EXPECT_EQ(size.boxHeight, 200);
  EXPECT_EQ(size.boxX, "12.5");  // (100 + 400) * 1.5 / 60
  EXPECT_EQ(size.boxY, "7.5");
  EXPECT_EQ(size.fullX, "53.7");
}

TEST(ExtractionFields, BoxCentreOffsetFollowsTheMirror) {
  image::FitsImage image;
  Field(image);
  image.selectionLeft = 1024;
  image.selectionTop = 1024;
  double dx = 0, dy = 0;
  // The box is 240 x 120 with its corner on the centre pixel, so its middle lies 120 and 60 pixels
  // away: 0.05 and 0.025 degrees at 1.5 arcseconds per pixel.
  BoxCentreOffset(image, 240, 120, 0.0, dx, dy);
  EXPECT_NEAR(dx, 120 * 1.5 / 3600, 1e-12);
  EXPECT_NEAR(dy, 60 * 1.5 / 3600, 1e-12);
  // Setting flipY reverses the sign of the RA offset, and the declination of 60 given as the
  // fourth argument stretches it by 1 / cos 60 = 2, giving -0.1 degrees; the DEC offset is
  // unchanged.
  image.flipY = 1;
  BoxCentreOffset(image, 240, 120, 60.0, dx, dy);
  EXPECT_NEAR(dx, -120 * 1.5 / 0.5 / 3600, 1e-9);  // over cos(60 degrees)
  EXPECT_NEAR(dy, 60 * 1.5 / 3600, 1e-12);
}

// Pads a text with blanks to the 80 characters of a FITS header card.
std::string Card(const std::string& text) {
  std::string card = text;
  card.resize(80, ' ');
  return card;
}

TEST(ExtractionFields, HeaderCardsOfAConfirmedCentre) {
  image::FitsImage image;
  image.width = 2048;
  image.height = 1000;
  const std::string header =
      Card("SIMPLE  =                    T") + Card("RA      = '01:02:03.000'       / old") +
      Card("DEC     = '+01:02:03.00'       / old") + Card("CRPIX1  =                  1.0 / x") +
      Card("CRVAL2  =                  0.0 / y") + Card("END");
  image.headerText.assign(header.begin(), header.end());
  image.headerLength = static_cast<int>(header.size());
  // The image is 2048 x 1000, so CRPIX1 becomes 1024; CRPIX2 is absent from this header, so the
  // height is never written.
  UpdateHeaderWcsCards(image, "12:30:00.000", "-05:30:00.00");
  const std::string text(image.headerText.begin(), image.headerText.end());
  EXPECT_EQ(text.substr(80, 80), Card("RA      = '12:30:00.000'       / old"));
  EXPECT_EQ(text.substr(160, 80), Card("DEC     = '-05:30:00.00'       / old"));
  // Only the first 31 characters of the CRPIX1 card are rewritten, with half the width, 2048 / 2 =
  // 1024.
  EXPECT_EQ(text.substr(240, 31), "CRPIX1  =   1024.0             ");
  // Everything after those 31 characters, the old comment and all later cards, is left as it was.
  EXPECT_EQ(text.substr(240 + 31),
            Card("CRPIX1  =                  1.0 / x").substr(31) + text.substr(320));
  // CRVAL2 receives the new DEC -05:30:00 as decimal degrees, -5.5.
  EXPECT_EQ(text.substr(320, 31), "CRVAL2  =  -5.5000             ");
  // Missing cards (CRPIX2, CRVAL1) are not added.
  EXPECT_EQ(text.size(), header.size());
  EXPECT_EQ(text.find("CRPIX2"), std::string::npos);
}

TEST(ExtractionFields, ObservationLogGivesTheRecordBeforeTheMiddleOfTheExposure) {
  const std::string log =
      "2023-05-12 21:00:00 120000 +050000\n2023-05-12 21:10:00 121000 +051000\n";
  struct Case {
    const char* mid;
    bool found;
  } cases[] = {
      {"2023 05 12.87847222", true},   // 21:05 UT
      {"2023 05 12.87500000", false},  // 21:00, before the first record's middle
      {"2023 05 12.90000000", false},  // after the last
  };
  // A case that finds a record must return the first one, with its RA 120000 and DEC +050000
  // extended with zeros to nine characters each.
  for (const Case& c : cases) {
    const auto centre = FindLogCentre(log, c.mid, "60");
    ASSERT_EQ(centre.has_value(), c.found) << c.mid;
    if (centre) {
      EXPECT_EQ(centre->raDigits, "120000000");
      EXPECT_EQ(centre->decDigits, "+05000000");
    }
  }
  // An empty log finds nothing for any time.
  EXPECT_FALSE(FindLogCentre("", "2023 05 12.87847222", "60"));
  EXPECT_EQ(ObservationLogPath("C:", "2023-05-12"), "C:\\2023-05-12.log");
}

TEST(ExtractionFields, KnownObjectTexts) {
  // One hour is 1/24 day, 0.0416..., shown with a blank where its leading zero would be; twelve
  // hours is half a day, .5000.
  EXPECT_EQ(KnownObjectDisplayDate("2023-05-12", "01:00:00.000"), "2023 05 12. 416");
  EXPECT_EQ(KnownObjectDisplayDate("2023-05-12", "12:00:00.00"), "2023 05 12.5000");
  image::FitsImage image;
  Field(image);
  // 51.2 is the image width, 2048 * 1.5 / 60 arcminutes, with no widening.
  EXPECT_EQ(SearchRadiusText(image), " 51.2   arc-min");
}

TEST(SkyProjection, CentreGoesToTheCentrePixelPlusTheShift) {
  image::FitsImage image;
  Field(image);
  image.matchShiftX = 3.7;
  image.matchShiftY = -2.2;
  int x = 0, y = 0;
  SkyToPixel(image, "12:30:00.000", "+05:30:00.00", x, y);
  EXPECT_EQ(x, 1028);  // 1024 + 3.7 + 0.5, truncated
  // 1024 - 2.2 + 0.5 = 1022.3, truncated.
  EXPECT_EQ(y, 1022);
}

TEST(SkyProjection, NorthAndEastWithFlipMirrorAndRotation) {
  struct Case {
    int flip, mirror;
    double rotation;
    const char* ra;
    const char* dec;
    int dx, dy;
  } cases[] = {
      {0, 0, 0, "12:30:00.000", "+05:31:30.00", 0, 60},   // 90" north: up
      {1, 0, 0, "12:30:00.000", "+05:31:30.00", 0, -60},  // flipped: down
      {0, 0, 0, "12:30:06.000", "+05:30:00.00", -60, 0},  // east: to smaller x
      {0, 1, 0, "12:30:06.000", "+05:30:00.00", 60, 0},   // mirrored: larger x
      {0, 0, 90, "12:30:00.000", "+05:31:30.00", 60, 0},  // turned by 90 degrees
  };
  // In these cases "flip" sets flipX and reverses the vertical direction, while "mirror" sets
  // flipY and reverses the horizontal one; 90 arcseconds is 60 pixels at 1.5 per pixel.
  for (const Case& c : cases) {
    image::FitsImage image;
    Field(image);
    image.flipX = c.flip;
    image.flipY = c.mirror;
    image.rotation = c.rotation;
    int x = 0, y = 0;
    SkyToPixel(image, c.ra, c.dec, x, y);
    // 6 s of RA at +5.5 degrees is 89.6": allow the cosine and rounding.
    EXPECT_NEAR(x - 1024, c.dx, 1) << c.ra << " " << c.dec << " flip " << c.flip;
    EXPECT_NEAR(y - 1024, c.dy, 1) << c.ra << " " << c.dec << " flip " << c.flip;
  }
}

TEST(SkyProjection, OffsetUsesThePlateScaleCopyWithoutRounding) {
  image::FitsImage image;
  Field(image);
  image.skyScale = 3.0;
  image.matchShiftX = 50;  // not used by the offset
  double dx = 0, dy = 0;
  // 30 arcseconds north is 10 pixels at a skyScale of 3, but would be 20 at the scaleX of 1.5, so
  // the result shows which field is read.
  SkyOffsetToPixels(image, "12:30:00.000", "+05:30:00.00", "12:30:00.000", "+05:30:30.00", dx, dy);
  EXPECT_NEAR(dx, 0, 1e-9);
  EXPECT_NEAR(dy, 10, 1e-3);  // the DEC reader sums in single precision
}

// Pixels of the marker on the centre row beyond the cross arms (22 pixels).
std::pair<int, int> ArrowPixels(const image::IndexedBitmap& bitmap, int cx, int cy) {
  int left = 0, right = 0;
  // Counts the lit pixels from 23 to 59 pixels out on each side, at most 37 per side.
  for (int d = 23; d < 60; ++d) {
    left += bitmap.At(cx - d, cy) != 0;
    right += bitmap.At(cx + d, cy) != 0;
  }
  return {left, right};
}

TEST(SkyProjection, MotionArrowFollowsTheOrientationFlags) {
  struct Case {
    int flip, mirror;
    bool towardLargerX;
  } cases[] = {{0, 0, false}, {1, 0, false}, {0, 1, true}};
  for (const Case& c : cases) {
    image::FitsImage image;
    Field(image);
    image.flipX = c.flip;
    image.flipY = c.mirror;
    image::IndexedBitmap bitmap;
    bitmap.Resize(2048, 2048);
    bitmap.palette()[255] = {255, 0, 0};
    bitmap.palette()[254] = {0, 255, 0};
    // A length of 40 at position angle 90 points the arrow east, which lies toward smaller x
    // unless flipY is set; flipX alone leaves the horizontal direction as it is.
    ASSERT_EQ(DrawMotionMarker(bitmap, image, 1000, 1000, 40, 90), MarkerDrawn::Drawn);
    const auto [left, right] = ArrowPixels(bitmap, 1000, 1000);
    EXPECT_EQ(left > 10, !c.towardLargerX) << c.flip << c.mirror;
    EXPECT_EQ(right > 10, c.towardLargerX) << c.flip << c.mirror;
  }
}

TEST(SkyProjection, ArrowLengthBoundsAndNothingAtTheOrigin) {
  image::FitsImage image;
  Field(image);
  image.flipY = 1;  // arrow toward larger x for a position angle of 90
  image::IndexedBitmap bitmap;
  bitmap.Resize(2048, 2048);
  bitmap.palette()[254] = {0, 255, 0};
  // At the origin nothing is drawn, and every one of the 2048 * 2048 pixels stays zero.
  EXPECT_EQ(DrawMotionMarker(bitmap, image, 0, 0, 3, 90), MarkerDrawn::Nothing);
  EXPECT_EQ(std::count(bitmap.bits().begin(), bitmap.bits().end(), 0), 2048 * 2048);
  // An x one past the width is out of the field, while x equal to the width is still drawn.
  EXPECT_EQ(DrawMotionMarker(bitmap, image, 2049, 10, 3, 90), MarkerDrawn::OutOfField);
  EXPECT_EQ(DrawMotionMarker(bitmap, image, 2048, 10, 3, 90), MarkerDrawn::Drawn);
  image::IndexedBitmap a;
  a.Resize(2048, 2048);
  a.palette()[254] = {0, 255, 0};
  DrawMotionMarker(a, image, 500, 500, 3, 90);  // 15 pixels: inside the cross arms
  EXPECT_EQ(ArrowPixels(a, 500, 500).second, 0);
  DrawMotionMarker(a, image, 1500, 1500, 40, 90);
  // A length of 40 lights distances 23 through 40 on the right, 18 pixels, so the arrow ends
  // exactly 40 pixels out.
  EXPECT_EQ(ArrowPixels(a, 1500, 1500).second, 40 - 23 + 1);
}

TEST(SkySurvey, RequestsWithEveryValueEncoded) {
  // The first address serves the save requests and the second the view requests, as the expected
  // texts below show.
  SkySurveyServices services{"http://eso.test", "http://stsci.test"};
  // A plus sign is encoded: left bare, the service would read it as a blank.
  EXPECT_EQ(
      BuildSkySurveyRequest(kSurveySave, "12:30:00.000", "+12:30:00.00", "20.0", "15.0", services),
      "http://eso.test/dss/dss/image?ra=12:30:00.000&dec=%2B12:30:00.00&equinox=J2000&x=20.0&"
      "y=15.0&Sky-Survey=DSS2&mime-type=gz-fits");
  EXPECT_EQ(
      BuildSkySurveyRequest(kSurveyView, "12:30:00.000", "-12:30:00.00", "20.0", "15.0", services),
      "http://stsci.test/cgi-bin/dss_search?v=poss2ukstu_red&r=12:30:00.000&d=-12:30:00.00&"
      "e=J2000&w=20.0&h=15.0&f=gif&c=none&fov=NONE&v3=180");
  // Typed texts that would add keys or cut the address stay inside their value.
  struct Typed {
    const char *ra, *dec, *x, *y;
    const char* query;
  } typed[] = {
      {"12:30&x=1", "+5 30", "20#frag", "15?y=2",
       "ra=12:30%26x%3D1&dec=%2B5%2030&equinox=J2000&x=20%23frag&y=15%3Fy%3D2"},
      {"12:30:00\n", "\"-5\"", "1e9", "%41",
       "ra=12:30:00%0A&dec=%22-5%22&equinox=J2000&x=1e9&y=%2541"},
  };
  // Each typed value is percent-encoded whole, including &, =, #, ?, blank, newline, quote and %
  // itself, while "1e9", made only of plain characters, passes unchanged.
  for (const Typed& t : typed) {
    EXPECT_EQ(BuildSkySurveyRequest(kSurveySave, t.ra, t.dec, t.x, t.y, services),
              std::string("http://eso.test/dss/dss/image?") + t.query +
                  "&Sky-Survey=DSS2&mime-type=gz-fits");
  }
  // Both sides must be above zero and below 60 arcminutes: 59.99 passes, 60 fails.
  struct Size {
    double x, y;
    bool valid;
  } sizes[] = {{59.99, 10, true}, {60, 10, false}, {0, 10, false}, {10, 0, false}, {-1, -1, false}};
  for (const Size& s : sizes) EXPECT_EQ(SkySurveySizeValid(s.x, s.y), s.valid) << s.x << " " << s.y;

  image::FitsImage image;
  Field(image);
  EXPECT_EQ(SkySurveyWidthText(image), "51.2");
  image.width = 4096;
  image.scaleX = 1.0;
  // 4096 * 1.0 / 60 = 68.27, written to one decimal as 68.3.
  EXPECT_EQ(SkySurveyWidthText(image), "68.3");
  image.width = 2048;
  image.scaleX = 1.5;
  // Survey 1 appends Sky-Survey=DSS1; the square image gives 51.2 for both x and y.
  const std::string dss1 = BuildSkySurveyUrl(image, 1, "http://eso.test");
  EXPECT_EQ(dss1,
            "http://eso.test/dss/dss/image?ra=12:30:00.000&dec=%2B05:30:00.00&equinox=J2000&"
            "x=51.2&y=51.2&Sky-Survey=DSS1");
  // Survey 3 gives the same address with no survey key at all.
  EXPECT_EQ(BuildSkySurveyUrl(image, 3, "http://eso.test"),
            dss1.substr(0, dss1.size() - std::strlen("&Sky-Survey=DSS1")));
}

}  // namespace
