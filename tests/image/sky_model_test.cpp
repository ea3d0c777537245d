// The sky model of a frame: every pixel of a solved frame reads as astropy
// reads it, whatever its reference pixel, field size, declination or the
// form its header gives the world coordinates in; turns and catalogue
// matches keep it exact.
#include "image/sky_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "image/fits_image.h"
#include "image/fits_wcs.h"
#include "image/sip_distortion.h"
#include "platform/scripted_message_service.h"
#include "tests/image/astropy_sky_cases.h"
#include "tests/support/temp_drive.h"
#include "tests/support/wcs_evaluator.h"

using velmora::platform::ScopedScriptedMessages;
using namespace velmora::image;
using namespace velmora::testing;

namespace {

// Pixels: well inside the 0.05 pixel the readout and the predictions must
// keep; the model is the projection itself, so it keeps far less.
constexpr double kPixelTolerance = 0.002;

double PixelsBetween(const AstropySkyCase& c, double ra0, double dec0, double ra1, double dec1) {
  return ArcsecondsBetween(ra0, dec0, ra1, dec1) / c.scale;
}

class SkyModelTest : public ::testing::Test {
 protected:
  bool Load(const AstropySkyCase& c, int useWcs) {
    drive_.Write("frame.fit", AstropySkyFrame(c));
    FitsLoadSettings settings;
    settings.useWcsForRaDec = useWcs;
    return image_.LoadFits("C:\\frame.fit", settings);
  }

  // Every point of the case read by the image's model, both ways.
  void ExpectAstropySky(const AstropySkyCase& c, double tolerance = kPixelTolerance) {
    for (const auto& p : c.points) {
      const SkyPosition sky = SkyOfPixel(image_, p[0], p[1]);
      EXPECT_LT(PixelsBetween(c, p[2], p[3], sky.ra, sky.dec), tolerance) << p[0] << "," << p[1];
      const auto pixel = FrameSkyModel(image_).SkyToPixel(p[2], p[3]);
      ASSERT_TRUE(pixel.has_value());
      EXPECT_LT(std::hypot(pixel->x - p[0], pixel->r - p[1]), tolerance) << p[0] << "," << p[1];
    }
  }

  TempDrive drive_;
  ScopedScriptedMessages messages_;
  FitsImage image_;
};

// Every case, with "use WCS for RA/DEC" on and with the settings' default
// (a frame whose only centre is its world coordinates is placed by them).
// The pointing cards a camera leaves after the world coordinates do not
// move a frame placed by its WCS.
TEST_F(SkyModelTest, EveryPixelReadsAsAstropyReadsIt) {
  for (const AstropySkyCase& c : AstropySkyCases()) {
    for (int useWcs : {1, 0}) {
      SCOPED_TRACE(std::string(c.name) + (useWcs ? ", use WCS" : ", default settings"));
      ASSERT_TRUE(Load(c, useWcs));
      EXPECT_TRUE(messages_->texts().empty()) << messages_->texts()[0];
      messages_->Clear();
      const bool pointed = std::string(c.name).find("pointing") != std::string::npos;
      if (pointed && useWcs == 0) {
        // The settings put the telescope's pointing first.
        EXPECT_FALSE(image_.worldCoordinates.has_value());
        EXPECT_EQ(image_.raText, "10:02:00.000");
        continue;
      }
      ASSERT_TRUE(image_.worldCoordinates.has_value());
      ExpectAstropySky(c);
      // The centre and the plate derived for the centre pixel agree with
      // the model there.
      const SkyPosition centre = SkyOfPixel(image_, image_.centreX, image_.centreY);
      EXPECT_LT(ArcsecondsBetween(centre.ra, centre.dec, image_.raDeg, image_.decDeg), 0.02);
    }
  }
}

// The plate derived for a frame (its centre, scales, turn, flip and mirror)
// is the model's own at the centre pixel: a frame placed by its plate alone
// reads its centre's neighbourhood as the model does, but for the skew the
// projection has far from its reference point (0.2 % at 3.4 degrees). With
// the reference pixel far off the centre, north at the centre is turned
// against north at the reference point.
TEST_F(SkyModelTest, ThePlateIsTheModelAtTheCentrePixel) {
  for (const AstropySkyCase& c : AstropySkyCases()) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name).find("skewed") != std::string::npos) continue;
    ASSERT_TRUE(Load(c, 1));
    const SkyModel plate =
        PlateSkyModel({image_.raDeg, image_.decDeg}, image_.centreX, image_.centreY, image_.scaleX,
                      image_.scaleY, image_.positionAngle, image_.flipX, image_.flipY);
    EXPECT_NEAR(PredictionTurn(image_), image_.positionAngle, 1e-9);
    for (double dx : {-50.0, 0.0, 50.0}) {
      for (double dr : {-50.0, 0.0, 50.0}) {
        const SkyPosition a = SkyOfPixel(image_, image_.centreX + dx, image_.centreY + dr);
        const SkyPosition b = plate.PixelToSky(image_.centreX + dx, image_.centreY + dr);
        EXPECT_LT(PixelsBetween(c, a.ra, a.dec, b.ra, b.dec), 0.01 + 0.002 * std::hypot(dx, dr))
            << dx << "," << dr;
      }
    }
  }
}

// A frame turned by the commands of the program keeps every pixel's sky
// exactly, its reference pixel far off the centre and a catalogue match
// in place.
TEST_F(SkyModelTest, TurnsAndMatchesKeepTheModelExact) {
  const AstropySkyCase& c = AstropySkyCases()[2];  // 6000 x 4000, CRPIX far off
  ASSERT_TRUE(Load(c, 1));
  image_.Rotate180();
  image_.FlipVertical();  // together: the columns reversed
  for (const auto& p : c.points) {
    const SkyPosition sky = SkyOfPixel(image_, c.width - 1 - p[0], p[1]);
    EXPECT_LT(PixelsBetween(c, p[2], p[3], sky.ra, sky.dec), kPixelTolerance);
  }

  // A match lays the predictions p onto the stars found at
  // c + shift + (1 - e) R(-turn) (p - c): each found star reads the sky
  // of its prediction.
  ASSERT_TRUE(Load(c, 1));
  const SkyModel predictions = PredictionSkyModel(image_);
  image_.matchShiftX = 3.75;
  image_.matchShiftY = -12.5;
  image_.matchScaleError = 0.0125;
  const double turn = 0.8;
  image_.rotation = image_.positionAngle + turn;
  const double t = -turn * M_PI / 180, k = 1 - image_.matchScaleError;
  for (const auto& p : c.points) {
    const auto predicted = predictions.SkyToPixel(p[2], p[3]);
    ASSERT_TRUE(predicted.has_value());
    const double u = predicted->x - image_.centreX, v = predicted->r - image_.centreY;
    const double x = image_.centreX + image_.matchShiftX + k * (std::cos(t) * u - std::sin(t) * v);
    const double r = image_.centreY + image_.matchShiftY + k * (std::sin(t) * u + std::cos(t) * v);
    const SkyPosition sky = SkyOfPixel(image_, x, r);
    EXPECT_LT(PixelsBetween(c, p[2], p[3], sky.ra, sky.dec), kPixelTolerance);
  }
  // Turned with the match in place, the match moves with the pixels.
  const SkyPosition before = SkyOfPixel(image_, 1000, 700);
  image_.MirrorHorizontal();
  const SkyPosition after = SkyOfPixel(image_, c.width - 1 - 1000, 700);
  EXPECT_LT(PixelsBetween(c, before.ra, before.dec, after.ra, after.dec), kPixelTolerance);
}

// World coordinates written with D exponents or as quoted numbers, and a
// plate solver's SIP terms, are rewritten by the turns and the binned copy
// as the plain ones are: the saved frame and the binned copy, read again,
// put every pixel where astropy puts the pixel it came from.
TEST_F(SkyModelTest, EveryFormOfTheNumbersFollowsTurnsAndBinning) {
  for (const AstropySkyCase& c : AstropySkyCases()) {
    const std::string name = c.name;
    if (name != "D exponents" && name != "numbers written as quoted strings" &&
        name.rfind("plate solver", 0) != 0) {
      continue;
    }
    SCOPED_TRACE(name);
    ASSERT_TRUE(Load(c, 1));
    image_.FlipVertical();
    image_.MirrorHorizontal();
    ASSERT_TRUE(image_.SaveFits("C:\\turned.fit"));
    ASSERT_TRUE(image_.WriteBinned2x2Fits("C:\\binned.fit"));
    FitsLoadSettings settings;
    settings.useWcsForRaDec = 1;
    FitsImage turned, binned;
    ASSERT_TRUE(turned.LoadFits("C:\\turned.fit", settings));
    ASSERT_TRUE(binned.LoadFits("C:\\binned.fit", settings));
    EXPECT_TRUE(messages_->texts().empty());
    for (const auto& p : c.points) {
      const SkyPosition a = SkyOfPixel(turned, c.width - 1 - p[0], c.height - 1 - p[1]);
      EXPECT_LT(PixelsBetween(c, p[2], p[3], a.ra, a.dec), kPixelTolerance);
      // A binned pixel q covers the pixels 2q and 2q + 1 (from 0).
      const SkyPosition b =
          SkyOfPixel(binned, (c.width - 1 - p[0]) / 2 - 0.25, (c.height - 1 - p[1]) / 2 - 0.25);
      EXPECT_LT(PixelsBetween(c, p[2], p[3], b.ra, b.dec), kPixelTolerance);
    }
  }
}

// A frame placed by its plate holds one turn for both axes: a matrix skewed
// beyond what that holds is said, and the turn is still the axes' mean,
// never 0. Placed by its world coordinates, the frame keeps the whole
// matrix and reads as astropy reads it (the table's skewed cases).
TEST_F(SkyModelTest, ASkewThePlateCannotHoldIsSaid) {
  const AstropySkyCase* skewed = nullptr;
  for (const AstropySkyCase& c : AstropySkyCases()) {
    if (std::string(c.name) == "skewed 15 degrees") skewed = &c;
  }
  ASSERT_NE(skewed, nullptr);
  AstropySkyCase pointed = *skewed;
  pointed.cards.push_back(RawCard("OBJCTRA = '08 00 00.00'"));
  pointed.cards.push_back(RawCard("OBJCTDEC= '+45 00 00.0'"));
  ASSERT_TRUE(Load(pointed, 0));
  ASSERT_EQ(messages_->texts().size(), 1u);
  EXPECT_EQ(messages_->texts()[0].rfind(
                "C:\\frame.fit\n\n The pixel axes of the world coordinates are skewed by -15.", 0),
            0u)
      << messages_->texts()[0];
  EXPECT_NE(messages_->texts()[0].find("the frame's plate holds only their mean turn, 12."),
            std::string::npos);
  EXPECT_NEAR(image_.positionAngle, 12.5, 0.2);
  EXPECT_FALSE(image_.worldCoordinates.has_value());
}

// World coordinates the model cannot take are said, and the frame is
// placed by its centre and plate: another projection, a matrix without an
// inverse.
TEST_F(SkyModelTest, WorldCoordinatesItCannotTakeAreSaid) {
  AstropySkyCase sine = AstropySkyCases()[0];
  sine.cards[0] = TextCard("CTYPE1", "RA---SIN");
  sine.cards[1] = TextCard("CTYPE2", "DEC--SIN");
  ASSERT_TRUE(Load(sine, 1));
  EXPECT_FALSE(image_.worldCoordinates.has_value());
  ASSERT_EQ(messages_->texts().size(), 1u);
  EXPECT_EQ(messages_->texts()[0],
            "C:\\frame.fit\n\n CTYPE1 = 'RA---SIN', CTYPE2 = 'DEC--SIN': only the tangent "
            "projection (TAN) of right ascension and declination is read: the frame is placed "
            "by its centre and plate scale ");
  messages_->Clear();

  AstropySkyCase singular = AstropySkyCases()[0];
  for (std::string& card : singular.cards) {
    // Both columns alike: the two pixel axes lie on one line of the sky.
    if (card.rfind("CD1_2", 0) == 0) card = NumberCard("CD1_2", "-4.037731191844E-04");
    if (card.rfind("CD2_2", 0) == 0) card = NumberCard("CD2_2", "1.234458308829E-04");
  }
  ASSERT_TRUE(Load(singular, 1));
  EXPECT_FALSE(image_.worldCoordinates.has_value());
  ASSERT_FALSE(messages_->texts().empty());
  EXPECT_NE(messages_->texts()[0].find("The CD matrix has no inverse"), std::string::npos);
}

const AstropySkyCase& CaseNamed(const std::string& prefix) {
  for (const AstropySkyCase& c : AstropySkyCases()) {
    if (std::string(c.name).rfind(prefix, 0) == 0) return c;
  }
  ADD_FAILURE() << "no case " << prefix;
  return AstropySkyCases()[0];
}

// A plate solver's SIP distortion stays with the sky as the frame is
// flipped, mirrored, turned, shifted and matched: every pixel reads, both
// ways, where astropy puts the pixel it came from.
TEST_F(SkyModelTest, SipDistortionFollowsTurnsShiftsAndMatches) {
  const AstropySkyCase& c = CaseNamed("plate solver");
  ASSERT_TRUE(Load(c, 1));
  ASSERT_TRUE(image_.worldCoordinates && image_.worldCoordinates->distortion);
  // Where the frame's pixel (x, r) as loaded lies now.
  double flipX = 1, flipR = 1, moveX = 0, moveR = 0;
  auto now = [&](double x, double r) {
    return PixelPosition{flipX * x + moveX, flipR * r + moveR};
  };
  auto expectEveryPoint = [&](const FitsImage& image, const char* step) {
    SCOPED_TRACE(step);
    for (const auto& p : c.points) {
      const PixelPosition at = now(p[0], p[1]);
      const SkyPosition sky = SkyOfPixel(image, at.x, at.r);
      EXPECT_LT(PixelsBetween(c, p[2], p[3], sky.ra, sky.dec), kPixelTolerance)
          << p[0] << "," << p[1];
      const auto pixel = FrameSkyModel(image).SkyToPixel(p[2], p[3]);
      ASSERT_TRUE(pixel.has_value());
      EXPECT_LT(std::hypot(pixel->x - at.x, pixel->r - at.r), kPixelTolerance)
          << p[0] << "," << p[1];
    }
  };
  const double w = c.width - 1, h = c.height - 1;
  image_.FlipVertical();
  flipR = -1, moveR = h;
  expectEveryPoint(image_, "flipped");
  image_.MirrorHorizontal();
  flipX = -1, moveX = w;
  expectEveryPoint(image_, "flipped and mirrored");
  image_.Rotate180();
  flipX = flipR = 1, moveX = moveR = 0;
  expectEveryPoint(image_, "turned back");
  image_.ShiftImageSubpixel(7, -4, 1);
  moveX = 7, moveR = -4;
  expectEveryPoint(image_, "shifted");

  // A match laid onto the projection: each found star reads the sky of its
  // prediction, the distortion included; turned with the match in place,
  // the match and the distortion move with the pixels.
  const SkyModel predictions = PredictionSkyModel(image_);
  image_.matchShiftX = -6.5;
  image_.matchShiftY = 9.25;
  image_.matchScaleError = -0.004;
  const double turn = 0.6;
  image_.rotation = PredictionTurn(image_) + turn;
  const double t = -turn * M_PI / 180, k = 1 - image_.matchScaleError;
  auto matched = [&](PixelPosition p) {
    const double u = p.x - image_.centreX, v = p.r - image_.centreY;
    return PixelPosition{
        image_.centreX + image_.matchShiftX + k * (std::cos(t) * u - std::sin(t) * v),
        image_.centreY + image_.matchShiftY + k * (std::sin(t) * u + std::cos(t) * v)};
  };
  std::vector<PixelPosition> found;
  for (const auto& p : c.points) {
    const auto predicted = predictions.SkyToPixel(p[2], p[3]);
    ASSERT_TRUE(predicted.has_value());
    EXPECT_LT(std::hypot(predicted->x - now(p[0], p[1]).x, predicted->r - now(p[0], p[1]).r),
              kPixelTolerance);
    found.push_back(matched(*predicted));
    const SkyPosition sky = SkyOfPixel(image_, found.back().x, found.back().r);
    EXPECT_LT(PixelsBetween(c, p[2], p[3], sky.ra, sky.dec), kPixelTolerance);
  }
  image_.MirrorHorizontal();
  for (std::size_t i = 0; i < c.points.size(); ++i) {
    const auto& p = c.points[i];
    const SkyPosition sky = SkyOfPixel(image_, w - found[i].x, found[i].r);
    EXPECT_LT(PixelsBetween(c, p[2], p[3], sky.ra, sky.dec), kPixelTolerance);
  }
}

// What the model does not read is said, with the frame's name, and the
// frame is placed by its centre and plate: TPV and its PVi_j terms, another
// pole, SIP cards that are not one distortion. LATPOLE, which the tangent
// projection does not use, is read without a word (the astrometry.net case).
TEST_F(SkyModelTest, DistortionAndPolesItDoesNotReadAreSaid) {
  const AstropySkyCase& solver = CaseNamed("plate solver");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> replaced;  // keyword, new card ("" drops)
    std::vector<std::string> added;
    std::string why;
  };
  const Case cases[] = {
      {"TPV",
       {{"CTYPE1", TextCard("CTYPE1", "RA---TPV")}, {"CTYPE2", TextCard("CTYPE2", "DEC--TPV")}},
       {NumberCard("PV1_1", "1.0"), NumberCard("PV2_1", "1.0")},
       "CTYPE1 = 'RA---TPV', CTYPE2 = 'DEC--TPV': the distortion terms of TPV (PVi_j) are not "
       "read"},
      {"PVi_j terms with TAN",
       {{"A_", ""}, {"B_", ""}, {"AP_", ""}, {"BP_", ""}},
       {NumberCard("PV2_1", "0.98"), NumberCard("PV2_4", "1.5E-5")},
       "PV2_1 = 0.98: distortion terms PVi_j are not read"},
      {"LONPOLE 170",
       {},
       {NumberCard("LONPOLE", "170.0")},
       "LONPOLE = 170: only LONPOLE 180 is read"},
      {"the pole, where LONPOLE is 0 by default",
       {{"CRVAL2", NumberCard("CRVAL2", "90.0")}},
       {},
       "CRVAL2 = 90 (the pole) gives LONPOLE 0: only LONPOLE 180 is read"},
      {"A_ORDER without B_ORDER",
       {{"B_", ""}, {"BP_", ""}, {"AP_", ""}},
       {},
       "A_ORDER = 3 without B_ORDER: the SIP distortion is incomplete"},
      {"order 12",
       {{"A_ORDER", NumberCard("A_ORDER", "12")}},
       {},
       "A_ORDER = 12: only SIP orders 0 to 9 are read"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    AstropySkyCase frame = solver;
    std::vector<std::string> cards;
    for (const std::string& card : frame.cards) {
      bool dropped = false;
      for (const auto& [keyword, replacement] : k.replaced) {
        if (card.rfind(keyword, 0) != 0) continue;
        if (replacement.empty()) {
          dropped = true;
        } else {
          cards.push_back(replacement);
          dropped = true;
        }
      }
      if (!dropped) cards.push_back(card);
    }
    for (const std::string& card : k.added) cards.push_back(card);
    frame.cards = cards;
    ASSERT_TRUE(Load(frame, 1));
    EXPECT_FALSE(image_.worldCoordinates.has_value());
    ASSERT_EQ(messages_->texts().size(), 1u);
    EXPECT_EQ(messages_->texts()[0], "C:\\frame.fit\n\n " + k.why +
                                         ": the frame is placed by its centre and plate scale ");
    messages_->Clear();
  }
}

// The inversion never gives a place the polynomials do not reach: beyond
// where a strong barrel folds back, a sky point has none.
TEST(SipDistortion, TheInversionGivesOnlyTruePlaces) {
  SipDistortion sip;
  sip.a.order = sip.b.order = 3;
  sip.a.term[3][0] = sip.a.term[1][2] = -1e-7;
  sip.b.term[2][1] = sip.b.term[0][3] = -1e-7;
  // The corrected radius r (1 - 1e-7 r^2) is largest, 1217 pixels, at 1826.
  for (double radius : {0.0, 250.0, 800.0, 1200.0}) {
    for (double angle : {0.0, 0.7, 2.0, 4.0}) {
      const double U = radius * std::cos(angle), V = radius * std::sin(angle);
      const auto back = sip.Inverse(U, V);
      ASSERT_TRUE(back.has_value()) << radius << " " << angle;
      const SipOffset again = sip.Forward(back->u, back->v);
      EXPECT_NEAR(again.u, U, 1e-7);
      EXPECT_NEAR(again.v, V, 1e-7);
      EXPECT_LT(std::hypot(back->u, back->v), 1826);
    }
  }
  EXPECT_FALSE(sip.Inverse(1300, 0).has_value());
  EXPECT_FALSE(sip.Inverse(-2000, 1500).has_value());
}

}  // namespace
