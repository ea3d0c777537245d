/*
 * Tests editing a FITS header as a list of 80-character cards. The header is split into cards up
 * to END, and each card can be modified, deleted or have a blank card inserted before it.
 * Modifying a scale or centre card also updates the image's values. Writing back closes the gaps
 * and pads with blanks, growing the header by whole blocks when the cards no longer fit. The
 * clipboard copy is built from the image without changing it.
 */
#include "app/core/header_card_list.h"

#include <gtest/gtest.h>

#include "image/coord_text.h"
#include "image/fits_cards.h"
#include "platform/scripted_message_service.h"

using namespace velmora::app;
using velmora::image::FitsImage;
using velmora::image::fits::MakeCard;
using velmora::platform::Answer;
using velmora::platform::ScopedScriptedMessages;

namespace {

// The cards passed in must include END themselves. The text is padded with blanks to a whole
// block.
void SetHeader(FitsImage& image, const std::vector<std::string>& cards) {
  std::string header;
  for (const std::string& card : cards) header += MakeCard(card);
  header.resize(velmora::image::fits::RoundUpToBlock(header.size()), ' ');
  image.headerText.assign(header.begin(), header.end());
  image.headerLength = static_cast<int>(header.size());
}

std::string Header(const FitsImage& image) {
  return std::string(image.headerText.begin(), image.headerText.end());
}

// The indices used below refer to this order: 0 SIMPLE, 2 OBJECT, 3 FOCALLEN, 4 EXPTIME, 5 END.
const std::vector<std::string> kCards = {
    "SIMPLE  =                    T", "BITPIX  =                   16", "OBJECT  = 'M42     '",
    "FOCALLEN=                 1000", "EXPTIME =                 60.0", "END"};

}  // namespace

TEST(HeaderCardList, ListsTheCardsUpToEnd) {
  FitsImage image;
  SetHeader(image, kCards);
  // The header holds 2880 bytes, but only the six cards up to and including END are listed.
  const std::vector<std::string> cards = HeaderCardList(image);
  ASSERT_EQ(cards.size(), 6u);
  EXPECT_EQ(cards[2], MakeCard("OBJECT  = 'M42     '"));
  EXPECT_EQ(cards.back().substr(0, 3), "END");
}

TEST(HeaderCardList, EditedValueSkipsSignsAndEndsAtBlankOrQuote) {
  // The value starts after the blanks following '='. A leading quote and '+' are skipped while '-'
  // is kept, and the value ends at the first blank or quote, so "+12 34 56.7" gives "12".
  EXPECT_EQ(EditedCardValue("SECPIX1 =                 1.25 / arcsec"), "1.25");
  EXPECT_EQ(EditedCardValue("DEC     = '+12 34 56.7'"), "12");
  EXPECT_EQ(EditedCardValue("DEC     = '-12:34:56.7'"), "-12:34:56.7");
  EXPECT_EQ(EditedCardValue("DEC     ="), "");
}

TEST(HeaderCardList, ModifyUpdatesTheImageValuesOfScaleAndCentre) {
  ScopedScriptedMessages messages;
  FitsImage image;
  image.pixelSizeX = 9;
  std::vector<std::string> cards = {MakeCard("SECPIX1 =                  1.0"),
                                    MakeCard("DEC     = '+00:00:00.00'"), MakeCard("END")};
  std::string text = "SECPIX1 =                 1.25 / arcsec";
  ASSERT_EQ(ModifyCard(cards, 0, text, image), ModifyOutcome::Replaced);
  EXPECT_DOUBLE_EQ(image.scaleX, 1.25);
  // The focal length follows from pixel size x 206.265 / scale: 9 x 206.265 / 1.25 = 1485.108.
  EXPECT_DOUBLE_EQ(image.focalLength, 9 * 206.265 / 1.25);
  EXPECT_EQ(cards[0], MakeCard("SECPIX1 =                 1.25 / arcsec"));

  // A value of 8 characters or fewer is stored as typed; the centre stays.
  text = "DEC     = '+12 34 56.7'";
  ASSERT_EQ(ModifyCard(cards, 1, text, image), ModifyOutcome::Replaced);
  EXPECT_EQ(cards[1], MakeCard("DEC     = '+12 34 56.7'"));
  // "12" is too short to read as a coordinate, so decDeg keeps its 0.
  EXPECT_DOUBLE_EQ(image.decDeg, 0);

  text = "DEC     = '-12:34:56.7'";
  ASSERT_EQ(ModifyCard(cards, 1, text, image), ModifyOutcome::Replaced);
  // -(12 + 34/60 + 56.7/3600) is about -12.58242. The card is then rewritten from decWorkText and
  // padded to 80 characters.
  EXPECT_NEAR(image.decDeg, -(12 + 34 / 60.0 + 56.7 / 3600.0), 1e-4);
  EXPECT_EQ(cards[1], MakeCard("DEC     = '" + image.decWorkText + "' "));
  EXPECT_EQ(cards[1].size(), 80u);
  EXPECT_TRUE(messages->texts().empty());
}

// A centre typed over one the frame's world coordinates gave places the
// frame by hand: the writers then write it (fits_writer.cpp).
TEST(HeaderCardList, ATypedCentreIsNoLongerTheWorldCoordinatesOne) {
  // Checks RA and DEC each alone, both starting from a centre marked as taken from world
  // coordinates.
  for (const std::string typed : {"RA      = '10:02:00.000'", "DEC     = '+20:31:00.00'"}) {
    FitsImage image;
    image.centreFromWorldCoordinates = true;
    std::vector<std::string> cards = {MakeCard(typed.substr(0, 10) + "'00:00:00.00'"),
                                      MakeCard("END")};
    std::string text = typed;
    ASSERT_EQ(ModifyCard(cards, 0, text, image), ModifyOutcome::Replaced);
    EXPECT_FALSE(image.centreFromWorldCoordinates) << typed;
  }
}

TEST(HeaderCardList, ModifyRefusals) {
  struct Case {
    int index;
    const char* text;
    ModifyOutcome outcome;
    std::vector<std::string> messages;
  } cases[] = {
      {2, "OBJECT", ModifyOutcome::TooShort, {kKeyErrorText}},
      {0, "SIMPLE  =                    F", ModifyOutcome::FixedCard, {}},
      {5, "END      x", ModifyOutcome::FixedCard, {}},
      {2, "OBJECT  : 'M43'", ModifyOutcome::NoEquals, {kKeyErrorEqualsText}},
      {2, "OBJNAME = 'M43'", ModifyOutcome::NotConfirmed, {kConfirmKeyChangedText}},
  };
  for (const Case& c : cases) {
    ScopedScriptedMessages messages;
    // A Cancel is queued for every case, but only the renamed-key case asks, so it alone turns
    // into NotConfirmed.
    messages->QueueAnswer(Answer::Cancel);
    FitsImage image;
    std::vector<std::string> cards;
    for (const std::string& card : kCards) cards.push_back(MakeCard(card));
    const std::vector<std::string> before = cards;
    std::string text = c.text;
    EXPECT_EQ(ModifyCard(cards, c.index, text, image), c.outcome) << c.text;
    EXPECT_EQ(cards, before) << c.text;
    EXPECT_EQ(messages->texts(), c.messages) << c.text;
  }
}

TEST(HeaderCardList, AShortCoordinateChangesNothing) {
  FitsImage image;
  std::vector<std::string> cards = {MakeCard("RA      = '12:30:00.0'"), MakeCard("END")};
  const std::vector<std::string> before = cards;
  std::string text = "RA      = '123456789'";  // 9 characters, no minutes or seconds
  // The throw comes before any card or image text is written, so the cards and raText stay as they
  // were.
  EXPECT_THROW(ModifyCard(cards, 0, text, image), velmora::image::TextArgumentError);
  EXPECT_EQ(cards, before);
  EXPECT_TRUE(image.raText.empty());
}

TEST(HeaderCardList, DeleteAsksAndKeepsProtectedCards) {
  ScopedScriptedMessages messages;
  std::vector<std::string> cards;
  for (const std::string& card : kCards) cards.push_back(MakeCard(card));
  // FOCALLEN is refused without being asked about.
  EXPECT_FALSE(DeleteCard(cards, 3, cards[3]));  // FOCALLEN
  EXPECT_TRUE(messages->texts().empty());
  messages->QueueAnswer(Answer::Cancel);
  EXPECT_FALSE(DeleteCard(cards, 2, cards[2]));
  EXPECT_EQ(cards.size(), 6u);
  // With no answer queued, this second prompt lets the deletion through, as the count of 5 shows.
  EXPECT_TRUE(DeleteCard(cards, 2, cards[2]));
  EXPECT_EQ(messages->texts(), (std::vector<std::string>{"Confirm delete key OBJECT  = ?",
                                                         "Confirm delete key OBJECT  = ?"}));
  EXPECT_EQ(cards.size(), 5u);
  EXPECT_EQ(cards[2], MakeCard("FOCALLEN=                 1000"));
}

TEST(HeaderCardList, WriteBackClosesUpAndBlanksTheRest) {
  ScopedScriptedMessages messages;
  FitsImage image;
  SetHeader(image, kCards);
  const int length = image.headerLength;
  std::vector<std::string> cards = HeaderCardList(image);
  // Index 4 is deleted before index 2. In the other order EXPTIME would have moved to index 3.
  ASSERT_TRUE(DeleteCard(cards, 4, cards[4]));
  ASSERT_TRUE(DeleteCard(cards, 2, cards[2]));
  WriteBackHeaderCards(cards, image);
  // SIMPLE, BITPIX, FOCALLEN and END now fill the first 320 bytes, and the rest of the 2880 bytes
  // is blank.
  EXPECT_EQ(image.headerLength, length);
  const std::string header = Header(image);
  EXPECT_EQ(header.substr(0, 80), MakeCard(kCards[0]));
  EXPECT_EQ(header.substr(160, 80), MakeCard(kCards[3]));
  EXPECT_EQ(header.substr(240, 3), "END");
  EXPECT_EQ(header.find_first_not_of(' ', 243), std::string::npos);
}

TEST(HeaderCardList, InsertedCardsGrowTheHeaderWhenFull) {
  FitsImage image;
  // 34 fillers plus SIMPLE and END make 36 cards, which fill one 2880-byte block exactly.
  std::vector<std::string> full(34, "COMMENT   filler");
  full.insert(full.begin(), "SIMPLE  =                    T");
  full.push_back("END");
  SetHeader(image, full);
  ASSERT_EQ(image.headerLength, 2880);
  std::vector<std::string> cards = HeaderCardList(image);
  // Index 0 moves to 1, and 99 moves to 36, the slot just before END, which the first insert
  // pushed to 36.
  EXPECT_EQ(InsertBlankCard(cards, 0), 1);    // never before SIMPLE
  EXPECT_EQ(InsertBlankCard(cards, 99), 36);  // never after END
  WriteBackHeaderCards(cards, image);
  // 38 cards need 3040 bytes, so the header grows to two blocks.
  EXPECT_EQ(image.headerLength, 5760);
  const std::vector<std::string> back = HeaderCardList(image);
  ASSERT_EQ(back.size(), 38u);
  EXPECT_EQ(back[1], std::string(80, ' '));
  EXPECT_EQ(back.back().substr(0, 3), "END");
}

TEST(HeaderCardList, ClipboardHoldsLinesOf78AndTheWordEnd) {
  FitsImage image;
  SetHeader(image, {"SIMPLE  =                    T", "BITPIX  =                   16", "END"});
  const std::string text = HeaderClipboardText(image);
  // Each card is cut to 78 characters, the cards are joined by CR LF, and END comes last with no
  // line end.
  EXPECT_EQ(text, MakeCard(kCards[0]).substr(0, 78) + "\r\n" + MakeCard(kCards[1]).substr(0, 78) +
                      "\r\nEND");
  EXPECT_EQ(Header(image).substr(78, 2), "  ");  // the image's own header is unchanged
}
