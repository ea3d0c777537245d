// World coordinates: every standard form of a header's celestial WCS reads
// as the sky astropy gives for it, and every change of the pixel grid the
// program makes (flips, mirror, turn by 180, shift, 2 x 2 binning) rewrites
// the header so that each pixel keeps its sky position.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "image/fits_cards.h"
#include "image/fits_image.h"
#include "image/fits_wcs.h"
#include "image/sky_model.h"
#include "platform/scripted_message_service.h"
#include "tests/image/fits_fixture.h"
#include "tests/support/fitsverify.h"
#include "tests/support/temp_drive.h"
#include "tests/support/wcs_evaluator.h"

using velmora::image::FitsImage;
using velmora::image::FitsLoadSettings;
using velmora::platform::ScopedScriptedMessages;
using namespace velmora::image;
using namespace velmora::testing;

namespace {

constexpr int kWidth = 200, kHeight = 150;
const int kPixels[][2] = {{0, 0}, {199, 0}, {0, 149}, {199, 149}, {100, 75}, {37, 121}};

struct AstropyCase {
  const char* name;
  std::vector<std::string> cards;
  double scaleX, scaleY;  // astropy's pixel scales, arcseconds
  double sky[6][2];       // astropy's RA and Dec of kPixels (0-based)
  // Arcseconds: the centre passes through its texts, read in single
  // precision (0.05"); a skewed matrix is taken without its skew.
  double tolerance;
};

// Computed with astropy 5.2 (WCS(header).all_pix2world(x, y, 0) and
// proj_plane_pixel_scales) for the cards below with CTYPE RA---TAN /
// DEC--TAN, CRPIX 100.5, 70.25 and CRVAL 150.25, 20.5 on a 200 x 150 frame.
const std::vector<AstropyCase>& AstropyCases() {
  static const std::vector<AstropyCase> cases = {
      {"CD east left, north up",
       {NumberCard("CD1_1", "-4.000000000000E-04"), NumberCard("CD1_2", "-0.000000000000E+00"),
        NumberCard("CD2_1", "-0.000000000000E+00"), NumberCard("CD2_2", "4.000000000000E-04")},
       1.440000000,
       1.440000000,
       {{150.2924831658, 20.4722948414},
        {150.2075168342, 20.4722948414},
        {150.2924996918, 20.5318948196},
        {150.2075003082, 20.5318948196},
        {150.2497864749, 20.5022999999},
        {150.2766938379, 20.5206979576}},
       0.06},
      {"CD turned 30",
       {NumberCard("CD1_1", "-3.464101615138E-04"), NumberCard("CD1_2", "-2.000000000000E-04"),
        NumberCard("CD2_1", "-2.000000000000E-04"), NumberCard("CD2_2", "3.464101615138E-04")},
       1.440000000,
       1.440000000,
       {{150.3015831572, 20.4959034807},
        {150.2279945352, 20.4561097212},
        {150.2697759209, 20.5475250778},
        {150.1961707747, 20.5077179131},
        {150.2485873164, 20.5018918527},
        {150.2620670596, 20.5304263057}},
       0.06},
      {"CD anisotropic 2% turned 20",
       {NumberCard("CD1_1", "-2.610257279961E-04"), NumberCard("CD1_2", "-9.690570727561E-05"),
        NumberCard("CD2_1", "-9.500559536824E-05"), NumberCard("CD2_2", "2.662462425560E-04")},
       1.000000000,
       1.020000000,
       {{150.2848903923, 20.4910120210},
        {150.2294401562, 20.4721081845},
        {150.2694811837, 20.5306851039},
        {150.2140184935, 20.5117763731},
        {150.2492657759, 20.5014834116},
        {150.2620647240, 20.5197156750}},
       0.06},
      {"CD anisotropic 5% turned 45",
       {NumberCard("CD1_1", "-1.964185503296E-04"), NumberCard("CD1_2", "-2.062394778461E-04"),
        NumberCard("CD2_1", "-1.964185503296E-04"), NumberCard("CD2_2", "2.062394778461E-04")},
       1.000000000,
       1.050000000,
       {{150.2861139008, 20.5052578277},
        {150.2443839469, 20.4661741842},
        {150.2533061457, 20.5359912080},
        {150.2115761928, 20.4968997268},
        {150.2486290877, 20.5010876623},
        {150.2517119186, 20.5229490427}},
       0.06},
      {"CD mirrored turned -25",
       {NumberCard("CD1_1", "3.776282445986E-04"), NumberCard("CD1_2", "1.760909423920E-04"),
        NumberCard("CD2_1", "-1.760909423920E-04"), NumberCard("CD2_2", "3.776282445986E-04")},
       1.500000000,
       1.500000000,
       {{150.1968698954, 20.4913622151},
        {150.2770878972, 20.4563261070},
        {150.2248705327, 20.5476350791},
        {150.3051115858, 20.5125861046},
        {150.2512825761, 20.5020833122},
        {150.2345282611, 20.5305472566}},
       0.06},
      {"CD north down turned 120",
       {NumberCard("CD1_1", "1.666666666667E-04"), NumberCard("CD1_2", "2.886751345948E-04"),
        NumberCard("CD2_1", "-2.886751345948E-04"), NumberCard("CD2_2", "1.666666666667E-04")},
       1.200000000,
       1.200000000,
       {{150.2109487906, 20.5171771402},
        {150.2463631624, 20.4597351263},
        {150.2568756972, 20.5420146995},
        {150.2922785910, 20.4845633775},
        {150.2518610829, 20.5008139859},
        {150.2548288597, 20.5266671272}},
       0.06},
      {"CD mirrored north down turned 200",
       {NumberCard("CD1_1", "-2.349231551965E-04"), NumberCard("CD1_2", "-9.025531559983E-05"),
        NumberCard("CD2_1", "-8.550503583142E-05"), NumberCard("CD2_2", "2.479744415963E-04")},
       0.900000000,
       0.950000000,
       {{150.2816261729, 20.4913326588},
        {150.2317206022, 20.4743190651},
        {150.2672738963, 20.5282828554},
        {150.2173578861, 20.5112651590},
        {150.2493205356, 20.5013830992},
        {150.2606901564, 20.5181764141}},
       0.06},
      {"CDELT PC turned 30",
       {NumberCard("CDELT1", "-3.333333333333E-04"), NumberCard("CDELT2", "3.333333333333E-04"),
        NumberCard("PC1_1", "8.660254037844E-01"), NumberCard("PC1_2", "-5.000000000000E-01"),
        NumberCard("PC2_1", "5.000000000000E-01"), NumberCard("PC2_2", "8.660254037844E-01")},
       1.200000000,
       1.200000000,
       {{150.2683387627, 20.4634249573},
        {150.2070138409, 20.4965872915},
        {150.2948573148, 20.5064327471},
        {150.2335209178, 20.5396043904},
        {150.2508690394, 20.5017432132},
        {150.2784709859, 20.5045199507}},
       0.06},
      {"CDELT PC mirrored turned -70",
       {NumberCard("CDELT1", "3.055555555556E-04"), NumberCard("CDELT2", "3.055555555556E-04"),
        NumberCard("PC1_1", "3.420201433257E-01"), NumberCard("PC1_2", "9.396926207859E-01"),
        NumberCard("PC2_1", "-9.396926207859E-01"), NumberCard("PC2_2", "3.420201433257E-01")},
       1.100000000,
       1.100000000,
       {{150.2176661586, 20.5213292184},
        {150.2398758000, 20.4641933945},
        {150.2633484590, 20.5369031159},
        {150.2855433251, 20.4797614873},
        {150.2518184013, 20.5004573368},
        {150.2588916103, 20.5233534845}},
       0.06},
      {"CDELT PC unequal turned 20",
       {NumberCard("CDELT1", "-2.777777777778E-04"), NumberCard("CDELT2", "2.833333333333E-04"),
        NumberCard("PC1_1", "9.396926207859E-01"), NumberCard("PC1_2", "-3.420201433257E-01"),
        NumberCard("PC2_1", "3.420201433257E-01"), NumberCard("PC2_2", "9.396926207859E-01")},
       1.002360166,
       1.017680745,
       {{150.2707002717, 20.4719191068},
        {150.2152500356, 20.4912011101},
        {150.2858196709, 20.5115873453},
        {150.2303569806, 20.5308741468},
        {150.2504438838, 20.5015793682},
        {150.2726671791, 20.5077201650}},
       0.9},
      {"CDELT PC diagonal only",
       {NumberCard("CDELT1", "-3.611111111111E-04"), NumberCard("CDELT2", "3.611111111111E-04"),
        NumberCard("PC1_1", "-1.0")},
       1.300000000,
       1.300000000,
       {{150.2116464668, 20.4749888505},
        {150.2883535332, 20.4749888505},
        {150.2116329980, 20.5287943900},
        {150.2883670020, 20.5287943900},
        {150.2501927654, 20.5020763888},
        {150.2259017125, 20.5186858357}},
       0.06},
      {"CDELT old PC spelling turned 15",
       {NumberCard("CDELT1", "-3.333333333333E-04"), NumberCard("CDELT2", "3.333333333333E-04"),
        NumberCard("PC001001", "9.659258262891E-01"), NumberCard("PC001002", "-2.588190451025E-01"),
        NumberCard("PC002001", "2.588190451025E-01"), NumberCard("PC002002", "9.659258262891E-01")},
       1.200000000,
       1.200000000,
       {{150.2778185699, 20.4691168376},
        {150.2094227956, 20.4862826667},
        {150.2915525814, 20.5170884167},
        {150.2231369299, 20.5342596206},
        {150.2503577413, 20.5018944940},
        {150.2762523968, 20.5112681832}},
       0.06},
      {"CDELT CROTA2 40",
       {NumberCard("CDELT1", "-4.000000000000E-04"), NumberCard("CDELT2", "4.000000000000E-04"),
        NumberCard("CROTA2", "40.0")},
       1.440000000,
       1.440000000,
       {{150.3015603520, 20.5043559043},
        {150.2364632691, 20.4531971089},
        {150.2606621120, 20.5500194258},
        {150.1955592923, 20.4988453871},
        {150.2482580482, 20.5016333360},
        {150.2562419123, 20.5319266952}},
       0.06},
      {"CDELT CROTA2 -130 unequal",
       {NumberCard("CDELT1", "2.777777777778E-04"), NumberCard("CDELT2", "-2.861111111111E-04"),
        NumberCard("CROTA2", "-130.0")},
       1.000000000,
       1.030000000,
       {{150.2851729590, 20.5084333987},
        {150.2472374804, 20.4660916890},
        {150.2503062862, 20.5358393293},
        {150.2123736595, 20.4934900481},
        {150.2485592249, 20.5009510739},
        {150.2498048777, 20.5228166554}},
       0.06},
      {"PC wins over CROTA2",
       {NumberCard("CDELT1", "-3.333333333333E-04"), NumberCard("CDELT2", "3.333333333333E-04"),
        NumberCard("CROTA2", "60.0"), NumberCard("PC1_1", "9.848077530122E-01"),
        NumberCard("PC1_2", "-1.736481776669E-01"), NumberCard("PC2_1", "1.736481776669E-01"),
        NumberCard("PC2_2", "9.848077530122E-01")},
       1.200000000,
       1.200000000,
       {{150.2805860286, 20.4715053506},
        {150.2108538582, 20.4830223024},
        {150.2898046408, 20.5204156014},
        {150.2200509020, 20.5319362298},
        {150.2501800984, 20.5019164895},
        {150.2751040968, 20.5133684581}},
       0.06},
      {"CD wins over CDELT and CROTA2",
       {NumberCard("CDELT1", "-5.555555555556E-04"), NumberCard("CDELT2", "5.555555555556E-04"),
        NumberCard("CROTA2", "12.0"), NumberCard("CD1_1", "-3.276608177156E-04"),
        NumberCard("CD1_2", "2.294305745404E-04"), NumberCard("CD2_1", "2.294305745404E-04"),
        NumberCard("CD2_2", "3.276608177156E-04")},
       1.440000000,
       1.440000000,
       {{150.2678389201, 20.4544802465},
        {150.1982312493, 20.5001301587},
        {150.3043417665, 20.5032941536},
        {150.2347227935, 20.5489586110},
        {150.2512335270, 20.5019987606},
        {150.2845397059, 20.5026136210}},
       0.06},

  };
  return cases;
}

// A TAN-SIP description (astropy's numbers in WcsEvaluatorCheck): a turned,
// slightly skewed CD matrix and second-order terms of up to a quarter pixel.
std::vector<std::string> SipCards() {
  return {NumberCard("CD1_1", "-3.400000000000E-04"),
          NumberCard("CD1_2", "1.200000000000E-04"),
          NumberCard("CD2_1", "1.150000000000E-04"),
          NumberCard("CD2_2", "3.420000000000E-04"),
          NumberCard("A_ORDER", "2"),
          NumberCard("A_2_0", "2.500000000000E-05"),
          NumberCard("A_1_1", "-1.300000000000E-05"),
          NumberCard("A_0_2", "4.000000000000E-06"),
          NumberCard("B_ORDER", "2"),
          NumberCard("B_2_0", "-6.000000000000E-06"),
          NumberCard("B_1_1", "2.100000000000E-05"),
          NumberCard("B_0_2", "-1.800000000000E-05")};
}

std::vector<std::string> WithTangentPlane(std::vector<std::string> cards) {
  std::vector<std::string> all = {TextCard("DATE-OBS", "2021-03-15T04:05:06"),
                                  TextCard("CTYPE1", "RA---TAN"),
                                  TextCard("CTYPE2", "DEC--TAN"),
                                  NumberCard("CRPIX1", "100.5"),
                                  NumberCard("CRPIX2", "70.25"),
                                  NumberCard("CRVAL1", "150.25"),
                                  NumberCard("CRVAL2", "20.5")};
  all.insert(all.end(), cards.begin(), cards.end());
  return all;
}

class WorldCoordinates : public ::testing::Test {
 protected:
  bool Load(const std::vector<std::string>& cards, const std::string& name = "wcs.fit") {
    drive_.Write(name, ImageFile(8, kWidth, kHeight, cards, std::string(kWidth * kHeight, 'a')));
    settings_.useWcsForRaDec = 1;
    return image_.LoadFits("C:\\" + name, settings_);
  }
  std::string Header() const {
    return std::string(image_.headerText.begin(), image_.headerText.end());
  }

  TempDrive drive_;
  ScopedScriptedMessages messages_;
  FitsLoadSettings settings_;
  FitsImage image_;
};

// The reader's scale per axis, and the plate it derives (centre, scales,
// rotation, flip and mirror), give every pixel the sky astropy gives it. The
// plate has no skew: for a matrix whose columns are not square to each
// other (unequal CDELT rows turned by PC) it takes their mean turn.
TEST_F(WorldCoordinates, EveryFormReadsAsAstropyReadsIt) {
  for (const AstropyCase& c : AstropyCases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Load(WithTangentPlane(c.cards)));
    EXPECT_TRUE(messages_->texts().empty());
    messages_->Clear();
    EXPECT_NEAR(image_.scaleX, c.scaleX, 1e-6);
    EXPECT_NEAR(image_.scaleY, c.scaleY, 1e-6);
    for (int k = 0; k < 6; ++k) {
      const SkyPosition sky = SkyOfPixel(image_, kPixels[k][0], kPixels[k][1]);
      EXPECT_LT(ArcsecondsBetween(c.sky[k][0], c.sky[k][1], sky.ra, sky.dec), c.tolerance)
          << "pixel " << kPixels[k][0] << "," << kPixels[k][1];
    }
  }
}

// A plate solver's frame holds no centre card, only its world coordinates:
// they place it even when the settings do not put the WCS first. A frame
// with a centre card (the telescope's OBJCTRA) keeps that centre then.
TEST_F(WorldCoordinates, AFrameWhoseOnlyCentreIsItsWcsIsPlacedByIt) {
  const AstropyCase& c = AstropyCases()[1];
  drive_.Write("solved.fit", ImageFile(8, kWidth, kHeight, WithTangentPlane(c.cards),
                                       std::string(kWidth * kHeight, 'a')));
  FitsLoadSettings settings;  // useWcsForRaDec 0
  ASSERT_TRUE(image_.LoadFits("C:\\solved.fit", settings));
  for (int k = 0; k < 6; ++k) {
    const SkyPosition sky = SkyOfPixel(image_, kPixels[k][0], kPixels[k][1]);
    EXPECT_LT(ArcsecondsBetween(c.sky[k][0], c.sky[k][1], sky.ra, sky.dec), c.tolerance) << k;
  }
  std::vector<std::string> cards = WithTangentPlane(c.cards);
  cards.push_back(TextCard("OBJCTRA", "10 01 00.000"));
  cards.push_back(TextCard("OBJCTDEC", "+20 30 10.00"));
  drive_.Write("pointed.fit",
               ImageFile(8, kWidth, kHeight, cards, std::string(kWidth * kHeight, 'a')));
  ASSERT_TRUE(image_.LoadFits("C:\\pointed.fit", settings));
  EXPECT_EQ(image_.raText, "10:01:00.000");
  EXPECT_EQ(image_.decText, "+20:30:10.00");
  EXPECT_TRUE(messages_->texts().empty());
}

// A frame placed by its world coordinates is placed the same way once the
// program saved it and it is read again, whatever "Use WCS to RA/DEC" says
// at either reading: the saved header gains no centre card of the writer's
// that would outrank the world coordinates it was taken from, and a centre
// card the frame had (the telescope's pointing) is left as it was, so the
// saved frame is read as the original is. A skewed matrix (5 degrees), which
// a plate holds only as its mean turn, shows a centre card winning by
// pixels at the corners.
TEST_F(WorldCoordinates, AFramePlacedByItsWcsIsPlacedSoAfterItsSave) {
  const double s = 1.2 / 3600, t = 20 * M_PI / 180, u = 25 * M_PI / 180;
  char cd[4][32];
  std::snprintf(cd[0], 32, "%.12E", -std::cos(t) * s);
  std::snprintf(cd[1], 32, "%.12E", std::sin(u) * s);
  std::snprintf(cd[2], 32, "%.12E", std::sin(t) * s);
  std::snprintf(cd[3], 32, "%.12E", std::cos(u) * s);
  const std::vector<std::string> skewed = {NumberCard("CD1_1", cd[0]), NumberCard("CD1_2", cd[1]),
                                           NumberCard("CD2_1", cd[2]), NumberCard("CD2_2", cd[3])};
  std::vector<std::string> pointed = WithTangentPlane(skewed);
  pointed.push_back(TextCard("OBJCTRA", "10 01 00.000"));
  pointed.push_back(TextCard("OBJCTDEC", "+20 30 10.00"));
  const std::vector<std::pair<const char*, std::vector<std::string>>> frames = {
      {"solved, skewed", WithTangentPlane(skewed)},
      {"solved", WithTangentPlane(AstropyCases()[1].cards)},
      {"pointed and solved", pointed}};
  const double corners[][2] = {
      {0, 0}, {kWidth - 1, 0}, {0, kHeight - 1}, {kWidth - 1, kHeight - 1}};
  for (const auto& [name, cards] : frames) {
    drive_.Write("frame.fit",
                 ImageFile(8, kWidth, kHeight, cards, std::string(kWidth * kHeight, 'a')));
    for (int first : {0, 1}) {
      for (int second : {0, 1}) {
        SCOPED_TRACE(std::string(name) + ", use WCS " + std::to_string(first) + " then " +
                     std::to_string(second));
        FitsLoadSettings settings;
        settings.useWcsForRaDec = first;
        ASSERT_TRUE(image_.LoadFits("C:\\frame.fit", settings));
        ASSERT_TRUE(image_.SaveFits("C:\\saved.fit"));
        EXPECT_EQ(FitsverifyProblems(drive_.root() / "saved.fit"), "");
        settings.useWcsForRaDec = second;
        FitsImage original, saved;
        ASSERT_TRUE(original.LoadFits("C:\\frame.fit", settings));
        ASSERT_TRUE(saved.LoadFits("C:\\saved.fit", settings));
        EXPECT_EQ(saved.worldCoordinates.has_value(), original.worldCoordinates.has_value());
        for (const auto& corner : corners) {
          const SkyPosition a = SkyOfPixel(original, corner[0], corner[1]);
          const SkyPosition b = SkyOfPixel(saved, corner[0], corner[1]);
          // A hundredth of a pixel.
          EXPECT_LT(ArcsecondsBetween(a.ra, a.dec, b.ra, b.dec), 0.012)
              << "pixel " << corner[0] << "," << corner[1];
        }
      }
    }
  }
  // Placed by hand (a centre typed in the header dialog or the catalogue
  // dialog), the frame's centre is written and placed by from then on.
  drive_.Write("frame.fit", ImageFile(8, kWidth, kHeight, WithTangentPlane(skewed),
                                      std::string(kWidth * kHeight, 'a')));
  FitsLoadSettings settings;
  ASSERT_TRUE(image_.LoadFits("C:\\frame.fit", settings));
  ASSERT_TRUE(image_.centreFromWorldCoordinates);
  image_.centreFromWorldCoordinates = false;
  image_.worldCoordinates.reset();
  image_.raDeg = 150.5;
  image_.UpdateCoordinateTexts();
  ASSERT_TRUE(image_.SaveFits("C:\\saved.fit"));
  FitsImage saved;
  ASSERT_TRUE(saved.LoadFits("C:\\saved.fit", settings));
  EXPECT_EQ(saved.raText, "10:02:00.000");
}

// The tests' own reading of a header agrees with astropy, SIP terms included,
// so it can judge the headers the program rewrites.
TEST(WcsEvaluatorCheck, AgreesWithAstropy) {
  for (const AstropyCase& c : AstropyCases()) {
    std::string header;
    for (const std::string& card : WithTangentPlane(c.cards)) header += card;
    header += RawCard("END");
    const WcsEvaluator w = ReadWcsEvaluator(header);
    for (int k = 0; k < 6; ++k) {
      double ra, dec;
      w.Sky(kPixels[k][0] + 1.0, kPixels[k][1] + 1.0, ra, dec);
      EXPECT_LT(ArcsecondsBetween(c.sky[k][0], c.sky[k][1], ra, dec), 1e-4) << c.name;
    }
  }
  // A TAN-SIP header (astropy, as above, CRPIX 90.75, 60.5, CRVAL 10.125, -35.75).
  std::string header = RawCard("CTYPE1  = 'RA---TAN-SIP'") + NumberCard("CRPIX1", "90.75") +
                       NumberCard("CRPIX2", "60.5") + NumberCard("CRVAL1", "10.125") +
                       NumberCard("CRVAL2", "-35.75");
  for (const std::string& card : SipCards()) header += card;
  header += RawCard("END");
  const WcsEvaluator w = ReadWcsEvaluator(header);
  const double expected[][4] = {
      {0, 0, 10.1537519275, -35.7806499919},    {199, 0, 10.0702212827, -35.7578201423},
      {0, 149, 10.1756255136, -35.7297863269},  {199, 149, 10.0923954304, -35.7068030583},
      {100, 75, 10.1229970040, -35.7435206119}, {37, 121, 10.1561108772, -35.7350669491}};
  for (const auto& e : expected) {
    double ra, dec;
    w.Sky(e[0] + 1, e[1] + 1, ra, dec);
    EXPECT_LT(ArcsecondsBetween(e[2], e[3], ra, dec), 1e-4) << e[0] << "," << e[1];
  }
}

std::string HeaderOf(const std::vector<std::string>& cards) {
  std::string header;
  for (const std::string& card : cards) header += card;
  header += RawCard("END");
  header.resize((header.size() + 2879) / 2880 * 2880, ' ');
  return header;
}

// Every form the program may meet, each changed in every way the program
// changes a pixel grid: afterwards the pixel that came from p shows the sky
// p showed, for a grid of points over the frame and beyond its corners.
TEST(PixelGridChange, EveryPixelKeepsItsSky) {
  struct Form {
    const char* name;
    std::vector<std::string> cards;
    const char* alternate;  // a second description to check, "" for none
  };
  const std::vector<AstropyCase>& table = AstropyCases();
  auto tableCards = [&](const char* name) {
    for (const AstropyCase& c : table) {
      if (std::string(c.name) == name) return WithTangentPlane(c.cards);
    }
    ADD_FAILURE() << name;
    return std::vector<std::string>{};
  };
  std::vector<std::string> sip = {NumberCard("CRPIX1", "90.75"), NumberCard("CRPIX2", "60.5"),
                                  NumberCard("CRVAL1", "10.125"), NumberCard("CRVAL2", "-35.75")};
  for (const std::string& card : SipCards()) sip.push_back(card);
  std::vector<std::string> alternate = tableCards("CD turned 30");
  for (const std::string& card :
       {NumberCard("CRPIX1A", "12.5"), NumberCard("CRPIX2A", "-3.0"), NumberCard("CRVAL1A", "1.0"),
        NumberCard("CRVAL2A", "2.0"), NumberCard("CDELT1A", "0.5"), NumberCard("CDELT2A", "0.25"),
        NumberCard("PC1_2A", "0.1")}) {
    alternate.push_back(card);
  }
  const std::vector<Form> forms = {
      {"CD turned 30", tableCards("CD turned 30"), ""},
      {"CD mirrored north down", tableCards("CD mirrored north down turned 200"), ""},
      {"PC turned 30", tableCards("CDELT PC turned 30"), ""},
      {"PC diagonal only", tableCards("CDELT PC diagonal only"), ""},
      {"old PC spelling", tableCards("CDELT old PC spelling turned 15"), ""},
      {"CROTA2", tableCards("CDELT CROTA2 -130 unequal"), ""},
      {"CD over CDELT", tableCards("CD wins over CDELT and CROTA2"), ""},
      {"TAN-SIP", sip, ""},
      {"alternate description", alternate, "A"},
  };
  struct Change {
    const char* name;
    PixelGridChange change;
  };
  const Change changes[] = {{"rows reversed", RowsReversed(kHeight)},
                            {"columns reversed", ColumnsReversed(kWidth)},
                            {"turned by 180", TurnedBy180(kWidth, kHeight)},
                            {"shifted", Shifted(3.25, -2.5)},
                            {"binned", Binned2x2()}};
  for (const Form& form : forms) {
    const std::string before = HeaderOf(form.cards);
    for (const Change& c : changes) {
      SCOPED_TRACE(std::string(form.name) + ", " + c.name);
      std::string after = before;
      ApplyPixelGridChange(after, c.change);
      ASSERT_EQ(after.size() % 2880, 0u);
      ASSERT_NE(velmora::image::fits::FindEndCard(after), std::string::npos);
      for (const std::string& alt : {std::string(), std::string(form.alternate)}) {
        if (alt.empty() && !std::string(form.alternate).empty()) continue;
        const WcsEvaluator w0 = ReadWcsEvaluator(before, alt);
        const WcsEvaluator w1 = ReadWcsEvaluator(after, alt);
        for (double p1 = -20.5; p1 <= kWidth + 20; p1 += 27.5) {
          for (double p2 = -10.25; p2 <= kHeight + 10; p2 += 23.5) {
            double ra0, dec0, ra1, dec1;
            w0.Sky(p1, p2, ra0, dec0);
            w1.Sky(c.change.scale[0] * p1 + c.change.offset[0],
                   c.change.scale[1] * p2 + c.change.offset[1], ra1, dec1);
            EXPECT_LT(ArcsecondsBetween(ra0, dec0, ra1, dec1), 1e-5) << p1 << "," << p2;
          }
        }
      }
    }
  }
}

// The SIP inverse terms follow the same rule as the forward ones, and a
// PC matrix that leaves a reversed axis's diagonal to its default gets it.
TEST(PixelGridChange, InverseSipTermsAndDefaultPcEntries) {
  std::string header = HeaderOf({NumberCard("AP_1_1", "2.0E-05"), NumberCard("BP_0_2", "-3.0E-06"),
                                 NumberCard("AP_2_0", "1.0E-05"), NumberCard("CDELT1", "-4.0E-04"),
                                 NumberCard("CDELT2", "4.0E-04"), NumberCard("PC1_1", "1.0")});
  ApplyPixelGridChange(header, RowsReversed(100));
  // v becomes -v: the term of u v that corrects u changes sign, the one of
  // v^2 that corrects v too, the one of u^2 that corrects u stays.
  EXPECT_DOUBLE_EQ(*HeaderNumber(header, "AP_1_1"), -2.0E-05);
  EXPECT_DOUBLE_EQ(*HeaderNumber(header, "BP_0_2"), 3.0E-06);
  EXPECT_DOUBLE_EQ(*HeaderNumber(header, "AP_2_0"), 1.0E-05);
  EXPECT_DOUBLE_EQ(*HeaderNumber(header, "PC1_1"), 1.0);
  EXPECT_DOUBLE_EQ(*HeaderNumber(header, "PC2_2"), -1.0);
  EXPECT_FALSE(HeaderNumber(header, "PC1_2").has_value());
  EXPECT_DOUBLE_EQ(*HeaderNumber(header, "CDELT2"), 4.0E-04);
}

enum class Turn { Flip, Mirror, Rotate180 };

void Apply(FitsImage& image, Turn turn) {
  switch (turn) {
    case Turn::Flip:
      image.FlipVertical();
      break;
    case Turn::Mirror:
      image.MirrorHorizontal();
      break;
    case Turn::Rotate180:
      image.Rotate180();
      break;
  }
}

// A frame turned by the commands the program offers, one after another,
// keeps every pixel's sky: by the plate the status-bar readout and the
// catalogue overlay use, by the header in memory, in the saved file (which
// fitsverify accepts) and by the plate of that file read again, whose
// flip, mirror and turn are the ones the turned frame has in memory.
TEST_F(WorldCoordinates, TurnedFramesKeepEveryPixelsSky) {
  std::vector<std::string> sip = {TextCard("DATE-OBS", "2021-03-15T04:05:06"),
                                  TextCard("CTYPE1", "RA---TAN-SIP"),
                                  TextCard("CTYPE2", "DEC--TAN-SIP"),
                                  NumberCard("CRPIX1", "90.75"),
                                  NumberCard("CRPIX2", "60.5"),
                                  NumberCard("CRVAL1", "10.125"),
                                  NumberCard("CRVAL2", "-35.75")};
  for (const std::string& card : SipCards()) sip.push_back(card);
  std::vector<std::pair<std::string, std::vector<std::string>>> forms = {{"TAN-SIP", sip}};
  for (const AstropyCase& c : AstropyCases()) {
    for (const char* name : {"CD anisotropic 2% turned 20", "CDELT CROTA2 40", "CDELT PC turned 30",
                             "CD mirrored turned -25"}) {
      if (std::string(c.name) == name) forms.push_back({name, WithTangentPlane(c.cards)});
    }
  }
  const std::vector<std::vector<Turn>> sequences = {
      {Turn::Flip},
      {Turn::Mirror},
      {Turn::Rotate180},
      {Turn::Rotate180, Turn::Mirror},
      {Turn::Mirror, Turn::Flip, Turn::Rotate180, Turn::Flip}};
  std::string data(kWidth * kHeight, '\0');
  for (int i = 0; i < kWidth * kHeight; ++i)
    data[i] = static_cast<char>((i % kWidth) * 7 + i / kWidth * 13);
  for (const auto& [name, cards] : forms) {
    drive_.Write("wcs.fit", ImageFile(8, kWidth, kHeight, cards, data));
    settings_.useWcsForRaDec = 1;
    FitsImage original;
    ASSERT_TRUE(original.LoadFits("C:\\wcs.fit", settings_));
    const WcsEvaluator before =
        ReadWcsEvaluator(std::string(original.headerText.begin(), original.headerText.end()));
    for (const std::vector<Turn>& turns : sequences) {
      SCOPED_TRACE(name + ", " + std::to_string(turns.size()) + " turns, first " +
                   std::to_string(static_cast<int>(turns[0])));
      ASSERT_TRUE(image_.LoadFits("C:\\wcs.fit", settings_));
      bool columns = false, rows = false;
      for (Turn t : turns) {
        Apply(image_, t);
        columns ^= t != Turn::Flip;
        rows ^= t != Turn::Mirror;
      }
      const WcsEvaluator after = ReadWcsEvaluator(Header());
      ASSERT_TRUE(image_.SaveFits("C:\\turned.fit"));
      EXPECT_EQ(FitsverifyProblems(drive_.root() / "turned.fit"), "");
      FitsImage again;
      ASSERT_TRUE(again.LoadFits("C:\\turned.fit", settings_));
      EXPECT_EQ(again.flipX, image_.flipX);
      EXPECT_EQ(again.flipY, image_.flipY);
      EXPECT_NEAR(again.rotation, image_.rotation, 1e-6);
      // The scales and the turn are those at the centre pixel, which a
      // turn moves by up to a pixel.
      EXPECT_NEAR(again.scaleX, image_.scaleX, 1e-7);
      EXPECT_NEAR(again.scaleY, image_.scaleY, 1e-7);
      const WcsEvaluator saved =
          ReadWcsEvaluator(std::string(again.headerText.begin(), again.headerText.end()));
      for (int y = 0; y < kHeight; y += 7) {
        for (int x = 0; x < kWidth; x += 9) {
          const int x0 = columns ? kWidth - 1 - x : x, y0 = rows ? kHeight - 1 - y : y;
          ASSERT_EQ(again.pixels[y * kWidth + x], original.pixels[y0 * kWidth + x0]);
          double ra0, dec0, ra1, dec1, ra2, dec2;
          before.Sky(x0 + 1, y0 + 1, ra0, dec0);
          after.Sky(x + 1, y + 1, ra1, dec1);
          saved.Sky(x + 1, y + 1, ra2, dec2);
          // 0.01 pixel is 0.01" and more: the headers agree far closer.
          EXPECT_LT(ArcsecondsBetween(ra0, dec0, ra1, dec1), 1e-5) << x << "," << y;
          EXPECT_LT(ArcsecondsBetween(ra0, dec0, ra2, dec2), 1e-5) << x << "," << y;
          const SkyPosition p0 = SkyOfPixel(original, x0, y0);
          const SkyPosition p1 = SkyOfPixel(image_, x, y);
          const SkyPosition p2 = SkyOfPixel(again, x, y);
          EXPECT_LT(ArcsecondsBetween(p0.ra, p0.dec, p1.ra, p1.dec), 0.06) << x << "," << y;
          EXPECT_LT(ArcsecondsBetween(p0.ra, p0.dec, p2.ra, p2.dec), 0.06) << x << "," << y;
        }
      }
    }
  }
  EXPECT_TRUE(messages_->texts().empty());
}

}  // namespace
