#include "app/core/ccd_geometry.h"

#include <gtest/gtest.h>

#include "image/fits_cards.h"
#include "platform/scripted_message_service.h"

using namespace velmora::app;
using velmora::image::FitsImage;
using velmora::platform::ScopedScriptedMessages;

namespace {

void SetHeader(FitsImage& image, const std::vector<std::string>& cards) {
  std::string header;
  for (const std::string& card : cards) header += velmora::image::fits::MakeCard(card);
  header += velmora::image::fits::MakeCard("END");
  header.resize(velmora::image::fits::RoundUpToBlock(header.size()), ' ');
  image.headerText.assign(header.begin(), header.end());
  image.headerLength = static_cast<int>(header.size());
}

std::string CardAt(const FitsImage& image, const std::string& key) {
  const std::string header(image.headerText.begin(), image.headerText.end());
  const std::size_t at = header.find(key);
  return at == std::string::npos ? "" : header.substr(at, 80);
}

CcdSizeForm Form(const std::string& pixel, const std::string& focal, const std::string& scale) {
  CcdSizeForm form;
  form.pixelSizeText = pixel;
  form.focalLengthText = focal;
  form.scaleText = scale;
  form.imageWidth = 1000;
  form.imageHeight = 800;
  return form;
}

}  // namespace

TEST(CcdGeometry, FieldSizeIsEightCharactersPerAxis) {
  EXPECT_EQ(FieldSizeText(1000, 800, 1.2), "   20.00 x    16.00");
}

TEST(CcdGeometry, TypingRecomputesTheOthersAndLeavingCorrectsTheField) {
  // While typed, an out-of-range value is computed with its limit but the
  // field keeps what was typed, so the next keystroke lands where the user
  // put it; leaving the field puts the limit in.
  CcdSizeForm pixel = Form("0.5", "2000", "0.92819");
  pixel.OnPixelSizeChanged();
  EXPECT_EQ(pixel.pixelSizeText, "0.5");
  EXPECT_EQ(pixel.focalLengthText, "222.222821");  // the scale stays, the focal length follows
  pixel.OnPixelSizeLeft();
  EXPECT_EQ(pixel.pixelSizeText, " 1.00");
  EXPECT_EQ(pixel.focalLengthText, "222.222821");
  pixel.pixelSizeText = "150";
  pixel.OnPixelSizeLeft();
  EXPECT_EQ(pixel.pixelSizeText, "99.00");
  pixel.pixelSizeText = "9";
  pixel.OnPixelSizeLeft();
  EXPECT_EQ(pixel.pixelSizeText, "9");  // a value in range stays as typed

  // Clearing the focal length and typing 2000 passes through "", "2",
  // "20", "200": the field is never rewritten on the way.
  CcdSizeForm focal = Form("9", "1000", "1");
  for (const char* typed : {"", "2", "20", "200", "2000"}) {
    focal.focalLengthText = typed;
    focal.OnFocalLengthChanged();
    EXPECT_EQ(focal.focalLengthText, typed);
  }
  EXPECT_EQ(focal.scaleText, " 0.92819");
  EXPECT_EQ(focal.fieldText, "   15.47 x    12.38");
  focal.focalLengthText = "0";
  focal.OnFocalLengthChanged();
  EXPECT_EQ(focal.scaleText, "1856.38500");  // computed with 1 mm
  focal.OnFocalLengthLeft();
  EXPECT_EQ(focal.focalLengthText, "1.000000");

  CcdSizeForm scale = Form("9", "2000", "0");
  scale.OnScaleChanged();
  EXPECT_EQ(scale.scaleText, "0");  // the typed text stays; 0.01 is used
  EXPECT_EQ(scale.focalLengthText, "185638.500000");
}

TEST(CcdGeometry, OkWritesTheImageAndItsHeaderCards) {
  ScopedScriptedMessages messages;
  FitsImage image;
  SetHeader(image, {"SIMPLE  =                    T", "SECPIX1 =                  1.0 / scale",
                    "XPIXSZ  =                  5.0", "CCDXPIXE=              5.0E-06",
                    "FOCALLEN=                 1000", "OBJECT  = 'SECPIX2 '"});
  ASSERT_TRUE(ApplyCcdGeometry(Form("9", "2000", "0.5"), image));
  EXPECT_DOUBLE_EQ(image.pixelSizeX, 9.0);
  EXPECT_DOUBLE_EQ(image.pixelSizeY, 9.0);
  EXPECT_DOUBLE_EQ(image.focalLength, 2000.0);
  EXPECT_NEAR(image.scaleX, 0.9281925, 1e-9);
  EXPECT_NEAR(image.scaleY, 0.9281925, 1e-9);
  EXPECT_EQ(CardAt(image, "SECPIX1 ").substr(0, 40), "SECPIX1 =                0.928 / scale  ");
  EXPECT_EQ(CardAt(image, "XPIXSZ").substr(10, 20), "               9.000");
  EXPECT_EQ(CardAt(image, "FOCALLEN").substr(10, 20), "                2000");
  // Metres, so the reader reads the same micrometres back.
  EXPECT_EQ(CardAt(image, "CCDXPIXE").substr(10, 20), "        9.000000E-06");
  // The first place the key occurs is rewritten, even inside another card.
  EXPECT_EQ(CardAt(image, "OBJECT").substr(21, 20), "               0.928");
  EXPECT_TRUE(messages->texts().empty());
}

TEST(CcdGeometry, CardsAreNeverAddedNorWrittenPastTheHeader) {
  FitsImage image;
  SetHeader(image, {"SIMPLE  =                    T"});
  const std::vector<char> before = image.headerText;
  EXPECT_FALSE(WriteHeaderCardValue(image, "SECPIX2 ", std::string(20, '9')));
  EXPECT_EQ(image.headerText, before);
  // A key in the last bytes of the header: only what fits is written.
  image.headerText.back() = 'Q';
  image.headerText[image.headerText.size() - 12] = 'K';
  EXPECT_TRUE(WriteHeaderCardValue(image, "K", std::string(20, '7')));
  EXPECT_EQ(image.headerText.size(), before.size());
  EXPECT_EQ(image.headerText.back(), '7');
}

TEST(CcdGeometry, ZeroFocalLengthIsRefused) {
  ScopedScriptedMessages messages;
  FitsImage image;
  image.scaleX = 1.5;
  EXPECT_FALSE(ApplyCcdGeometry(Form("9", " 0.00000", "1"), image));
  EXPECT_DOUBLE_EQ(image.scaleX, 1.5);
  EXPECT_EQ(messages->texts(), std::vector<std::string>{kInvalidFocalLengthText});
}
