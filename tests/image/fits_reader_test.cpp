/*
 * Drives FitsImage::LoadFits over small files written on a temporary C: drive and checks what each
 * layout and header yields. It covers the refusals and their exact messages, pixels for every
 * BITPIX with BZERO and BSCALE, the header length and which unit holds the image, and the centre,
 * scale, orientation, date, time and exposure from the many card dialects. The FitsReaderTest
 * fixture writes a file, loads it, then takes and clears the scripted message texts, so each Load
 * returns only its own messages. Its image and settings live for the whole test, so a later load
 * starts from what an earlier one left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "image/fits_image.h"
#include "platform/scripted_message_service.h"
#include "tests/image/fits_fixture.h"
#include "tests/support/temp_drive.h"

using velmora::image::FitsImage;
using velmora::image::FitsLoadSettings;
using velmora::image::SkyOfPixel;
using velmora::image::SkyPosition;
using velmora::platform::Answer;
using velmora::platform::ScopedScriptedMessages;
using namespace velmora::testing;

namespace {

// Writes a file on the temporary C: drive and loads it.
struct Loaded {
  // Whether LoadFits succeeded, and every message text shown during that one load, in order.
  bool ok = false;
  std::vector<std::string> messages;
};

class FitsReaderTest : public ::testing::Test {
 protected:
  Loaded Load(const std::string& bytes, const std::string& name = "img.fit") {
    drive_.Write(name, bytes);
    Loaded result;
    result.ok = image_.LoadFits("C:\\" + name, settings_);
    result.messages = messages_->texts();
    // Clearing after taking the texts keeps one load's messages out of the next, which the tests
    // comparing whole message lists need.
    messages_->Clear();
    return result;
  }

  TempDrive drive_;
  ScopedScriptedMessages messages_;
  FitsLoadSettings settings_;
  FitsImage image_;
};

TEST_F(FitsReaderTest, RefusalsShowTheirMessageAndMakeNoImage) {
  const std::string valid = ImageFile(16, 4, 3, QuietCards(), Int16Data(std::vector<int>(12, 5)));
  std::string noT = valid;
  // Byte 29 is the last column of SIMPLE's right-aligned value (8 key columns, "= ", then 20 value
  // columns), so the T becomes F.
  noT[29] = 'F';
  // A primary with no image, then a BINTABLE whose TTYPE1 is COMPRESSED_DATA: a tile-compressed
  // image the reader refuses with a hint.
  std::string compressed =
      Header({NumberCard("SIMPLE", "T"), NumberCard("BITPIX", "8"), NumberCard("NAXIS", "0"),
              NumberCard("EXTEND", "T")}) +
      Header({TextCard("XTENSION", "BINTABLE"), NumberCard("BITPIX", "8"), NumberCard("NAXIS", "2"),
              NumberCard("NAXIS1", "8"), NumberCard("NAXIS2", "3"),
              TextCard("TTYPE1", "COMPRESSED_DATA"), NumberCard("ZBITPIX", "16"),
              NumberCard("ZNAXIS1", "4"), NumberCard("ZNAXIS2", "3")});
  // A primary with no image, then a plain table of 3 rows of 8 bytes (24 bytes): no image in
  // either of the first two units.
  std::string table =
      Header({NumberCard("SIMPLE", "T"), NumberCard("BITPIX", "8"), NumberCard("NAXIS", "0"),
              NumberCard("EXTEND", "T")}) +
      Header({TextCard("XTENSION", "BINTABLE"), NumberCard("BITPIX", "8"), NumberCard("NAXIS", "2"),
              NumberCard("NAXIS1", "8"), NumberCard("NAXIS2", "3"), TextCard("TTYPE1", "FLUX")}) +
      PadBlock(std::string(24, 'x'), '\0');
  const std::string p = "C:\\img.fit";
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
    std::string file = "img.fit";
  };
  // Messages are compared exactly, spaces included: the two invalid-format texts differ only in
  // leading and trailing blanks, and a .fz name changes the hint.
  const std::vector<Case> cases = {
      // Among many files opened at once, each message names its file.
      {"empty file", "", p + "\n\n Read error ! \n\n the file is empty "},
      {"not FITS", "hello world", p + "\n\n  FILE IS NOT A VALID FIT FORMAT"},
      {"SIMPLE = F", noT, p + "\n\n FILE IS NOT A VALID FIT FORMAT "},
      {"no END", valid.substr(0, 400),
       p + "\n\n Read error ! \n\n the file ends inside its header (no END card) "},
      {"no NAXIS", Header({NumberCard("SIMPLE", "T"), NumberCard("BITPIX", "16")}),
       p + "not found image x,y dimension !! "},
      {"tile-compressed", compressed,
       p + "\n\n find Keyword  TTYPE1=COMPRESSED_DATA  ....\n\n Rename extension file to  .fz "},
      {"tile-compressed, named .fz", compressed,
       "C:\\img.fits.fz\n\n find Keyword  TTYPE1=COMPRESSED_DATA  ....\n\n a tile-compressed "
       "file: File > Open expands it (funpack) ",
       "img.fits.fz"},
      {"table extension", table,
       p + "\n\n no image in the primary unit or in its first extension "},
      {"truncated data", valid.substr(0, 2880 + 10),
       p + "\n\n FILE IS TRUNCATED: image data incomplete "},
      {"huge NAXIS", ImageFile(-64, 2000000000, 2000000000, {}, ""),
       p + "\n\n image size too large "},
      {"odd BITPIX", ImageFile(24, 4, 3, {}, std::string(36, '\0')),
       p + "\n\n BITPIX not supported "},
  };
  for (const Case& c : cases) {
    Loaded r = Load(c.bytes, c.file);
    EXPECT_FALSE(r.ok) << c.name;
    ASSERT_FALSE(r.messages.empty()) << c.name;
    EXPECT_EQ(r.messages.back(), c.message) << c.name;
    // Every refusal leaves no buffers allocated.
    EXPECT_EQ(image_.allocated, 0) << c.name;
  }
  EXPECT_FALSE(image_.LoadFits("C:\\missing.fit", settings_));
  // An unopenable path fails before any FITS check, with its own message naming the path.
  EXPECT_EQ(messages_->texts().back(), "Impossibile aprire...C:\\missing.fit");
}

TEST_F(FitsReaderTest, FailedReloadLeavesNoStaleImage) {
  ASSERT_TRUE(Load(ImageFile(16, 4, 3, QuietCards(), Int16Data(std::vector<int>(12, 5)))).ok);
  ASSERT_EQ(image_.allocated, 1);
  // 400 x 300 pixels are promised but only 50 values given, and the file is cut 100 bytes into the
  // data, so the reload is refused as truncated.
  const std::string big = ImageFile(16, 400, 300, QuietCards(), Int16Data(std::vector<int>(50, 5)));
  EXPECT_FALSE(Load(big.substr(0, 2880 + 100)).ok);
  // The failed reload frees the earlier 4 x 3 image rather than keeping it.
  EXPECT_EQ(image_.allocated, 0);
  EXPECT_TRUE(image_.pixels.empty());
}

TEST_F(FitsReaderTest, OddBytesInCardsAreHarmless) {
  std::string wild(80, '\0');
  // Bytes 0x80 to 0xCF fill a whole card with no key or value the reader knows.
  for (int i = 0; i < 80; ++i) wild[i] = static_cast<char>(0x80 + i);
  std::vector<std::string> cards = QuietCards();
  cards.push_back(wild);
  cards.push_back(RawCard("OBJECT  = '" + std::string(200, 'A')));  // cut to 80 bytes
  cards.push_back(RawCard("RA      = '12:'"));                      // too short to be a time
  cards.push_back(RawCard("DATE    = '" + std::string(60, '/')));
  Loaded r = Load(ImageFile(16, 4, 3, cards, Int16Data(std::vector<int>(12, 7))));
  EXPECT_TRUE(r.ok);
  // Such cards do not stop the load, and the over-long OBJECT value is kept to 20 characters.
  EXPECT_EQ(image_.objectName, std::string(20, 'A'));
}

TEST_F(FitsReaderTest, EveryBitpixWithScaling) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    int bitpix;
    std::vector<std::string> cards;
    std::string data;
    std::vector<float> expected;
  };
  // Each case gives four stored values and the pixels expected after BSCALE and BZERO: BZERO 32768
  // maps -32768..32767 onto 0..65535, so -1 becomes 32767, and the -32 case reads both NaNs as 0.
  const std::vector<Case> cases = {
      {"8", 8, {}, std::string("\x00\x01\x7f\xff", 4), {0, 1, 127, 255}},
      {"16 BZERO 32768",
       16,
       {NumberCard("BZERO", "32768")},
       Int16Data({-32768, 32767, 0, -1}),
       {0, 65535, 32768, 32767}},
      // Values keep their sign and size: only the display clips.
      {"16 signed, no BZERO",
       16,
       {},
       Int16Data({-500, 1200, -32768, 32767}),
       {-500, 1200, -32768, 32767}},
      {"16 BSCALE 4",
       16,
       {NumberCard("BSCALE", "4")},
       Int16Data({20000, 100, -5, 0}),
       {80000, 400, -20, 0}},
      {"32",
       32,
       {NumberCard("BZERO", "10")},
       Int32Data({100000, -20, 5, 0}),
       {100010, -10, 15, 10}},
      {"-32", -32, {}, FloatData({1.5f, -2.0f, nan, -nan}), {1.5f, -2.0f, 0, 0}},
      {"64", 64, {NumberCard("BSCALE", "2")}, Int64Data({3, -3, 1000000, 0}), {6, -6, 2000000, 0}},
      {"-64",
       -64,
       {NumberCard("BZERO", "5")},
       DoubleData({2.25, -100, std::nan(""), -std::nan("")}),
       {7.25, -95, 5, 0}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> cards = QuietCards();
    cards.insert(cards.end(), c.cards.begin(), c.cards.end());
    Loaded r = Load(ImageFile(c.bitpix, 2, 2, cards, c.data));
    ASSERT_TRUE(r.ok) << c.name;
    EXPECT_EQ(image_.bitpix, c.bitpix);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(image_.pixels[i], c.expected[i]) << c.name << i;
    // Saturation is 65535 whatever the BITPIX.
    EXPECT_EQ(image_.saturation, 65535) << c.name;
    EXPECT_EQ(image_.headerLength, 2880);
  }
}

TEST_F(FitsReaderTest, HeaderLengthIsTheBlockOfTheEndCard) {
  // A 2880-byte block holds 36 cards; with the two added cards and END, 5 cards before END need 8
  // cards (one block), while 35 and 36 need 38 and 39 (two blocks, 5760 bytes).
  for (int cardsBeforeEnd : {5, 35, 36}) {
    std::vector<std::string> cards = ImageCards(8, 2, 1);
    while (static_cast<int>(cards.size()) < cardsBeforeEnd) cards.push_back(RawCard("COMMENT x"));
    cards.push_back(TextCard("DATE-OBS", "2021-03-15T01:00:00"));
    cards.push_back(NumberCard("SECPIX1", "1"));
    std::string bytes = Header(cards) + PadBlock("\x05\x06", '\0');
    Loaded r = Load(bytes);
    ASSERT_TRUE(r.ok);
    const int expected = cardsBeforeEnd + 2 + 1 <= 36 ? 2880 : 5760;
    EXPECT_EQ(image_.headerLength, expected) << cardsBeforeEnd;
    // The second data byte reads 6 only if the data is found right after the header's last block.
    EXPECT_EQ(image_.pixels[1], 6);
  }
}

TEST_F(FitsReaderTest, PrimaryImageKeepsItsOwnHeaderBeforeExtensions) {
  std::vector<std::string> cards = QuietCards();
  cards.push_back(NumberCard("EXTEND", "T"));
  std::string bytes =
      ImageFile(16, 2, 2, cards, Int16Data({1, 2, 3, 4})) +
      Header({TextCard("XTENSION", "IMAGE"), NumberCard("BITPIX", "-32"), NumberCard("NAXIS", "2"),
              NumberCard("NAXIS1", "7"), NumberCard("NAXIS2", "9"), NumberCard("PCOUNT", "0"),
              NumberCard("GCOUNT", "1"), NumberCard("EXPTIME", "99")}) +
      PadBlock(FloatData(std::vector<float>(63, 1.0f)), '\0');
  // The primary holds an image, so it is read and the IMAGE extension after it is ignored,
  // together with its own size, BITPIX and EXPTIME.
  Loaded r = Load(bytes);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(image_.width, 2);
  EXPECT_EQ(image_.height, 2);
  EXPECT_EQ(image_.bitpix, 16);
  EXPECT_EQ(image_.exposure, 0);
  EXPECT_EQ(image_.headerLength, 2880);
  EXPECT_EQ(image_.pixels[3], 4);
}

TEST_F(FitsReaderTest, ImageInTheFirstExtensionIsRead) {
  std::string bytes =
      Header({NumberCard("SIMPLE", "T"), NumberCard("BITPIX", "16"), NumberCard("NAXIS", "0"),
              NumberCard("EXTEND", "T"), TextCard("DATE-OBS", "2022-01-02T03:04:05"),
              TextCard("OBJECT", "M 42"), NumberCard("EXPTIME", "1")}) +
      Header({TextCard("XTENSION", "IMAGE"), NumberCard("BITPIX", "-32"), NumberCard("NAXIS", "2"),
              NumberCard("NAXIS1", "3"), NumberCard("NAXIS2", "2"), NumberCard("PCOUNT", "0"),
              NumberCard("GCOUNT", "1"), NumberCard("EXPTIME", "30"), NumberCard("SECPIX1", "2")}) +
      PadBlock(FloatData({1, 2, 3, 4, 5, 6}), '\0');
  // The primary has NAXIS 0, so the 3 x 2 float image comes from the first extension; the
  // extension's EXPTIME 30 beats the primary's 1, while OBJECT and DATE-OBS come from the primary.
  Loaded r = Load(bytes);
  ASSERT_TRUE(r.ok) << (r.messages.empty() ? "" : r.messages.back());
  EXPECT_EQ(image_.width, 3);
  EXPECT_EQ(image_.height, 2);
  EXPECT_EQ(image_.bitpix, -32);
  EXPECT_EQ(image_.exposure, 30);  // the extension's own card wins
  EXPECT_EQ(image_.objectName, "M 42");
  EXPECT_EQ(image_.dateObs, "2022-01-02");
  EXPECT_FLOAT_EQ(image_.pixels[5], 6);
  // The kept header is one primary header: it reads back as the same image.
  const std::string header(image_.headerText.begin(), image_.headerText.end());
  EXPECT_EQ(header.substr(0, 30), NumberCard("SIMPLE", "T").substr(0, 30));
  // Extension-only cards such as XTENSION and PCOUNT are left out of the kept header.
  EXPECT_EQ(header.find("XTENSION"), std::string::npos);
  EXPECT_EQ(header.find("PCOUNT"), std::string::npos);
  EXPECT_NE(header.find("DATE-OBS"), std::string::npos);
}

TEST_F(FitsReaderTest, FileNameSplit) {
  struct Case {
    const char* name;
    const char* extension;
    const char* baseName;
  };
  // The extension is what follows the last dot, and .obf takes the dot before it too; a name with
  // no dot, or with an over-long extension, gets FITS and keeps its whole name as base.
  for (const Case& c :
       {Case{"x.fit", "fit", "x"}, Case{"night.one.fits", "fits", "night.one"},
        Case{"noextension", "FITS", "noextension"}, Case{"img.fit.obf", "fit.obf", "img"},
        Case{"img.FITS.OBF", "FITS.OBF", "img"},
        Case{"a.verylongextension", "FITS", "a.verylongextension"}}) {
    // The load's result is not checked: only the name fields matter here.
    Load(ImageFile(8, 2, 1, QuietCards(), "ab"), c.name);
    EXPECT_EQ(image_.extension, c.extension) << c.name;
    EXPECT_EQ(image_.baseName, c.baseName) << c.name;
    EXPECT_EQ(image_.directory, "C:\\") << c.name;
  }
  // Loading also records the file's folder in the settings.
  EXPECT_EQ(settings_.lastImageFolder, "C:\\");
}

TEST_F(FitsReaderTest, CentreCardsOfTheDialects) {
  struct Case {
    const char* name;
    const char* file;
    std::vector<std::string> cards;
    double raDeg, decDeg;
  };
  // OBJCTRA and OBJCTDEC outrank RA and DEC in either order, but a DEC with no OBJCTDEC still
  // counts, and later RA cards replace earlier ones. In the file named stack.fit the first RA
  // holds, and a sexagesimal RA is read in hours (10:00:00 is 150 degrees).
  const std::vector<Case> cases = {
      {"OBJCTRA after RA wins",
       "a.fit",
       {NumberCard("RA", "10.0"), TextCard("OBJCTRA", "12 30 00.000"),
        TextCard("OBJCTDEC", "-05 30 00.0")},
       187.5,
       -5.5},
      {"RA after OBJCTRA is ignored",
       "a.fit",
       {TextCard("OBJCTRA", "12 30 00.000"), NumberCard("RA", "10.0"), NumberCard("DEC", "7.25")},
       187.5,
       7.25},
      {"RA cards replace one another",
       "a.fit",
       {NumberCard("RA", "10.0"), NumberCard("RA", "20.0"), NumberCard("DEC", "1.5")},
       20.0,
       1.5},
      {"stack: first RA holds",
       "stack.fit",
       {NumberCard("RA", "10.0"), NumberCard("RA", "20.0"), NumberCard("DEC", "1.5"),
        NumberCard("CRPIX1", "5")},
       10.0,
       1.5},
      {"sexagesimal text",
       "a.fit",
       {TextCard("RA", "10:00:00"), TextCard("DEC", "-20:30:00")},
       150.0,
       -20.5},
      {"quoted degrees with padding",
       "a.fit",
       {TextCard("RA", "187.5"), TextCard("DEC", "2")},
       187.5,
       2.0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> cards = QuietCards();
    cards.insert(cards.end(), c.cards.begin(), c.cards.end());
    ASSERT_TRUE(Load(ImageFile(8, 2, 1, cards, "ab"), c.file).ok) << c.name;
    EXPECT_NEAR(image_.raDeg, c.raDeg, 1e-4) << c.name;
    EXPECT_NEAR(image_.decDeg, c.decDeg, 1e-4) << c.name;
  }
  EXPECT_EQ(image_.crpix1, 0);  // stack files ignore CRPIX

  // With useWcsForRaDec on, CRVAL1 sets the centre over the RA card, and RA_DEG is kept apart in
  // raDegCard instead.
  settings_.useWcsForRaDec = 1;
  std::vector<std::string> cards = QuietCards();
  cards.push_back(NumberCard("CRVAL1", "45.0"));
  cards.push_back(NumberCard("CRVAL2", "30.0"));
  cards.push_back(NumberCard("RA", "10.0"));
  cards.push_back(NumberCard("RA_DEG", "99.0"));
  ASSERT_TRUE(Load(ImageFile(8, 2, 1, cards, "ab")).ok);
  EXPECT_NEAR(image_.raDeg, 45.0, 1e-4);
  EXPECT_EQ(image_.raDegCard, 99.0);
}

TEST_F(FitsReaderTest, ScaleObjectAndDateCards) {
  // The CD matrix sets the scale whatever SECPIX1 says: 2.8E-4 degrees is 2.8E-4 * 3600 = 1.008
  // arcseconds per pixel, and the -,+ diagonal gives angle 0.
  std::vector<std::string> cards = {
      NumberCard("CD1_1", "-2.8E-4"), NumberCard("CD2_2", "2.8E-4"),
      NumberCard("SECPIX1", "9"),     TextCard("OBJECT", "(433) Eros"),
      TextCard("DATE", "2021/03/15"), TextCard("TIME-OBS", "04:05:06.7")};
  ASSERT_TRUE(Load(ImageFile(8, 2, 1, cards, "ab")).ok);
  EXPECT_NEAR(image_.scaleX, 1.008, 1e-9);
  EXPECT_NEAR(image_.scaleY, 1.008, 1e-9);
  EXPECT_NEAR(image_.positionAngle, 0, 1e-5);
  // The opening parenthesis of the OBJECT value is dropped.
  EXPECT_EQ(image_.objectName, "433) Eros");
  // The date is normalised to dashes and the time to two decimals (06.7 becomes 06.70).
  EXPECT_EQ(image_.dateObs, "2021-03-15");
  EXPECT_EQ(image_.timeObs, "04:05:06.70");

  cards = {NumberCard("SCALE", "-1.5"), TextCard("TIME-OBS", "01:00:00"),
           TextCard("DATE-OBS", "2021-03-15T04:05:06.7")};
  ASSERT_TRUE(Load(ImageFile(8, 2, 1, cards, "ab")).ok);
  // A negative SCALE is taken by its size.
  EXPECT_EQ(image_.scaleX, 1.5);
  EXPECT_EQ(image_.scaleY, 1.5);
  EXPECT_EQ(image_.timeObs, "04:05:06.70");  // the DATE-OBS time replaces TIME-OBS
}

TEST_F(FitsReaderTest, TimeWarnings) {
  // UT before DATE: the DATE card's time is not taken; its date is, and
  // the load says so.
  Loaded r = Load(ImageFile(8, 2, 1,
                            {NumberCard("SECPIX1", "1"), TextCard("UT", "01:02:03"),
                             TextCard("DATE", "2021-03-15T04:05:06")},
                            "ab"));
  ASSERT_TRUE(r.ok);
  // Both warnings come, in this order, and the time stays the UT card's.
  EXPECT_EQ(r.messages, (std::vector<std::string>{
                            " Warning !!  possible conflict to time keyword  ",
                            " Warning !!  the date of the exposure is taken from DATE, when the "
                            "file was written: the header has no DATE-OBS or DATE-BEG  "}));
  EXPECT_EQ(image_.timeObs, "01:02:03.00");

  // A date without any time.
  r = Load(
      ImageFile(8, 2, 1, {NumberCard("SECPIX1", "1"), TextCard("DATE-OBS", "2021-03-15")}, "ab"));
  EXPECT_EQ(r.messages, std::vector<std::string>{" Warning !!  TIME error  "});
  EXPECT_EQ(image_.timeObs, "00:00:00.00");

  // Nothing at all: both warnings and the pixel-size fallback.
  r = Load(ImageFile(8, 2, 1, {}, "ab"));
  // With no cards at all, the pixel-size message names the file, and the fallbacks give date
  // 2000-01-01, focal length 2000 and scale 1. The pixel size follows from scale = 206.265 * pixel
  // / focal: 2000 / 206.265 = 9.696.
  EXPECT_EQ(r.messages, (std::vector<std::string>{
                            "C:\\img.fit\n\n Pixel sixe not found will use the default value ",
                            " Warning !!  TIME error  ", " Warning !!  DATE error  "}));
  EXPECT_EQ(image_.dateObs, "2000-01-01");
  EXPECT_EQ(image_.focalLength, 2000);
  EXPECT_EQ(image_.scaleX, 1);
  EXPECT_NEAR(image_.pixelSizeX, 9.696, 1e-3);

  // A UT card holding decimal hours.
  Load(ImageFile(
      8, 2, 1,
      {NumberCard("SECPIX1", "1"), TextCard("DATE-OBS", "2021-03-15"), NumberCard("UT", "4.5")},
      "ab"));
  // UT 4.5 is read as decimal hours: 04:30:00.00.
  EXPECT_EQ(image_.timeObs, "04:30:00.00");
}

TEST_F(FitsReaderTest, MidExposureTimesMoveToTheStart) {
  struct Case {
    const char* date;
    const char* dateAfter;
    const char* timeAfter;
  };
  // DATE-OBS 00:00:10 marked as mid-exposure, with 60 s of exposure, moves 30 s back over midnight
  // into the day before: across a month's end, a leap day and a year's end.
  for (const Case& c : {Case{"2021-03-15", "2021-03-14", "23:59:40.00"},
                        Case{"2021-03-01", "2021-02-28", "23:59:40.00"},
                        Case{"2024-03-01", "2024-02-29", "23:59:40.00"},
                        Case{"2021-01-01", "2020-12-31", "23:59:40.00"}}) {
    // Programs write the word in any case.
    for (const char* comment :
         {"Mid exposure", "UTC date/time at mid-exposure", "MID-EXPOSURE UT"}) {
      std::vector<std::string> cards = {
          NumberCard("SECPIX1", "1"),
          TextCard("DATE-OBS", std::string(c.date) + "T00:00:10", comment),
          NumberCard("EXPOSURE", "60")};
      ASSERT_TRUE(Load(ImageFile(8, 2, 1, cards, "ab")).ok);
      EXPECT_EQ(image_.dateObs, c.dateAfter) << c.date << " " << comment;
      EXPECT_EQ(image_.timeObs, c.timeAfter) << c.date << " " << comment;
    }
  }
}

// Exposure cards that state different exposures (beyond a requested and a
// measured shutter time) leave the frame without an exposure of its own,
// and the load names them: taking either would date the middle wrong as
// often as right.
TEST_F(FitsReaderTest, ExposureCardsThatDisagreeAreNotTaken) {
  struct Case {
    const char* name;
    std::vector<std::string> cards;
    std::vector<std::string> messages;
    bool knowsExposure;
  };
  const auto exposures = [](std::vector<std::pair<const char*, const char*>> cards) {
    std::vector<std::string> out = {NumberCard("SECPIX1", "1"),
                                    TextCard("DATE-OBS", "2021-03-15T04:05:06.789")};
    for (const auto& [keyword, value] : cards) out.push_back(NumberCard(keyword, value));
    return out;
  };
  // 60 and 60.004 pass as a requested and a measured time of one exposure, while 30 against 60
  // does not; a third card that disagrees is named beside EXPTIME.
  const std::vector<Case> cases = {
      {"EXPTIME and EXPOSURE alike",
       exposures({{"EXPTIME", "60"}, {"EXPOSURE", "60.000"}}),
       {},
       true},
      {"requested and measured exposures",
       exposures({{"EXPTIME", "60"}, {"EXPOSURE", "60.004"}}),
       {},
       true},
      {"EXPOSURE half the EXPTIME",
       exposures({{"EXPTIME", "60"}, {"EXPOSURE", "30"}}),
       {" Warning !!  the exposure cards disagree (EXPTIME = 60, EXPOSURE = 30): the exposure "
        "is not known  "},
       false},
      {"a third card that disagrees",
       exposures({{"EXPTIME", "60"}, {"EXPOSURE", "60"}, {"TEXPTIME", "600"}}),
       {" Warning !!  the exposure cards disagree (EXPTIME = 60, TEXPTIME = 600): the exposure "
        "is not known  "},
       false},
  };
  for (const Case& c : cases) {
    const Loaded r = Load(ImageFile(8, 2, 1, c.cards, "ab"));
    ASSERT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.messages, c.messages) << c.name;
    EXPECT_EQ(image_.KnowsExposure(), c.knowsExposure) << c.name;
    // Refusing the exposure leaves the start time known, since this DATE-OBS carries no
    // mid-exposure marker.
    EXPECT_TRUE(image_.KnowsStartTime()) << c.name;
  }
}

// Header values a camera or a hand never meant: each loads with the right
// value or the reader's warning, never with a loop that does not end or a
// date thousands of years off.
TEST_F(FitsReaderTest, DateTimeAndExposureValuesAreRangeChecked) {
  const std::string kExposureError = " Warning !!  EXPOSURE error  ";
  const std::string kDateError = " Warning !!  DATE error  ";
  const std::string kTimeError = " Warning !!  TIME error  ";
  struct Case {
    const char* name;
    std::vector<std::string> cards;
    std::vector<std::string> messages;
    const char* date;
    const char* time;
    double exposure;
  };
  // DATE-OBS marked as the middle of the exposure, so any exposure accepted moves the start back
  // by half of it.
  const auto mid = [](const char* exposure) {
    return std::vector<std::string>{TextCard("DATE-OBS", "2021-03-15T00:00:10", "Mid exposure"),
                                    NumberCard("EXPOSURE", exposure)};
  };
  // The DATE-OBS value under test, with a valid TIME-OBS beside it.
  const auto date = [](const char* value) {
    return std::vector<std::string>{TextCard("DATE-OBS", value), TextCard("TIME-OBS", "04:05:06")};
  };
  // Refused exposures leave the time unmoved and the exposure 0, while a full day is accepted and
  // moves 00:00:10 back 43200 s to 12:00:10 of the day before. A middle past 9999-12-31 gives the
  // DATE error and the fallback date, yet keeps the time; dd/mm/yy 96 reads as 1996.
  const std::vector<Case> cases = {
      {"mid, exposure 1E300", mid("1E300"), {kExposureError}, "2021-03-15", "00:00:10.00", 0},
      {"mid, exposure 1E12", mid("1E12"), {kExposureError}, "2021-03-15", "00:00:10.00", 0},
      {"mid, exposure -60", mid("-60"), {kExposureError}, "2021-03-15", "00:00:10.00", 0},
      {"mid, exposure of a day", mid("86400"), {}, "2021-03-14", "12:00:10.00", 86400},
      // No finite number: the card named, never a silent 0.
      {"mid, infinite exposure",
       mid("1E999"),
       {"C:\\img.fit\n\n header cards whose values are no numbers, not used:\n EXPOSURE = 1E999 "},
       "2021-03-15",
       "00:00:10.00",
       0},
      {"mid, exposure NAN",
       {TextCard("DATE-OBS", "2021-03-15T00:00:10", "Mid exposure"), TextCard("EXPTIME", "NAN")},
       {"C:\\img.fit\n\n header cards whose values are no numbers, not used:\n EXPTIME = 'NAN' "},
       "2021-03-15",
       "00:00:10.00",
       0},
      // A middle of the exposure in the year 10000 has no place in the report.
      {"past the year 9999",
       {TextCard("DATE-OBS", "9999-12-31T23:59:59.999"), NumberCard("EXPTIME", "60")},
       {kDateError},
       "2000-01-01",
       "23:59:59.99",
       60},
      {"last minute of 9999",
       {TextCard("DATE-OBS", "9999-12-31T23:58:00"), NumberCard("EXPTIME", "60")},
       {},
       "9999-12-31",
       "23:58:00.00",
       60},
      {"old form dd/mm/yy", date("15/03/96"), {}, "1996-03-15", "04:05:06.00", 0},
      {"yyyy/mm/dd", date("2021/03/15"), {}, "2021-03-15", "04:05:06.00", 0},
      {"month 13", date("2021-13-05"), {kDateError}, "2000-01-01", "04:05:06.00", 0},
      {"30 February", date("2021-02-30"), {kDateError}, "2000-01-01", "04:05:06.00", 0},
      {"date cut short", date("2021-03-1"), {kDateError}, "2000-01-01", "04:05:06.00", 0},
      {"hour 25",
       {TextCard("DATE-OBS", "2021-03-15"), TextCard("TIME-OBS", "25:61:00")},
       {kTimeError},
       "2021-03-15",
       "00:00:00.00",
       0},
      {"endless seconds",
       {TextCard("DATE-OBS", "2021-03-15"), RawCard("TIME-OBS= '04:05:" + std::string(60, '9'))},
       {kTimeError},
       "2021-03-15",
       "00:00:00.00",
       0},
      {"UT of 30 hours",
       {TextCard("DATE-OBS", "2021-03-15"), NumberCard("UT", "30.5")},
       {kTimeError},
       "2021-03-15",
       "00:00:00.00",
       0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> cards = {NumberCard("SECPIX1", "1")};
    cards.insert(cards.end(), c.cards.begin(), c.cards.end());
    Loaded r = Load(ImageFile(8, 2, 1, cards, "ab"));
    ASSERT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.messages, c.messages) << c.name;
    EXPECT_EQ(image_.dateObs, c.date) << c.name;
    EXPECT_EQ(image_.timeObs, c.time) << c.name;
    EXPECT_EQ(image_.exposure, c.exposure) << c.name;
    // The MPC date's year follows the date the load settled on, the fallback included.
    EXPECT_EQ(image_.mpcDate.substr(0, 4), std::string(c.date).substr(0, 4)) << c.name;
  }
}

// Structural values out of every range: a clear refusal, never a wrapped
// size.
TEST_F(FitsReaderTest, StructuralValuesOutOfRangeAreRefused) {
  const std::string p = "C:\\img.fit";
  const std::string noImage =
      Header({NumberCard("SIMPLE", "T"), NumberCard("BITPIX", "8"), NumberCard("NAXIS", "1"),
              NumberCard("NAXIS1", "10"), NumberCard("PCOUNT", "9223372036854775807"),
              NumberCard("GCOUNT", "9223372036854775807")});
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
    std::string file = "img.fit";
  };
  // INT_MIN is written as -2147483647 - 1 because the literal 2147483648 does not fit an int. The
  // largest int64 PCOUNT and GCOUNT must not wrap a size, and a second 14-digit NAXIS1, after the
  // 4 from ImageCards, is refused as too large.
  const std::vector<Case> cases = {
      {"BITPIX of the smallest int", ImageFile(-2147483647 - 1, 4, 3, {}, std::string(48, '\0')),
       p + "\n\n BITPIX not supported "},
      {"PCOUNT and GCOUNT at the top of their range", noImage,
       p + "not found image x,y dimension !! "},
      {"NAXIS1 beyond an int", ImageFile(8, 4, 3, {NumberCard("NAXIS1", "99999999999999")}, ""),
       p + "\n\n image size too large "},
  };
  for (const Case& c : cases) {
    Loaded r = Load(c.bytes, c.file);
    EXPECT_FALSE(r.ok) << c.name;
    ASSERT_FALSE(r.messages.empty()) << c.name;
    EXPECT_EQ(r.messages.back(), c.message) << c.name;
  }
  // A plate scale beyond a float is no plate scale.
  ASSERT_TRUE(Load(ImageFile(8, 2, 1,
                             {NumberCard("PLTSCALE", "1E300"), NumberCard("XPIXSZ", "9"),
                              NumberCard("YPIXSZ", "9"), NumberCard("FOCALLEN", "1000"),
                              TextCard("DATE-OBS", "2021-03-15T04:05:06")},
                             "ab"))
                  .ok);
  // The PLTSCALE of 1E300 is not used; the scale comes from pixel size and focal length: 206.265 *
  // 9 / 1000 = 1.856385.
  EXPECT_NEAR(image_.scaleX, 1.856385, 1e-6);
}

TEST_F(FitsReaderTest, PlateScalePixelSizeAndFocalLength) {
  struct Case {
    const char* name;
    std::vector<std::string> cards;
    double scaleX, pixelSizeX, focalLength;
  };
  // Two known values give the third: scale 2 with a 9-micrometre pixel gives focal length 206.265
  // * 9 / 2 = 928.1925, and a pixel size alone takes focal length 2153. CCDXPIXE in metres reads
  // as 9.
  const std::vector<Case> cases = {
      {"pixel size and focal length",
       {NumberCard("XPIXSZ", "9"), NumberCard("FOCALLEN", "1000")},
       1.856385,
       9,
       1000},
      {"scale and pixel size",
       {NumberCard("SECPIX1", "2"), NumberCard("XPIXSZ", "9")},
       2,
       9,
       928.1925},
      {"scale only", {NumberCard("SECPIX1", "2")}, 2, 9, 928.1925},
      {"pixel size only",
       {NumberCard("XPIXSZ", "9"), NumberCard("YPIXSZ", "9")},
       206.265 / 2153 * 9,
       9,
       2153},
      {"metres",
       {NumberCard("CCDXPIXE", "9E-6"), NumberCard("FOCALLEN", "1000")},
       1.856385,
       9,
       1000},
  };
  for (const Case& c : cases) {
    std::vector<std::string> cards = c.cards;
    cards.push_back(TextCard("DATE-OBS", "2021-03-15T01:00:00"));
    ASSERT_TRUE(Load(ImageFile(8, 2, 1, cards, "ab")).ok) << c.name;
    EXPECT_NEAR(image_.scaleX, c.scaleX, 1e-6) << c.name;
    EXPECT_NEAR(image_.pixelSizeX, c.pixelSizeX, 1e-6) << c.name;
    EXPECT_NEAR(image_.focalLength, c.focalLength, 1e-6) << c.name;
  }
  // A zero fallback focal length gives no infinite scale.
  settings_.focalLengthMm = 0;
  ASSERT_TRUE(
      Load(ImageFile(8, 2, 1,
                     {NumberCard("XPIXSZ", "9"), TextCard("DATE-OBS", "2021-03-15T01:00:00")},
                     "ab"))
          .ok);
  EXPECT_TRUE(std::isfinite(image_.scaleX));
  // The scale stays at 2 rather than turning infinite.
  EXPECT_EQ(image_.scaleX, 2);
}

TEST_F(FitsReaderTest, OrientationFromTheSigns) {
  struct Case {
    const char* name;
    std::vector<std::string> cards;
    int flip, mirror;
  };
  // For CD and CDELT alike, a positive first value sets the mirror and a negative second value
  // sets the flip.
  const std::vector<Case> cases = {
      {"CD -,+", {NumberCard("CD1_1", "-2.8E-4"), NumberCard("CD2_2", "2.8E-4")}, 0, 0},
      // East left, north down: the rows reversed, not a mirror.
      {"CD -,-", {NumberCard("CD1_1", "-2.8E-4"), NumberCard("CD2_2", "-2.8E-4")}, 1, 0},
      {"CD +,+", {NumberCard("CD1_1", "2.8E-4"), NumberCard("CD2_2", "2.8E-4")}, 0, 1},
      {"CD +,-", {NumberCard("CD1_1", "2.8E-4"), NumberCard("CD2_2", "-2.8E-4")}, 1, 1},
      // A negative CDELT is the usual east-left sky: its sign is +1.
      {"CDELT -,+", {NumberCard("CDELT1", "-2.8E-4"), NumberCard("CDELT2", "2.8E-4")}, 0, 0},
      {"CDELT +,-", {NumberCard("CDELT1", "2.8E-4"), NumberCard("CDELT2", "-2.8E-4")}, 1, 1},
      {"CDELT +,+", {NumberCard("CDELT1", "2.8E-4"), NumberCard("CDELT2", "2.8E-4")}, 0, 1},
      {"CDELT -,-", {NumberCard("CDELT1", "-2.8E-4"), NumberCard("CDELT2", "-2.8E-4")}, 1, 0},
  };
  for (const Case& c : cases) {
    settings_.flipNorthDown = settings_.mirrorEastRight = 7;  // must be overwritten
    std::vector<std::string> cards = c.cards;
    cards.push_back(TextCard("DATE-OBS", "2021-03-15T01:00:00"));
    ASSERT_TRUE(Load(ImageFile(8, 2, 1, cards, "ab")).ok) << c.name;
    EXPECT_EQ(settings_.flipNorthDown, c.flip) << c.name;
    EXPECT_EQ(settings_.mirrorEastRight, c.mirror) << c.name;
    // The image's flipX and drawFlipY carry the flip and mirror flags.
    EXPECT_EQ(image_.flipX, c.flip) << c.name;
    EXPECT_EQ(image_.drawFlipY, c.mirror) << c.name;
  }
  // Fixed orientation with a forced rotation and pixel size.
  settings_ = FitsLoadSettings{};
  // With defaultOrientation 0 the CD signs no longer decide: the flip of 1 set here stays, and the
  // forced rotation and pixel size are taken as given.
  settings_.defaultOrientation = 0;
  settings_.flipNorthDown = 1;
  settings_.forceRotation = true;
  settings_.forcedRotation = 12.5;
  settings_.forcePixelSize = true;
  settings_.forcedPixelSize = 0.75;
  ASSERT_TRUE(Load(ImageFile(8, 2, 1,
                             {NumberCard("CD1_1", "-2.8E-4"), NumberCard("CD2_2", "2.8E-4"),
                              TextCard("DATE-OBS", "2021-03-15T01:00:00")},
                             "ab"))
                  .ok);
  EXPECT_EQ(settings_.flipNorthDown, 1);
  EXPECT_EQ(image_.flipX, 1);
  EXPECT_EQ(image_.rotation, 12.5);
  EXPECT_EQ(image_.scaleX, 0.75);
}

// Every sign case of the CD matrix and of CDELT with CROTA2, exact zeros
// included: the scale is the matrix's, and the flags and angle the reader
// gives predict the frame. The catalogue list places a sky offset (xi, eta)
// at (-xi, eta) / scale, the mirror flag turning the column and the flip
// flag the row, and the matcher turns that by minus the angle; the result
// must be where the matrix puts the same sky offset.
TEST_F(FitsReaderTest, ScaleAndAngleForEveryCdAndCdeltSignCase) {
  struct Case {
    std::string name;
    std::vector<std::string> cards;
    double cd[4];  // the frame as a CD matrix, degrees per pixel
  };
  const double k = 2.8e-4;
  // Four sign pairs, each with a diagonal CD, a quarter-turned CD and CDELT at five CROTA2 angles:
  // 28 cases, all of scale 2.8E-4 * 3600 = 1.008.
  std::vector<Case> cases;
  for (int s1 : {-1, 1}) {
    for (int s2 : {-1, 1}) {
      char v1[32], v2[32];
      std::snprintf(v1, sizeof v1, "%.4E", s1 * k);
      std::snprintf(v2, sizeof v2, "%.4E", s2 * k);
      cases.push_back({std::string("CD ") + v1 + " " + v2,
                       {NumberCard("CD1_1", v1), NumberCard("CD2_2", v2), NumberCard("CD1_2", "0"),
                        NumberCard("CD2_1", "0")},
                       {s1 * k, 0, 0, s2 * k}});
      // A frame turned a quarter: the diagonal is exactly 0.
      cases.push_back({std::string("CD quarter ") + v1 + " " + v2,
                       {NumberCard("CD1_2", v1), NumberCard("CD2_1", v2), NumberCard("CD1_1", "0"),
                        NumberCard("CD2_2", "0")},
                       {0, s1 * k, s2 * k, 0}});
      for (double crota : {0.0, 30.0, 90.0, 180.0, -135.0}) {
        const double r = crota * M_PI / 180;
        char angle[32];
        std::snprintf(angle, sizeof angle, "%.1f", crota);
        // CDELT with CROTA2 as the equivalent CD matrix: the diagonal of CDELT1 and CDELT2 turned
        // by the angle.
        cases.push_back(
            {std::string("CDELT ") + v1 + " " + v2 + " CROTA2 " + angle,
             {NumberCard("CDELT1", v1), NumberCard("CDELT2", v2), NumberCard("CROTA2", angle)},
             {s1 * k * std::cos(r), -s2 * k * std::sin(r), s1 * k * std::sin(r),
              s2 * k * std::cos(r)}});
      }
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Settings are reset for each case, so flags left by the case before cannot decide this one.
    settings_ = FitsLoadSettings{};
    std::vector<std::string> cards = c.cards;
    cards.push_back(TextCard("DATE-OBS", "2021-03-15T01:00:00"));
    ASSERT_TRUE(Load(ImageFile(8, 2, 1, cards, "ab")).ok);
    EXPECT_NEAR(image_.scaleX, 1.008, 1e-9);
    EXPECT_NEAR(image_.scaleY, 1.008, 1e-9);
    EXPECT_GT(image_.positionAngle, -180.0);
    EXPECT_LE(image_.positionAngle, 180.0);
    const double a = image_.positionAngle * M_PI / 180;
    const double mx = settings_.mirrorEastRight == 1 ? -1 : 1;
    const double fy = settings_.flipNorthDown == 1 ? -1 : 1;
    const double* m = c.cd;
    const double det = m[0] * m[3] - m[1] * m[2];
    for (const auto& [xi, eta] :
         {std::pair{1e-3, 0.0}, std::pair{0.0, 1e-3}, std::pair{-7e-4, 4e-4}}) {
      // The sky offset placed as the reader's flags say: xi reversed and in pixels of the scale,
      // the mirror turning the column and the flip the row.
      const double u = mx * -xi * 3600 / image_.scaleX, v = fy * eta * 3600 / image_.scaleX;
      // Then turned by minus the position angle.
      const double px = std::cos(-a) * u - std::sin(-a) * v;
      const double py = std::sin(-a) * u + std::cos(-a) * v;
      // The same offset in pixels by the inverse of the CD matrix, its cofactors divided by the
      // determinant; both results must agree to 1e-6 pixel.
      const double tx = (m[3] * xi - m[1] * eta) / det, ty = (-m[2] * xi + m[0] * eta) / det;
      EXPECT_NEAR(px, tx, 1e-6) << xi << " " << eta;
      EXPECT_NEAR(py, ty, 1e-6) << xi << " " << eta;
    }
  }
}

TEST_F(FitsReaderTest, EquinoxQuestion) {
  std::vector<std::string> cards = QuietCards();
  cards.push_back(NumberCard("RA", "150.0"));
  cards.push_back(NumberCard("DEC", "20.0"));
  ASSERT_TRUE(Load(ImageFile(8, 2, 1, cards, "ab")).ok);
  EXPECT_NEAR(image_.raDeg, 150.0, 1e-6);

  cards.push_back(NumberCard("EQUINOX", "1950"));
  // Answered Yes in advance, the load corrects the centre over 1950 - 2000 = -50 years: the
  // declination becomes 20 - cos(150 degrees) * 20.04 * -50 / 3600, about 19.759, and the RA
  // grows.
  messages_->QueueAnswer(Answer::Yes);
  Loaded r = Load(ImageFile(8, 2, 1, cards, "ab"));
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0], "The coordinate Epoch is J1950.000 you want to correct it to J2000 ?");
  EXPECT_NEAR(image_.decDeg, 20.0 - std::cos(150 / 57.2957795130823) * 20.04 * -50 / 3600, 1e-4);
  EXPECT_GT(image_.raDeg, 150.0);

  // Answered No, the same file keeps its RA of 150.
  messages_->QueueAnswer(Answer::No);
  Load(ImageFile(8, 2, 1, cards, "ab"));
  EXPECT_NEAR(image_.raDeg, 150.0, 1e-6);
}

TEST_F(FitsReaderTest, LoadStatisticsAndDisplayBuffer) {
  // 45 x 45: the 11-pixel border is left out of the statistics.
  std::vector<int> values(45 * 45, 100);
  // The 23 x 23 centre (rows and columns 11 to 33) repeats 211..218 across its columns; the rest
  // is 100 and lies in the border.
  for (int row = 11; row <= 33; ++row) {
    for (int col = 11; col <= 33; ++col) values[row * 45 + col] = 211 + (col - 11) % 8;
  }
  values[0] = 30000;  // in the border: not counted
  ASSERT_TRUE(Load(ImageFile(16, 45, 45, QuietCards(), Int16Data(values))).ok);
  // The offset is the smallest counted value, 211, and the scale stretches the span of 7 over
  // 65535, so 218 maps to 65535.
  EXPECT_EQ(image_.displayOffset, 211);
  EXPECT_EQ(image_.maxClip, 218);
  EXPECT_EQ(image_.maxLevel, 65535);
  EXPECT_EQ(image_.minLevel, 0);
  EXPECT_FLOAT_EQ(image_.displayScale, 65535.0f / 7);
  // The reader makes no 16-bit copy: the display values are the scaled
  // pixels, and the buffers made later hold the same.
  EXPECT_FALSE(image_.DisplayBuffersMade());
  EXPECT_EQ(image_.DisplayValueAt(11, 11), 0);
  EXPECT_EQ(image_.DisplayValueAt(18, 11), 65535);
  image_.MakeDisplayBuffers();
  EXPECT_EQ(image_.displayBuffer[11 * 45 + 11], 0);
  EXPECT_EQ(image_.displayBuffer[11 * 45 + 18], 65535);
  // The border pixel of 30000 is left out of the statistics but still shown, clipped to 65535.
  EXPECT_EQ(image_.displayBuffer[0], 65535);
  EXPECT_EQ(image_.displayBuffer, image_.backupBuffer);
  EXPECT_EQ(image_.observatoryCode, "130");

  // A smaller frame leaves a narrower border out: a quarter of each side
  // at most, so its levels come from most of its pixels.
  const struct {
    int width, height;
    float offset;  // the smallest pixel counted
  } small[] = {{30, 30, 207}, {12, 9, 202}, {1, 1, 200}, {44, 5, 210}};
  for (const auto& c : small) {
    std::vector<int> ramp(c.width * c.height);
    for (int i = 0; i < c.width * c.height; ++i) ramp[i] = 200 + i % c.width;
    ASSERT_TRUE(Load(ImageFile(16, c.width, c.height, QuietCards(), Int16Data(ramp))).ok);
    EXPECT_EQ(image_.displayOffset, c.offset) << c.width << " x " << c.height;
    EXPECT_TRUE(std::isfinite(image_.displayScale)) << c.width << " x " << c.height;
  }

  // A flat image divides by nothing.
  ASSERT_TRUE(Load(ImageFile(16, 30, 30, QuietCards(), Int16Data(std::vector<int>(900, 50)))).ok);
  EXPECT_TRUE(std::isfinite(image_.displayScale));
  EXPECT_TRUE(std::isfinite(image_.meanLevel));
  // All zero: no pixel counted.
  ASSERT_TRUE(Load(ImageFile(16, 30, 30, QuietCards(), Int16Data(std::vector<int>(900, 0)))).ok);
  EXPECT_TRUE(std::isfinite(image_.displayScale));
  EXPECT_EQ(image_.rawMean, 0);
}

TEST_F(FitsReaderTest, DefaultGaiaCentre) {
  // With no RA or DEC cards, the Center line of default.gaia supplies the centre: 12:30:00.000 is
  // 187.5 degrees and +12:30:00.00 is 12.5.
  drive_.Write("default.gaia",
               "GAIA list\r\nCenter      12:30:00.000    +12:30:00.00  rest of line\r\n");
  ASSERT_TRUE(Load(ImageFile(8, 2, 1, QuietCards(), "ab")).ok);
  EXPECT_NEAR(image_.raDeg, 187.5, 1e-4);
  EXPECT_NEAR(image_.decDeg, 12.5, 1e-4);
  EXPECT_EQ(image_.raTextAtLoad, "12:30:00.000");
}

TEST_F(FitsReaderTest, MpcDatesOfTheMidExposure) {
  ASSERT_TRUE(
      Load(ImageFile(8, 2, 1,
                     {NumberCard("SECPIX1", "1"), TextCard("DATE-OBS", "2023-05-12T21:07:33.50"),
                      NumberCard("EXPTIME", "120")},
                     "ab"))
          .ok);
  // The middle is 21:07:33.5 + 60 s = 21:08:33.5, 76113.5 s into the day, and 76113.5 / 86400 =
  // 0.88094329 of a day.
  EXPECT_EQ(image_.mpcDate, "2023 05 12.88094329");
  EXPECT_FALSE(image_.mpcDateLater.empty());
  EXPECT_NE(image_.mpcDateLater, image_.mpcDate);
}

TEST(FitsHeaderValues, ParsersOfDatesTimesAndValues) {
  FitsImage image;
  // Blanks around the value are trimmed and slashes become dashes; a bare year is refused.
  EXPECT_TRUE(image.ParseFitsDateValue("  2021/03/15  "));
  EXPECT_EQ(image.lastParsedDate, "2021-03-15");
  EXPECT_FALSE(image.ParseFitsDateValue("             2021"));
  image.ParseFitsTimeValue("04:05:06.7");
  // Times are widened to three decimals.
  EXPECT_EQ(image.lastParsedTime, "04:05:06.700");
  std::string out;
  // Takes a whole card and writes its quoted time, widened the same way.
  velmora::image::NormalizeTimeKeyword("TIME-OBS= '23:59:59.5' / start", out);
  EXPECT_EQ(out, "23:59:59.500");
  // Blanks inside a quoted value become colons, an unquoted number is kept as written, and a quote
  // that never closes gives an empty string.
  EXPECT_EQ(FitsImage::CleanHeaderValue("OBJCTRA = '12 30 00.5'  / x"), "12:30:00.5");
  EXPECT_EQ(FitsImage::CleanHeaderValue("RA      =             187.5000 / deg"), "187.5000");
  EXPECT_EQ(FitsImage::CleanHeaderValue("RA      = 'no close"), "");
}

}  // namespace

namespace {

// Every number is read as FITS writes it: a D exponent is an exponent
// (6.0D+01 is 60 seconds, not 6), a number in quotes is the number; a
// value that is no number is named, and the card is not used.
TEST_F(FitsReaderTest, NumbersAsFitsWritesThem) {
  struct Case {
    const char* name;
    std::string card;
    double exposure;
    std::vector<std::string> messages;
  };
  // Head of the message naming unreadable cards; each bad card follows on its own line.
  const std::string unread = "C:\\img.fit\n\n header cards whose values are no numbers, not used:";
  // A card with no value is skipped quietly. Trailing letters, two numbers or a word are named,
  // but the load still succeeds and the exposure stays 0.
  const Case cases[] = {
      {"D exponent", NumberCard("EXPTIME", "6.0D+01"), 60, {}},
      {"lower-case d exponent", NumberCard("EXPTIME", "6.0d+01"), 60, {}},
      {"E exponent", NumberCard("EXPTIME", "6.0E+01"), 60, {}},
      {"quoted number", TextCard("EXPTIME", "60.5"), 60.5, {}},
      {"no value", RawCard("EXPTIME ="), 0, {}},
      {"letters after the number",
       NumberCard("EXPTIME", "6.0X"),
       0,
       {unread + "\n EXPTIME = 6.0X "}},
      {"two numbers", NumberCard("EXPTIME", "60 30"), 0, {unread + "\n EXPTIME = 60 30 "}},
      {"a word", TextCard("EXPTIME", "unknown"), 0, {unread + "\n EXPTIME = 'unknown' "}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> cards = QuietCards();
    cards.push_back(c.card);
    Loaded r = Load(ImageFile(16, 4, 3, cards, Int16Data(std::vector<int>(12, 5))));
    ASSERT_TRUE(r.ok) << c.name;
    EXPECT_EQ(image_.exposure, c.exposure) << c.name;
    EXPECT_EQ(r.messages, c.messages) << c.name;
  }
  // The matrix written with D exponents gives its scale.
  std::vector<std::string> cards = {TextCard("DATE-OBS", "2021-03-15T04:05:06.7"),
                                    NumberCard("CD1_1", "-4.0D-04"), NumberCard("CD2_2", "4.0D-04"),
                                    NumberCard("CD1_2", "0.0D+00"), NumberCard("CD2_1", "0.0D0")};
  ASSERT_TRUE(Load(ImageFile(16, 4, 3, cards, Int16Data(std::vector<int>(12, 5)))).ok);
  // 4.0D-04 degrees is 4e-4 * 3600 = 1.44 arcseconds per pixel on both axes.
  EXPECT_NEAR(image_.scaleX, 1.44, 1e-9);
  EXPECT_NEAR(image_.scaleY, 1.44, 1e-9);
}

// A header that cannot be read is refused for the fault it has, named with
// its card: a size or a pixel type that is no integer, a NUL byte, a
// scaling of the pixels that is no finite number.
TEST_F(FitsReaderTest, HeaderRefusalsNameTheFault) {
  struct Case {
    const char* name;
    std::vector<std::string> cards;  // replacing or added to the image cards
    std::string message;
  };
  const std::string path = "C:\\img.fit\n\n header card ";
  std::string nulObject = TextCard("OBJECT", "C2021 A1");
  // Index 13 is the third character after "OBJECT  = '", column 14 counted from 1, as the message
  // says.
  nulObject[13] = '\0';
  const Case cases[] = {
      {"NAXIS1 a quoted fraction",
       {TextCard("NAXIS1", "64.5")},
       path + "NAXIS1 = '64.5': not an integer "},
      {"NAXIS1 a fraction",
       {NumberCard("NAXIS1", "64.5")},
       path + "NAXIS1 = 64.5: not an integer "},
      {"NAXIS2 in quotes", {TextCard("NAXIS2", "3")}, path + "NAXIS2 = '3': not an integer "},
      {"BITPIX a word", {TextCard("BITPIX", "short")}, path + "BITPIX = 'short': not an integer "},
      {"NUL in OBJECT",
       {nulObject},
       path + "OBJECT holds a NUL byte (column 14): not a FITS header "},
      {"BZERO NaN", {NumberCard("BZERO", "NAN")}, path + "BZERO = NAN: not a finite number "},
      {"BSCALE beyond a double",
       {NumberCard("BSCALE", "1E999")},
       path + "BSCALE = 1E999: not a finite number "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> cards = ImageCards(16, 4, 3);
    for (const std::string& card : c.cards) {
      bool replaced = false;
      for (std::string& own : cards) {
        // Cards are matched on their 8-character key: one with a mandatory card's key replaces it,
        // any other is added.
        if (own.compare(0, 8, card, 0, 8) == 0) own = card, replaced = true;
      }
      if (!replaced) cards.push_back(card);
    }
    for (const std::string& card : QuietCards()) cards.push_back(card);
    Loaded r = Load(Header(cards) + PadBlock(Int16Data(std::vector<int>(64 * 3, 5)), '\0'));
    EXPECT_FALSE(r.ok) << c.name;
    // Each refusal shows exactly one message, naming the card and its fault.
    EXPECT_EQ(r.messages, std::vector<std::string>{c.message}) << c.name;
    EXPECT_EQ(image_.allocated, 0) << c.name;
  }
}

// With "use WCS for RA/DEC" on, a frame with whole world coordinates is
// placed by them whatever the order of its cards: the telescope's pointing
// after them does not move it. A reference pixel of 0 is a reference pixel.
TEST_F(FitsReaderTest, WorldCoordinatesPlaceTheFrameInAnyCardOrder) {
  const std::vector<std::string> wcs = {TextCard("CTYPE1", "RA---TAN"),
                                        TextCard("CTYPE2", "DEC--TAN"),
                                        NumberCard("CRVAL1", "150.0"),
                                        NumberCard("CRVAL2", "20.0"),
                                        NumberCard("CRPIX1", "0.0"),
                                        NumberCard("CRPIX2", "0.0"),
                                        NumberCard("CD1_1", "-4.0E-04"),
                                        NumberCard("CD2_2", "4.0E-04"),
                                        TextCard("DATE-OBS", "2021-03-15T04:05:06.7")};
  const std::vector<std::string> pointing = {TextCard("OBJCTRA", "10 01 00.000"),
                                             TextCard("OBJCTDEC", "+20 30 10.00")};
  // useWcsForRaDec is on for both loads, so the world coordinates must decide the centre.
  settings_.useWcsForRaDec = 1;
  std::vector<std::string> before = pointing, after = wcs;
  before.insert(before.end(), wcs.begin(), wcs.end());
  after.insert(after.end(), pointing.begin(), pointing.end());
  std::string centre;
  // The pointing cards come first in one file and last in the other.
  for (const auto* cards : {&before, &after}) {
    ASSERT_TRUE(Load(ImageFile(16, 101, 81, *cards, Int16Data(std::vector<int>(101 * 81, 5)))).ok);
    ASSERT_TRUE(image_.worldCoordinates.has_value());
    // The centre pixel (50, 40) lies 51 and 41 pixels from the reference
    // pixel (FITS pixel 0 is zero-based -1).
    const SkyPosition sky = SkyOfPixel(image_, -1, -1);
    EXPECT_NEAR(sky.ra, 150.0, 1e-9);
    EXPECT_NEAR(sky.dec, 20.0, 1e-9);
    // The first load's RA text is the reference for the second.
    if (centre.empty()) centre = image_.raText;
    EXPECT_EQ(image_.raText, centre);
  }
  // The centre is not the pointing's OBJCTRA.
  EXPECT_NE(centre, "10:01:00.000");
}

}  // namespace
