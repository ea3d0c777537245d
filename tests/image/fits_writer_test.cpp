#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "image/fits_image.h"
#include "platform/scripted_message_service.h"
#include "tests/image/fits_fixture.h"
#include "tests/image/fits_units_fixture.h"
#include "tests/support/astropy_reading.h"
#include "tests/support/fitsverify.h"
#include "tests/support/temp_drive.h"
#include "tests/support/wcs_evaluator.h"

using velmora::image::FitsImage;
using velmora::image::FitsLoadSettings;
using velmora::platform::ScopedScriptedMessages;
using namespace velmora::testing;

namespace {

class FitsWriterTest : public ::testing::Test {
 protected:
  bool Load(const std::string& bytes, const std::string& name = "in.fit") {
    drive_.Write(name, bytes);
    return image_.LoadFits("C:\\" + name, settings_);
  }
  std::string Header() const {
    return std::string(image_.headerText.begin(), image_.headerText.end());
  }
  // The card of a header that begins with prefix; empty when none.
  static std::string CardOf(const std::string& header, const std::string& prefix) {
    for (std::size_t at = 0; at + 80 <= header.size(); at += 80) {
      if (header.compare(at, prefix.size(), prefix) == 0) return header.substr(at, 80);
    }
    return "";
  }

  TempDrive drive_;
  ScopedScriptedMessages messages_;
  FitsLoadSettings settings_;
  FitsImage image_;
};

TEST_F(FitsWriterTest, RoundTripOfEveryBitpix) {
  struct Case {
    const char* name;
    int bitpix;
    std::vector<std::string> cards;
    std::string data;
  };
  const std::vector<Case> cases = {
      {"8", 8, {}, std::string("\x00\x10\x80\xff\x01\x02", 6)},
      {"16 BZERO 32768",
       16,
       {NumberCard("BZERO", "32768"), NumberCard("BSCALE", "1")},
       Int16Data({-32768, 32767, 0, -1, 5, 6})},
      // A dark-subtracted frame: signed values without BZERO.
      {"16 signed", 16, {}, Int16Data({-500, 1200, -32768, 32767, -1, 0})},
      // Values a float pixel holds exactly (up to 2^24).
      {"32", 32, {}, Int32Data({0, 70000, 12345678, 5, 6, 7})},
      {"32 signed", 32, {}, Int32Data({-70000, -1, 2, -12345678, 6, 7})},
      {"-32", -32, {}, FloatData({0.5f, 1.25f, 65535.5f, 1e6f, -3, -4.75f})},
      {"64", 64, {}, Int64Data({0, 1, 5000000000LL, 7, -8, 9})},
  };
  for (const Case& c : cases) {
    std::vector<std::string> cards = QuietCards();
    cards.insert(cards.end(), c.cards.begin(), c.cards.end());
    ASSERT_TRUE(Load(ImageFile(c.bitpix, 3, 2, cards, c.data))) << c.name;
    const std::vector<float> before(image_.pixels.begin(), image_.pixels.end());
    ASSERT_TRUE(image_.SaveFits("C:\\out.fit")) << c.name;
    EXPECT_EQ(FitsverifyProblems(drive_.root() / "out.fit"), "") << c.name;
    FitsImage again;
    ASSERT_TRUE(again.LoadFits("C:\\out.fit", settings_)) << c.name;
    EXPECT_EQ(again.bitpix, c.bitpix) << c.name;
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(again.pixels[i], before[i]) << c.name << " " << i;
    // The data unit is written back byte for byte.
    const std::string saved = drive_.Read("out.fit");
    EXPECT_EQ(saved.substr(saved.size() - 2880, c.data.size()), c.data) << c.name;
  }
}

TEST_F(FitsWriterTest, DoublePrecisionIsSavedAsSingle) {
  std::vector<std::string> cards = QuietCards();
  cards.push_back(NumberCard("BSCALE", "2"));
  cards.push_back(NumberCard("BZERO", "10"));
  ASSERT_TRUE(Load(ImageFile(-64, 2, 1, cards, DoubleData({1.5, 4}))));
  ASSERT_TRUE(image_.SaveFits("C:\\out.fit"));
  EXPECT_EQ(FitsverifyProblems(drive_.root() / "out.fit"), "");
  EXPECT_EQ(CardOf(Header(), "BITPIX").substr(0, 64),
            "BITPIX  =                  -32 / Corvalence convertion to -64   ");
  EXPECT_EQ(CardOf(Header(), "BSCALE").substr(0, 32), "BSCALE  =                   1  /");
  EXPECT_EQ(CardOf(Header(), "BZERO").substr(0, 32), "BZERO   =                   0  /");
  FitsImage again;
  ASSERT_TRUE(again.LoadFits("C:\\out.fit", settings_));
  EXPECT_EQ(again.bitpix, -32);
  EXPECT_FLOAT_EQ(again.pixels[0], 13);
  EXPECT_FLOAT_EQ(again.pixels[1], 18);

  // BZERO without BSCALE: the zero point is still written as 0, so the
  // scaled values are not offset twice.
  ASSERT_TRUE(
      Load(ImageFile(-64, 2, 1, {QuietCards()[0], QuietCards()[1], NumberCard("BZERO", "10")},
                     DoubleData({1.5, 4}))));
  ASSERT_TRUE(image_.SaveFits("C:\\out.fit"));
  ASSERT_TRUE(again.LoadFits("C:\\out.fit", settings_));
  EXPECT_FLOAT_EQ(again.pixels[0], 11.5f);
}

// Archives and pipelines keep a source table, a mask or a weight map after
// the image, and some keep the image itself in the first extension behind a
// primary header without data, or with a short vector of its own (whose
// scaling cards, an unsigned vector's BZERO 32768, are its own, not the
// image's). The image is read as astropy reads it; a save writes the image
// and keeps every other unit byte for byte, also when it replaces the file
// it was read from (again and again): fitsverify finds nothing, and astropy
// reads every unit of the saved file as it read the original.
TEST_F(FitsWriterTest, EveryUnitBesideTheImageIsKeptByteForByte) {
  struct Case {
    const char* name;
    std::string file;
    std::size_t imageEnd;  // where the units after the image begin
    std::size_t before;    // bytes before the image's own header
  };
  std::vector<int> values(12 * 8);
  for (std::size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<int>(i * 311 % 9000) - 800;
  const std::string after = SourceTableUnit() + MaskUnit(12, 8);
  const std::string plain = ImageWithTableAndMask(16, 12, 8, QuietCards(), Int16Data(values));
  std::vector<float> floats(values.begin(), values.end());
  const std::string inExtension = ImageInFirstExtension(
      -32, 12, 8, {TextCard("DATE-OBS", "2022-01-02T03:04:05"), TextCard("OBSERVER", "E. Hubble")},
      {NumberCard("SECPIX1", "2"), NumberCard("SECPIX2", "2")}, FloatData(floats));
  const std::string behindData =
      ImageBehindPrimaryData(-32, 12, 8,
                             {TextCard("DATE-OBS", "2022-01-02T03:04:05"),
                              NumberCard("SECPIX1", "2"), NumberCard("SECPIX2", "2")},
                             FloatData(floats));
  const std::string scaledVector =
      ImageBehindPrimaryData(16, 12, 8,
                             {NumberCard("BSCALE", "1"), NumberCard("BZERO", "32768"),
                              TextCard("DATE-OBS", "2022-01-02T03:04:05"),
                              NumberCard("SECPIX1", "2"), NumberCard("SECPIX2", "2")},
                             Int16Data(values));
  const std::vector<Case> cases = {
      {"image, table, mask", plain, plain.size() - after.size(), 0},
      {"empty primary, image, table", inExtension, inExtension.size() - SourceTableUnit().size(),
       2880},
      {"primary with data, image, table", behindData, behindData.size() - SourceTableUnit().size(),
       2 * 2880},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Load(c.file));
    messages_->Clear();
    const std::vector<float> before(image_.pixels.begin(), image_.pixels.end());
    EXPECT_TRUE(std::equal(floats.begin(), floats.end(), before.begin()));
    ASSERT_TRUE(image_.SaveFits("C:\\out.fit"));
    const std::string saved = drive_.Read("out.fit");
    const std::string following = c.file.substr(c.imageEnd);
    ASSERT_GT(saved.size(), following.size());
    EXPECT_TRUE(saved.substr(saved.size() - following.size()) == following);
    EXPECT_TRUE(saved.substr(0, c.before) == c.file.substr(0, c.before));
    EXPECT_EQ(FitsverifyProblems(drive_.root() / "out.fit"), "");
    if (const auto original = AstropyUnits(drive_.root() / "in.fit")) {
      EXPECT_EQ(AstropyUnits(drive_.root() / "out.fit"), original);
    }
    FitsImage again;
    ASSERT_TRUE(again.LoadFits("C:\\out.fit", settings_));
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(again.pixels[i], before[i]) << i;

    // Saved over the file it was read from, and again over the file that
    // save wrote: each save copies the units from the file as it stands.
    ASSERT_TRUE(image_.SaveFits("C:\\in.fit"));
    ASSERT_TRUE(image_.SaveFits("C:\\in.fit"));
    EXPECT_TRUE(drive_.Read("in.fit") == saved);

    EXPECT_TRUE(messages_->texts().empty()) << messages_->texts().front();
  }
  // A save of other pixels made from the image (the stack, the flat) holds
  // the image alone.
  ASSERT_TRUE(Load(plain));
  ASSERT_TRUE(image_.SaveFits("C:\\stack.fit", FitsImage::OtherUnits::Left));
  EXPECT_EQ(drive_.Read("stack.fit").size(), plain.size() - after.size());
  EXPECT_EQ(FitsverifyProblems(drive_.root() / "stack.fit"), "");
}

// The cards of an image read from the first extension are written back
// where they came from: a changed observation date into the primary header
// that gave it, the calibration marks into its first card (where the
// reader finds them), a new card into the image's header.
TEST_F(FitsWriterTest, AnImageOfTheFirstExtensionKeepsItsCardsWhereTheyCameFrom) {
  ASSERT_TRUE(Load(ImageInFirstExtension(16, 4, 2, {TextCard("DATE-OBS", "2022-01-02T03:04:05")},
                                         {NumberCard("SECPIX1", "2")},
                                         Int16Data({1, 2, 3, 4, 5, 6, 7, 8}))));
  image_.dateObs = "2022-01-03";
  image_.WriteCalibrationMark(FitsImage::CalibrationMark::Dark);
  ASSERT_TRUE(image_.SaveFits("C:\\out.fit"));
  EXPECT_EQ(FitsverifyProblems(drive_.root() / "out.fit"), "");
  const std::string saved = drive_.Read("out.fit");
  const std::string primary = saved.substr(0, 2880), extension = saved.substr(2880, 2880);
  EXPECT_EQ(CardOf(primary, "DATE-OBS").substr(0, 32), "DATE-OBS= '2022-01-03T03:04:05.0");
  EXPECT_EQ(CardOf(extension, "DATE-OBS"), "");
  EXPECT_EQ(primary.substr(75, 2), "+D");
  EXPECT_EQ(CardOf(extension, "XTENSION").substr(0, 20), "XTENSION= 'IMAGE   '");
  EXPECT_NE(CardOf(extension, "RA      ="), "");
  EXPECT_EQ(CardOf(primary, "RA      ="), "");
  FitsImage again;
  ASSERT_TRUE(again.LoadFits("C:\\out.fit", settings_));
  EXPECT_EQ(again.dateObs, "2022-01-03");
  EXPECT_EQ(again.darkApplied, 1);
  EXPECT_EQ(again.pixels[7], 8);
}

// The data besides the image is copied from the file the image was read
// from only as it was read: when that file was changed or replaced since
// (or holds bytes after the image that are no whole unit), the save says
// what it cannot keep and writes nothing unless the user says so. Primary
// data not kept is no longer said by the primary header.
TEST_F(FitsWriterTest, WhatCannotBeKeptIsNamedBeforeTheSave) {
  const std::string file = ImageWithTableAndMask(8, 4, 2, QuietCards(), "abcdefgh");
  struct Case {
    const char* name;
    std::string loaded;
    std::function<void()> after;  // done to the file once the image was read
    std::string named;
    std::size_t saved = 2 * 2880;  // bytes of the file saved without it
  };
  const std::vector<Case> cases = {
      {"changed since", file,
       [&] { drive_.Write("in.fit", ImageFile(8, 4, 2, QuietCards(), "zzzzzzzz")); },
       "BINTABLE 'SOURCES', IMAGE 'MASK', after the image: C:\\in.fit was changed or replaced "
       "after the image was read from it"},
      {"gone", file, [&] { std::filesystem::remove(drive_.root() / "in.fit"); },
       "BINTABLE 'SOURCES', IMAGE 'MASK', after the image: C:\\in.fit cannot be read (No such "
       "file or directory)"},
      {"no unit", ImageFile(8, 4, 2, QuietCards(), "abcdefgh") + std::string(100, 'x'), [] {},
       "100 bytes that are no FITS unit, after the image in C:\\in.fit"},
      {"primary data gone", ImageBehindPrimaryData(8, 4, 2, QuietCards(), "abcdefgh"),
       [&] { std::filesystem::remove(drive_.root() / "in.fit"); },
       "the primary unit's data (NAXIS1 = 10, BITPIX 16), before the image: C:\\in.fit cannot be "
       "read (No such file or directory)\n BINTABLE 'SOURCES', after the image: C:\\in.fit cannot "
       "be read (No such file or directory)",
       3 * 2880},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Load(c.loaded));
    c.after();
    drive_.Write("out.fit", "the user's earlier file");
    messages_->Clear();
    messages_->QueueAnswer(velmora::platform::Answer::No);
    EXPECT_FALSE(image_.SaveFits("C:\\out.fit"));
    EXPECT_EQ(drive_.Read("out.fit"), "the user's earlier file");
    ASSERT_EQ(messages_->texts().size(), 1u);
    EXPECT_EQ(messages_->texts()[0], "C:\\out.fit\n\n not kept in the saved file:\n " + c.named +
                                         "\n\n Save the image without it ?");
    messages_->QueueAnswer(velmora::platform::Answer::Yes);
    EXPECT_TRUE(image_.SaveFits("C:\\out.fit"));
    EXPECT_EQ(FitsverifyProblems(drive_.root() / "out.fit"), "");
    EXPECT_EQ(drive_.Read("out.fit").size(), c.saved);
    FitsImage again;
    ASSERT_TRUE(again.LoadFits("C:\\out.fit", settings_));
    EXPECT_EQ(again.pixels[7], 'h');
  }
}

// After a Save As the units after the image are had from the file that save
// wrote as well: the file first read may then be moved away or replaced, and
// further saves (to the same file, or Save As yet another) still keep them.
// Only when no file holds them as read or written is the user asked.
TEST_F(FitsWriterTest, UnitsAreKeptFromTheFileASaveWrote) {
  const std::string after = SourceTableUnit() + MaskUnit(4, 2);
  const std::string file = ImageWithTableAndMask(8, 4, 2, QuietCards(), "abcdefgh");
  struct Case {
    const char* name;
    std::function<void()> toTheFirstFile;  // once the image was saved as out.fit
  };
  const std::vector<Case> cases = {
      {"moved away", [&] { std::filesystem::remove(drive_.root() / "in.fit"); }},
      {"replaced", [&] { drive_.Write("in.fit", ImageFile(8, 4, 2, QuietCards(), "zzzzzzzz")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Load(file));
    messages_->Clear();
    ASSERT_TRUE(image_.SaveFits("C:\\out.fit"));
    c.toTheFirstFile();
    image_.pixels[0] = 77;
    ASSERT_TRUE(image_.SaveFits("C:\\out.fit"));
    ASSERT_TRUE(image_.SaveFits("C:\\other.fit"));
    std::filesystem::remove(drive_.root() / "out.fit");
    ASSERT_TRUE(image_.SaveFits("C:\\other.fit"));
    EXPECT_TRUE(messages_->texts().empty()) << messages_->texts().front();
    const std::string saved = drive_.Read("other.fit");
    ASSERT_EQ(saved.size(), file.size());
    EXPECT_TRUE(saved.substr(saved.size() - after.size()) == after);
    EXPECT_EQ(saved[2880], 77);
    EXPECT_EQ(FitsverifyProblems(drive_.root() / "other.fit"), "");

    // The file last written changed too: nothing holds the units as read.
    drive_.Write("other.fit", ImageFile(8, 4, 2, QuietCards(), "yyyyyyyy"));
    messages_->QueueAnswer(velmora::platform::Answer::No);
    EXPECT_FALSE(image_.SaveFits("C:\\other.fit"));
    ASSERT_EQ(messages_->texts().size(), 1u);
    EXPECT_NE(messages_->texts()[0].find("BINTABLE 'SOURCES', IMAGE 'MASK', after the image: "),
              std::string::npos)
        << messages_->texts()[0];
    EXPECT_NE(messages_->texts()[0].find("C:\\other.fit was changed or replaced after the image "
                                         "was saved to it\n"),
              std::string::npos)
        << messages_->texts()[0];
    std::filesystem::remove(drive_.root() / "other.fit");
  }
}

// An 8-bit frame is read as its bytes stand, whatever BSCALE and BZERO say,
// and is written so: a plain save changes no pixel (with BSCALE 2 and BZERO
// 10 a raw 207 stays 207, which astropy reads as 424), and the binned copy
// averages the bytes.
TEST_F(FitsWriterTest, AScaledByteFrameIsSavedAsItWasRead) {
  const std::string bytes("\x00\x01\x7f\x80\xcf\xcf\xff\x09\xcf\xcf\x0b\x0c", 12);
  const std::vector<std::vector<std::string>> scalings = {
      {NumberCard("BSCALE", "2"), NumberCard("BZERO", "10")},
      {NumberCard("BSCALE", "1"), NumberCard("BZERO", "-128")},
      {NumberCard("BZERO", "-128")}};
  for (const auto& scaling : scalings) {
    SCOPED_TRACE(scaling.back());
    std::vector<std::string> cards = QuietCards();
    cards.insert(cards.end(), scaling.begin(), scaling.end());
    ASSERT_TRUE(Load(ImageFile(8, 6, 2, cards, bytes)));
    ASSERT_EQ(image_.pixels[4], 207);
    ASSERT_TRUE(image_.SaveFits("C:\\out.fit"));
    const std::string saved = drive_.Read("out.fit");
    EXPECT_EQ(saved.substr(saved.size() - 2880, 12), bytes);
    EXPECT_EQ(FitsverifyProblems(drive_.root() / "out.fit"), "");
    if (const auto original = AstropyUnits(drive_.root() / "in.fit")) {
      EXPECT_EQ(AstropyUnits(drive_.root() / "out.fit"), original);
    }
    ASSERT_TRUE(image_.WriteBinned2x2Fits("C:\\out_2x2.fit"));
    const std::string binned = drive_.Read("out_2x2.fit");
    // The means of the blocks (0 1 255 9), (127 128 207 207), (207 207 11 12).
    EXPECT_EQ(binned.substr(binned.size() - 2880, 3), std::string("\x42\xa7\x6d", 3));
  }
}

TEST_F(FitsWriterTest, IntegerValuesAreClampedNotWrapped) {
  ASSERT_TRUE(Load(ImageFile(16, 4, 1, QuietCards(), Int16Data({1, 2, 3, 4}))));
  image_.pixels[0] = 40000;
  image_.pixels[1] = -40000;
  image_.pixels[2] = 1e12f;
  ASSERT_TRUE(image_.SaveFits("C:\\out.fit"));
  FitsImage again;
  ASSERT_TRUE(again.LoadFits("C:\\out.fit", settings_));
  EXPECT_EQ(again.pixels[0], 32767);
  EXPECT_EQ(again.pixels[1], -32768);
  EXPECT_EQ(again.pixels[2], 32767);
}

TEST_F(FitsWriterTest, CentreCards) {
  ASSERT_TRUE(Load(ImageFile(8, 2, 1, QuietCards(), "ab")));
  image_.raText = "12:34:56.789";
  image_.decText = "-05:06:07.89";
  ASSERT_TRUE(image_.SaveFits("C:\\out.fit"));
  const std::string header = Header();
  const std::string ra = CardOf(header, "RA      =");
  const std::string dec = CardOf(header, "DEC     =");
  EXPECT_EQ(ra, RawCard("RA      = '12:34:56.78'"));
  EXPECT_EQ(dec, RawCard("DEC     = '-05:06:07.89'"));
  EXPECT_LT(header.find("RA      ="), header.find("DEC     ="));
  EXPECT_LT(header.find("DEC     ="), header.find("END     "));
  EXPECT_EQ(FitsverifyProblems(drive_.root() / "out.fit"), "");

  // Existing cards: a quoted one keeps its comment; a numeric one is
  // rewritten whole, keeping its comment.
  std::vector<std::string> cards = QuietCards();
  cards.push_back(TextCard("RA", "10:00:00.00", "centre"));
  cards.push_back(NumberCard("DEC", "-12.3456789", "degrees"));
  ASSERT_TRUE(Load(ImageFile(8, 2, 1, cards, "ab")));
  ASSERT_TRUE(image_.SaveFits("C:\\out.fit"));
  EXPECT_EQ(CardOf(Header(), "RA      ="), RawCard("RA      = '10:00:00.00'    / centre"));
  EXPECT_EQ(CardOf(Header(), "DEC     ="), RawCard("DEC     = '-12:20:44.44'   / degrees"));
  EXPECT_EQ(FitsverifyProblems(drive_.root() / "out.fit"), "");
  FitsImage again;
  ASSERT_TRUE(again.LoadFits("C:\\out.fit", settings_));
  EXPECT_NEAR(again.decDeg, -12.345678, 1e-5);
}

TEST_F(FitsWriterTest, FullHeaderGrowsByABlockForTheCentre) {
  std::vector<std::string> cards = QuietCards();
  while (cards.size() < 30) cards.push_back(RawCard("COMMENT filler"));
  ASSERT_TRUE(Load(ImageFile(8, 2, 1, cards, "ab")));
  ASSERT_EQ(image_.headerLength, 2880);  // END is the 36th card
  ASSERT_TRUE(image_.SaveFits("C:\\out.fit"));
  EXPECT_EQ(image_.headerLength, 5760);
  EXPECT_EQ(FitsverifyProblems(drive_.root() / "out.fit"), "");
  FitsImage again;
  ASSERT_TRUE(again.LoadFits("C:\\out.fit", settings_));
  EXPECT_EQ(again.pixels[1], 'b');
}

TEST_F(FitsWriterTest, FailedSaveKeepsTheOldFileAndSaysSo) {
  ASSERT_TRUE(Load(ImageFile(8, 2, 1, QuietCards(), "ab")));
  std::filesystem::create_directories(drive_.root() / "busy.fit");
  EXPECT_FALSE(image_.SaveFits("C:\\busy.fit"));
  EXPECT_EQ(messages_->texts().back(), "open fits file error ...C:\\busy.fit\n\nIs a directory");
  EXPECT_FALSE(image_.SaveFits("C:\\no such folder\\x.fit"));
  EXPECT_FALSE(image_.WriteBinned2x2Fits("C:\\no such folder\\x.fit"));

  // A frame the user set read-only stays as it was, read-only.
  const std::filesystem::path frame = drive_.Write("frame.fit", "the user's frame");
  std::filesystem::permissions(frame, std::filesystem::perms::owner_read);
  EXPECT_FALSE(image_.SaveFits("C:\\frame.fit"));
  EXPECT_EQ(messages_->texts().back(),
            "open fits file error ...C:\\frame.fit\n\nthe file is read-only");
  EXPECT_EQ(drive_.Read("frame.fit"), "the user's frame");
  EXPECT_EQ(std::filesystem::status(frame).permissions(), std::filesystem::perms::owner_read);

  FitsImage empty;
  EXPECT_FALSE(empty.SaveFits("C:\\empty.fit"));
  EXPECT_FALSE(std::filesystem::exists(drive_.root() / "empty.fit"));
}

TEST_F(FitsWriterTest, BinnedCopy) {
  std::vector<int> values(101 * 75);
  for (int i = 0; i < 101 * 75; ++i) values[i] = i % 1000;
  std::vector<std::string> cards = {TextCard("DATE-OBS", "2021-03-15T04:05:06.7"),
                                    NumberCard("SECPIX1", "1.008"),
                                    NumberCard("SECPIX2", "1.008"),
                                    NumberCard("CRPIX1", "512.0"),
                                    NumberCard("CRPIX2", "10"),
                                    NumberCard("CD1_1", "-2.8E-4"),
                                    NumberCard("CD2_2", "2.8E-4"),
                                    NumberCard("CCDBIN1", "1"),
                                    TextCard("CTYPE1", "RA---TAN"),
                                    TextCard("CTYPE2", "DEC--TAN"),
                                    NumberCard("CRVAL1", "10"),
                                    NumberCard("CRVAL2", "20"),
                                    NumberCard("BZERO", "32768")};
  ASSERT_TRUE(Load(ImageFile(16, 101, 75, cards, Int16Data(values))));
  ASSERT_TRUE(image_.WriteBinned2x2Fits("C:\\bin_2x2.fits"));
  EXPECT_EQ(FitsverifyProblems(drive_.root() / "bin_2x2.fits"), "");
  const std::string bytes = drive_.Read("bin_2x2.fits");
  EXPECT_EQ(CardOf(bytes, "NAXIS1").substr(0, 30), "NAXIS1  =                   50");
  EXPECT_EQ(CardOf(bytes, "NAXIS2").substr(0, 30), "NAXIS2  =                   37");
  // The centre of source pixel 512 (1-based) lies a quarter of a binned
  // pixel into binned pixel 256.
  EXPECT_EQ(CardOf(bytes, "CRPIX1").substr(0, 30), "CRPIX1  =             256.2500");
  EXPECT_EQ(CardOf(bytes, "CD1_1").substr(0, 29), "CD1_1   =       -5.600000E-04");
  EXPECT_EQ(CardOf(bytes, "SECPIX1").substr(0, 30), "SECPIX1 =                2.016");
  EXPECT_EQ(CardOf(bytes, "CCDBIN1").substr(0, 30), "CCDBIN1 =                    2");
  // The header's world coordinates place the frame: no centre card of the
  // writer's outranks them (world_coordinates_test.cpp).
  EXPECT_EQ(CardOf(bytes, "RA      ="), "");

  FitsImage binned;
  ASSERT_TRUE(binned.LoadFits("C:\\bin_2x2.fits", settings_));
  EXPECT_EQ(binned.width, 50);
  EXPECT_EQ(binned.height, 37);
  // Pixel (j, i) is the mean of the source block: the pixel values, not
  // the display values.
  for (int i : {0, 5, 36}) {
    for (int j : {0, 7, 49}) {
      const int a = 2 * i * 101 + 2 * j;
      const double mean = (values[a] + values[a + 1] + values[a + 101] + values[a + 102]) / 4.0;
      EXPECT_NEAR(binned.pixels[i * 50 + j], std::trunc(mean) + 32768, 1e-3) << i << "," << j;
    }
  }
  // The record's own header is not changed by the copy.
  EXPECT_EQ(CardOf(Header(), "NAXIS1").substr(0, 30), "NAXIS1  =                  101");
}

TEST_F(FitsWriterTest, BinnedCopyOfFloatImages) {
  ASSERT_TRUE(Load(ImageFile(-32, 4, 2, QuietCards(), FloatData({1, 2, 3, 4, 5, 6, 7, 8.5f}))));
  ASSERT_TRUE(image_.WriteBinned2x2Fits("C:\\b.fits"));
  EXPECT_EQ(FitsverifyProblems(drive_.root() / "b.fits"), "");
  const std::string bytes = drive_.Read("b.fits");
  const std::size_t data = bytes.size() - 2880;
  EXPECT_EQ(bytes.substr(data, 8), FloatData({3.5f, 5.625f}));
}

}  // namespace

namespace {

// The calibration marks stand where the reader looks for them and inside
// the SIMPLE card's comment, so the saved file stays valid FITS.
TEST_F(FitsWriterTest, CalibrationMarksKeepTheFileValid) {
  const std::vector<std::string> simpleCards = {
      NumberCard("SIMPLE", "T"), NumberCard("SIMPLE", "T", "file does conform to FITS standard")};
  for (const std::string& simple : simpleCards) {
    std::vector<std::string> cards = {simple, NumberCard("BITPIX", "16"), NumberCard("NAXIS", "2"),
                                      NumberCard("NAXIS1", "3"), NumberCard("NAXIS2", "2")};
    for (const std::string& card : QuietCards()) cards.push_back(card);
    drive_.Write("raw.fit",
                 velmora::testing::Header(cards) + PadBlock(Int16Data({-5, 1, 2, 3, 4, 5}), '\0'));
    ASSERT_TRUE(image_.LoadFits("C:\\raw.fit", settings_));
    image_.WriteCalibrationMark(FitsImage::CalibrationMark::Dark);
    image_.WriteCalibrationMark(FitsImage::CalibrationMark::Flat);
    ASSERT_TRUE(image_.SaveFits("C:\\calibrated.fit"));
    EXPECT_EQ(FitsverifyProblems(drive_.root() / "calibrated.fit"), "") << simple;
    const std::string first = drive_.Read("calibrated.fit").substr(0, 80);
    EXPECT_EQ(first.substr(0, 30), simple.substr(0, 30));
    EXPECT_EQ(first.substr(75, 5), "+D +F") << first;
    EXPECT_EQ(first.find('/'), 31u) << first;
    FitsImage again;
    ASSERT_TRUE(again.LoadFits("C:\\calibrated.fit", settings_));
    EXPECT_EQ(again.darkApplied, 1);
    EXPECT_EQ(again.flatApplied, 1);
  }
}

// Sky position (degrees) of the 1-based pixel position (p1, p2) through a
// tangent projection with the reference pixel, the reference value and the
// linear part of a header.
// The binned copy's coordinates name the same sky at the same physical
// point of the chip: the outer corners of the picture and a pixel centre.
TEST_F(FitsWriterTest, BinnedCopyKeepsTheSkyOfEveryPoint) {
  const double s = 1.5 / 3600, t = 10 * M_PI / 180;  // 1.5"/pixel, turned 10 degrees
  char cd[4][32];
  std::snprintf(cd[0], 32, "%.12E", -s * std::cos(t));
  std::snprintf(cd[1], 32, "%.12E", s * std::sin(t));
  std::snprintf(cd[2], 32, "%.12E", s * std::sin(t));
  std::snprintf(cd[3], 32, "%.12E", s * std::cos(t));
  const std::vector<std::vector<std::string>> variants = {
      {NumberCard("CD1_1", cd[0]), NumberCard("CD1_2", cd[1]), NumberCard("CD2_1", cd[2]),
       NumberCard("CD2_2", cd[3])},
      {NumberCard("CDELT1", "-4.166666666667E-04"), NumberCard("CDELT2", "4.166666666667E-04"),
       NumberCard("CROTA2", "10.0")}};
  for (const auto& linear : variants) {
    std::vector<std::string> cards = {TextCard("DATE-OBS", "2021-03-15T04:05:06.7"),
                                      TextCard("CTYPE1", "RA---TAN"),
                                      TextCard("CTYPE2", "DEC--TAN"),
                                      NumberCard("CRPIX1", "37.3"),
                                      NumberCard("CRPIX2", "-20.7"),
                                      NumberCard("CRVAL1", "150.0"),
                                      NumberCard("CRVAL2", "20.0")};
    cards.insert(cards.end(), linear.begin(), linear.end());
    std::vector<int> values(81 * 60, 100);
    ASSERT_TRUE(Load(ImageFile(16, 81, 60, cards, Int16Data(values))));
    ASSERT_TRUE(image_.WriteBinned2x2Fits("C:\\wcs_2x2.fits"));
    EXPECT_EQ(FitsverifyProblems(drive_.root() / "wcs_2x2.fits"), "") << linear[0];
    const std::string binnedBytes = drive_.Read("wcs_2x2.fits");
    const WcsEvaluator original = ReadWcsEvaluator(Header());
    const WcsEvaluator binned = ReadWcsEvaluator(binnedBytes.substr(0, 5760));
    // Binned pixel q covers source pixels 2q - 1 and 2q (1-based); 40 x 30
    // pixels, the last source column unused.
    const double points[][2] = {{0.5, 0.5}, {40.5, 0.5}, {0.5, 30.5}, {40.5, 30.5}, {17, 9}};
    for (const auto& q : points) {
      double ra0, dec0, ra1, dec1;
      original.Sky(2 * q[0] - 0.5, 2 * q[1] - 0.5, ra0, dec0);
      binned.Sky(q[0], q[1], ra1, dec1);
      const double arcsec =
          std::hypot((ra1 - ra0) * std::cos(dec0 * M_PI / 180), dec1 - dec0) * 3600;
      EXPECT_LT(arcsec, 0.001) << linear[0] << " at " << q[0] << "," << q[1];
    }
    // The reader finds the doubled scale and the same turn in the copy.
    FitsImage again;
    ASSERT_TRUE(again.LoadFits("C:\\wcs_2x2.fits", settings_));
    EXPECT_NEAR(again.scaleX, 2 * image_.scaleX, 1e-4) << linear[0];
    EXPECT_NEAR(again.positionAngle, image_.positionAngle, 1e-4) << linear[0];
  }
}

}  // namespace

namespace {

// A frame of three planes (a colour camera's NAXIS3 = 3) is read as its
// first plane; neither the save nor the binned copy may write the header of
// three planes with the data of one, nor replace the file that holds all
// three: each refuses with a message and leaves every file as it was. A
// single plane (NAXIS3 = 1) is saved as usual.
TEST_F(FitsWriterTest, PlanesThatAreNotOpenAreNeverLost) {
  std::vector<std::string> cards = {NumberCard("SIMPLE", "T"), NumberCard("BITPIX", "16"),
                                    NumberCard("NAXIS", "3"),  NumberCard("NAXIS1", "4"),
                                    NumberCard("NAXIS2", "3"), NumberCard("NAXIS3", "3")};
  for (const std::string& card : QuietCards()) cards.push_back(card);
  std::vector<int> values(36);
  for (int i = 0; i < 36; ++i) values[i] = 100 + i;
  const std::string file = velmora::testing::Header(cards) + PadBlock(Int16Data(values), '\0');
  drive_.Write("colour.fit", file);
  ASSERT_TRUE(image_.LoadFits("C:\\colour.fit", settings_));
  EXPECT_EQ(image_.pixels[11], 111);
  messages_->Clear();
  EXPECT_FALSE(image_.SaveFits("C:\\colour.fit"));
  EXPECT_FALSE(image_.SaveFits("C:\\copy.fit"));
  EXPECT_FALSE(image_.WriteBinned2x2Fits("C:\\colour_2x2.fits"));
  ASSERT_EQ(messages_->texts().size(), 3u);
  EXPECT_EQ(messages_->texts()[0],
            "C:\\colour.fit\n\n The image has 3 planes (NAXIS3) and only the first is open: it is "
            "not written, so no plane is lost. ");
  EXPECT_EQ(drive_.Read("colour.fit"), file);
  EXPECT_FALSE(std::filesystem::exists(drive_.root() / "copy.fit"));
  EXPECT_FALSE(std::filesystem::exists(drive_.root() / "colour_2x2.fits"));

  cards[5] = NumberCard("NAXIS3", "1");
  drive_.Write("single.fit",
               velmora::testing::Header(cards) +
                   PadBlock(Int16Data({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), '\0'));
  ASSERT_TRUE(image_.LoadFits("C:\\single.fit", settings_));
  ASSERT_TRUE(image_.SaveFits("C:\\single_saved.fit"));
  EXPECT_EQ(FitsverifyProblems(drive_.root() / "single_saved.fit"), "");
}

// Checksum cards that a camera or an archive wrote no longer fit once the
// pixels or the cards change: the save and the binned copy write them anew,
// and fitsverify, which checks them, finds nothing.
TEST_F(FitsWriterTest, ChecksumCardsAreWrittenAnew) {
  std::vector<std::string> cards = QuietCards();
  cards.push_back(TextCard("CHECKSUM", "ZZZZZZZZZZZZZZZZ", "HDU checksum"));
  cards.push_back(TextCard("DATASUM", "12345", "data unit checksum"));
  std::vector<int> values(40 * 30);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int>(i * 37 % 3000);
  ASSERT_TRUE(Load(ImageFile(16, 40, 30, cards, Int16Data(values))));
  image_.pixels[17] = 2500;       // an edit, so the sums must change
  image_.dateObs = "2022-01-02";  // and a corrected date, so the cards do
  ASSERT_TRUE(image_.SaveFits("C:\\summed.fit"));
  EXPECT_EQ(FitsverifyProblems(drive_.root() / "summed.fit"), "");
  const std::string saved = drive_.Read("summed.fit");
  EXPECT_EQ(CardOf(saved, "DATASUM").find("12345"), std::string::npos);
  // The cards in the fixed form (the quoted value filling columns 11-30,
  // then " / " and the comment), in which tools that check the sums over
  // the cards as they would write them themselves (astropy) sum the same.
  EXPECT_EQ(CardOf(saved, "CHECKSUM").substr(0, 11), "CHECKSUM= '");
  EXPECT_EQ(CardOf(saved, "CHECKSUM").substr(27, 20), "'   / HDU checksum  ");
  EXPECT_EQ(CardOf(saved, "DATASUM").substr(8, 2), "= ");
  EXPECT_EQ(CardOf(saved, "DATASUM").substr(30, 20), " / data unit checksu");
  ASSERT_TRUE(image_.WriteBinned2x2Fits("C:\\summed_2x2.fits"));
  EXPECT_EQ(FitsverifyProblems(drive_.root() / "summed_2x2.fits"), "");
  // A DATASUM alone is kept true too.
  cards.erase(cards.end() - 2);
  ASSERT_TRUE(Load(ImageFile(16, 40, 30, cards, Int16Data(values))));
  ASSERT_TRUE(image_.SaveFits("C:\\datasum.fit"));
  EXPECT_EQ(FitsverifyProblems(drive_.root() / "datasum.fit"), "");
}

}  // namespace
