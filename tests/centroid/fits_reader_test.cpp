#include "centroid/fits_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <set>
#include <sstream>

#include "fixtures.h"
#include "temp_drive.h"

namespace velmora::spotwell {
namespace {

using testing::Card;
using testing::FitsBytes;

struct Read {
  Image image;
  std::string err;
  std::string stop;  // the stop text, empty when the read succeeded
};

Read ReadImageBytes(const std::string& bytes, Settings settings = {}) {
  velmora::testing::TempDrive drive;
  drive.Write("img.fit", bytes);
  Read r;
  std::ostringstream err;
  try {
    ReadFitsImage("img.fit", settings, r.image, err);
  } catch (const Stop& stop) {
    r.stop = stop.what();
  }
  r.err = err.str();
  return r;
}

TEST(FitsReader, ScalingSignsAndWrapping) {
  struct Case {
    const char* what;
    int bitpix;
    double raw;
    std::vector<std::string> cards;
    float wrap;
    float expected;
  };
  const Case cases[] = {
      {"unsigned 16-bit, BZERO 32768, lowest",
       16,
       -32768,
       {Card("BZERO", "32768"), Card("BSCALE", "1")},
       0,
       0.0f},
      {"unsigned 16-bit, BZERO 32768, highest", 16, 32767, {Card("BZERO", "32768")}, 0, 65535.0f},
      {"signed 16-bit without BZERO", 16, -1, {}, 0, 65535.0f},
      {"32-bit integer below the wrap threshold", 32, -5, {}, 0, 65531.0f},
      {"32-bit integer above a lower threshold", 32, -5, {}, -1000, -5.0f},
      {"BSCALE and BZERO on 32-bit",
       32,
       10,
       {Card("BSCALE", "2.5"), Card("BZERO", "100")},
       0,
       125.0f},
      // A calibrated float sky below 0 is kept whatever the threshold.
      {"float below 0, default threshold", -32, -3.25, {}, 0, -3.25f},
      {"float below 0, threshold -1000", -32, -3.25, {}, -1000, -3.25f},
  };
  for (const Case& c : cases) {
    Settings s;
    s.wrapthreshold = c.wrap;
    std::vector<std::string> cards = c.cards;
    cards.push_back(Card("GAIN", "1.5"));
    Read r = ReadImageBytes(FitsBytes(c.bitpix, 3, 2, {c.raw, 0, 0, 0, 0, 0}, cards), s);
    ASSERT_EQ(r.stop, "") << c.what;
    EXPECT_EQ(r.image.at(0, 0), c.expected) << c.what;
    EXPECT_EQ(r.image.gain, 1.5f);
    EXPECT_EQ(r.image.PixelCount(), 6u);
    EXPECT_TRUE(r.image.bad_pixels.empty());
  }
}

// A 16-bit image holding every word once: each pixel, wherever it lies,
// takes the value of its own word after scaling, the unsigned wrap and the
// wrap threshold; the ranks put the words in the order of their values
// however the scaling and wraps cut the integers' order into rising and
// falling runs.
TEST(FitsReader, EverySixteenBitWordTakesItsOwnValue) {
  struct Case {
    const char* bscale;
    const char* bzero;
    float wrap;
  };
  const Case cases[] = {
      {"1.7", "-123.3", 300.0f},  // three rising runs
      {"1", "32768", 0.0f},       // one
      {"1", "0", 0.0f},           // two: the negative integers wrap above the others
      {"-0.1", "3000", 0.0f},     // one falling run
      {"-1", "0", 100.0f},        // falling and rising runs, wrapped
      {"0.0001", "0", 0.0f},      // many equal values
  };
  std::vector<double> raw;
  for (int w = -32768; w <= 32767; ++w) raw.push_back(w);
  for (const Case& c : cases) {
    Settings s;
    s.wrapthreshold = c.wrap;
    Read r = ReadImageBytes(
        FitsBytes(16, 256, 256, raw, {Card("BSCALE", c.bscale), Card("BZERO", c.bzero)}), s);
    ASSERT_EQ(r.stop, "") << c.bscale;
    const float bscale = std::stof(c.bscale), bzero = std::stof(c.bzero);
    int wrong = 0;
    for (int k = 0; k < 65536; ++k) {
      float expected = bzero + bscale * static_cast<float>(raw[static_cast<size_t>(k)]);
      if (expected < 0.0f) expected += 65536.0f;
      if (expected < c.wrap) expected += 65536.0f;
      if (r.image.at(k % 256, k / 256) != expected) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << c.bscale << " " << c.bzero;
    const Image& im = r.image;
    ASSERT_EQ(im.word_ranks.size(), 65536u);
    EXPECT_TRUE(std::is_sorted(im.ranked_values.begin(), im.ranked_values.end())) << c.bscale;
    std::vector<bool> taken(65536, false);
    int misplaced = 0;
    for (size_t w = 0; w < 65536; ++w) {
      if (im.ranked_values[im.word_ranks[w]] != im.word_values[w] || taken[im.word_ranks[w]])
        ++misplaced;
      taken[im.word_ranks[w]] = true;
    }
    EXPECT_EQ(misplaced, 0) << c.bscale << " " << c.bzero;
  }
}

// The pixels of a 16-bit image are read from the file's cached pages while
// the image is measured: a file cut short meanwhile ends the program with a
// message and a failure status, not with a bare bus error.
TEST(FitsReaderDeathTest, AFileCutShortWhileMeasuredEndsWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  velmora::testing::TempDrive drive;
  const auto path = drive.Write("img.fit", FitsBytes(16, 200, 200, std::vector<double>(40000, 7)));
  Image image;
  std::ostringstream err;
  ReadFitsImage("img.fit", {}, image, err);
  ASSERT_EQ(image.at(199, 199), 7.0f);
  EXPECT_EXIT(
      {
        std::filesystem::resize_file(path, 2880);
        std::printf("%g\n", image.at(199, 199));
      },
      ::testing::ExitedWithCode(1),
      "read error occurred - aborting\nThe image file img.fit was cut short while it was being "
      "measured");
}

// A 16-bit frame larger than a frame held whole is read by rows as it is
// measured: its words are those of the file, and a file cut short meanwhile
// stops the run with the same message.
TEST(FitsReader, AFrameTooLargeToHoldWholeIsReadByRows) {
  velmora::testing::TempDrive drive;
  std::vector<double> raw(200 * 150);
  for (size_t k = 0; k < raw.size(); ++k) raw[k] = static_cast<double>(k % 5000) - 2000;
  const auto path = drive.Write("img.fit", FitsBytes(16, 200, 150, raw, {Card("BZERO", "32768")}));
  Image whole, by_rows;
  std::ostringstream err;
  ReadFitsImage("img.fit", {}, whole, err);
  ReadFitsImage("img.fit", {}, by_rows, err, 200 * 150 * 2 - 1);
  ASSERT_NE(whole.words, nullptr);
  ASSERT_EQ(by_rows.words, nullptr);
  ASSERT_NE(by_rows.frame_rows, nullptr);
  EXPECT_TRUE(by_rows.HasWords());
  EXPECT_EQ(by_rows.word_values, whole.word_values);
  FrameRows::Band band;
  by_rows.frame_rows->Hold(0, 149, band);
  int wrong = 0;
  for (int j = 0; j < 150; ++j)
    for (int i = 0; i < 200; ++i)
      if (by_rows.word_values[band.Row(j)[i]] != whole.at(i, j)) ++wrong;
  EXPECT_EQ(wrong, 0);
  std::filesystem::resize_file(path, 2880 + 100 * 200 * 2);
  FrameRows::Band fresh;
  try {
    by_rows.frame_rows->Hold(90, 110, fresh);
    ADD_FAILURE() << "rows read from a cut file";
  } catch (const Stop& stop) {
    EXPECT_STREQ(stop.what(),
                 "\nread error occurred - aborting\nThe image file img.fit was cut short while it "
                 "was being measured");
  }
}

// A pixel that holds no finite number, in the file or once scaled, is a
// bad pixel from the reading on, in frames held whole and read by rows.
TEST(FitsReader, PixelsThatHoldNoFiniteNumberAreBadFromTheReading) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    int bitpix;
    std::vector<double> pixels;  // 4 x 3, as the file holds them
    std::vector<std::string> cards;
    std::set<std::size_t> bad;
  };
  const std::vector<double> plain = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  auto with = [&plain](std::vector<std::pair<std::size_t, double>> changes) {
    std::vector<double> pixels = plain;
    for (auto [at, value] : changes) pixels[at] = value;
    return pixels;
  };
  const Case cases[] = {
      {"finite", -32, plain, {}, {}},
      {"reals",
       -32,
       with({{1, kInf}, {6, -kInf}, {11, std::numeric_limits<double>::quiet_NaN()}}),
       {},
       {1, 6, 11}},
      {"reals scaled", -32, with({{5, 1.0e10}}), {Card("BSCALE", "1.0E30")}, {5}},
      {"four-byte integers scaled",
       32,
       with({{2, 2.0e9}, {3, -2.0e9}}),
       {Card("BSCALE", "1.0E30")},
       {2, 3}},
      {"two-byte integers scaled",
       16,
       with({{0, 32767}, {10, -32768}}),
       {Card("BSCALE", "1.1E34")},
       {0, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = FitsBytes(c.bitpix, 4, 3, c.pixels, c.cards);
    for (std::size_t whole_frame_bytes : {kWholeFrameBytes, std::size_t{0}}) {
      velmora::testing::TempDrive drive;
      drive.Write("img.fit", bytes);
      Image image;
      std::ostringstream err;
      ReadFitsImage("img.fit", {}, image, err, whole_frame_bytes);
      EXPECT_EQ(image.bad_pixels, c.bad) << whole_frame_bytes;
      for (std::size_t k = 0; k < c.pixels.size(); ++k) {
        if (!c.bad.count(k) && !image.frame_rows) {
          EXPECT_TRUE(std::isfinite(image.at(static_cast<int>(k % 4), static_cast<int>(k / 4))));
        }
      }
    }
  }
}

TEST(FitsReader, TranscriptGainAndHeaderBlocks) {
  Read r = ReadImageBytes(FitsBytes(16, 2, 2, {1, 2, 3, 4}, {Card("GAIN", "0")}, 2));
  ASSERT_EQ(r.stop, "");
  EXPECT_EQ(r.err,
            "\n\aWARNING: No gain value in header - using default value of 2.56\n"
            "\nReading in image...as two-byte integers...and scaling...done\n\n");
  EXPECT_EQ(r.image.gain, 2.56f);
  // END in the third block: the data start at byte 8640.
  EXPECT_EQ(r.image.at(1, 1), 4.0f);
  EXPECT_EQ(r.image.at(1, 0), 2.0f);
  // A NAXIS3 card changes nothing.
  Read cube =
      ReadImageBytes(FitsBytes(-32, 2, 1, {7, 8}, {Card("NAXIS3", "5"), Card("GAIN", "1")}));
  EXPECT_EQ(cube.stop, "");
  EXPECT_EQ(cube.image.pixels.size(), 2u);
  EXPECT_NE(cube.err.find("as reals..."), std::string::npos);
}

TEST(FitsReader, AGainTheNoiseModelCannotUseGivesWayToTheDefault) {
  for (const char* gain : {"-1", "-0.5", "5000"}) {
    Read r = ReadImageBytes(FitsBytes(16, 2, 2, {1, 2, 3, 4}, {Card("GAIN", gain)}));
    ASSERT_EQ(r.stop, "") << gain;
    EXPECT_EQ(r.image.gain, 2.56f) << gain;
    EXPECT_EQ(r.err.rfind(std::string("\n\aWARNING: GAIN = ") + gain, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" in the header of img.fit is not from 0.01 to 100\n"
                         "\n\aWARNING: No gain value in header - using default value of 2.56\n"),
              std::string::npos)
        << r.err;
  }
  Read usable = ReadImageBytes(FitsBytes(16, 2, 2, {1, 2, 3, 4}, {Card("GAIN", "0.8")}));
  EXPECT_EQ(usable.image.gain, 0.8f);
  EXPECT_EQ(usable.err.find("WARNING"), std::string::npos);
}

// Console lines give every number, however large: never a field of
// asterisks where the value would not fit the columns of its kind.
TEST(FitsReader, GainWarningsShowTheirNumbersWhole) {
  Read huge = ReadImageBytes(FitsBytes(16, 2, 2, {1, 2, 3, 4}, {Card("GAIN", "1.5E30")}));
  EXPECT_EQ(huge.err.rfind("\n\aWARNING: GAIN = 1.5e+30 in the header of img.fit is not from "
                           "0.01 to 100\n",
                           0),
            0u)
      << huge.err;
  Settings largest;
  largest.gaindefault = 100.0f;  // the setup's largest default gain
  Read missing = ReadImageBytes(FitsBytes(16, 2, 2, {1, 2, 3, 4}), largest);
  EXPECT_EQ(
      missing.err.rfind("\n\aWARNING: No gain value in header - using default value of100.00\n", 0),
      0u)
      << missing.err;
  for (const Read* r : {&huge, &missing}) EXPECT_EQ(r->err.find('*'), std::string::npos) << r->err;
}

TEST(FitsReader, Refusals) {
  std::string truncated = FitsBytes(16, 100, 100, std::vector<double>(10000, 1.0));
  truncated.resize(2880 + 5000);
  std::string huge = FitsBytes(16, 2, 2, {1, 2, 3, 4});
  huge.replace(huge.find("NAXIS1  =") + 10, 20, std::string(10, ' ') + "2000000000");
  huge.replace(huge.find("NAXIS2  =") + 10, 20, std::string(10, ' ') + "2000000000");
  std::string no_end = FitsBytes(16, 2, 2, {1, 2, 3, 4});
  no_end.replace(no_end.find("END     "), 8, "COMMENT ");
  std::string bad_card = FitsBytes(16, 2, 2, {1, 2, 3, 4}, {Card("BZERO", "'abc'")});
  std::string nul_object = FitsBytes(16, 2, 2, {1, 2, 3, 4}, {Card("OBJECT", "'C2021 A1'")});
  nul_object[nul_object.find("OBJECT  =") + 23] = '\0';
  struct Case {
    const char* what;
    std::string bytes;
    std::string stop;
  };
  const Case cases[] = {
      {"BITPIX 8", FitsBytes(16, 2, 2, {1, 2, 3, 4}, {Card("BITPIX", "8")}),
       "unknown data type; BITPIX = 8"},
      {"BITPIX -64", FitsBytes(16, 2, 2, {1, 2, 3, 4}, {Card("BITPIX", "-64")}),
       "unknown data type; BITPIX = -64"},
      {"truncated data", truncated, "read error occurred - aborting\n"},
      {"size beyond the file", huge, "read error occurred - aborting\n"},
      {"no END card", no_end, "\nRead error: the FITS header of img.fit has no END card"},
      {"card value not a number", bad_card, "\nRead error: FITS header card BZERO  of img.fit"},
      {"zero size", FitsBytes(16, 0, 2, {}),
       "\nThe FITS header of img.fit gives no valid image size"},
      // Values beyond the types they are kept in: refused, never converted.
      {"BITPIX 1E300", FitsBytes(16, 2, 2, {1, 2, 3, 4}, {Card("BITPIX", "1E300")}),
       "\nRead error: FITS header card BITPIX of img.fit holds 1E300, not an integer"},
      {"NAXIS1 -1E300", FitsBytes(16, 2, 2, {1, 2, 3, 4}, {Card("NAXIS1", "-1E300")}),
       "\nRead error: FITS header card NAXIS1 of img.fit holds -1E300, not an integer"},
      {"NAXIS1 beyond any image",
       FitsBytes(16, 2, 2, {1, 2, 3, 4}, {Card("NAXIS1", "9000000000000000")}),
       "\nRead error: FITS header card NAXIS1 of img.fit holds 9000000000000000, a value out of "
       "range"},
      // Each refusal names the card and the fault it has.
      {"NAXIS1 a quoted fraction", FitsBytes(16, 2, 2, {1, 2, 3, 4}, {Card("NAXIS1", "'64.5'")}),
       "\nRead error: FITS header card NAXIS1 of img.fit holds '64.5', not an integer"},
      {"NAXIS2 a fraction", FitsBytes(16, 2, 2, {1, 2, 3, 4}, {Card("NAXIS2", "2.5")}),
       "\nRead error: FITS header card NAXIS2 of img.fit holds 2.5, not an integer"},
      {"BZERO not a number", FitsBytes(16, 2, 2, {1, 2, 3, 4}, {Card("BZERO", "NAN")}),
       "\nRead error: FITS header card BZERO  of img.fit holds NAN, not a finite number"},
      {"NUL in OBJECT", nul_object,
       "\nRead error: FITS header card OBJECT of img.fit holds a NUL byte (column 24)"},
      {"NAXIS2 beyond an int", FitsBytes(16, 2, 2, {1, 2, 3, 4}, {Card("NAXIS2", "4294967297")}),
       "\nThe FITS header of img.fit gives no valid image size"},
      {"BSCALE 1E300", FitsBytes(16, 2, 2, {1, 2, 3, 4}, {Card("BSCALE", "1E300")}),
       "\nRead error: FITS header card BSCALE of img.fit holds 1E300, a value out of range"},
      {"GAIN -1E39", FitsBytes(16, 2, 2, {1, 2, 3, 4}, {Card("GAIN", "-1E39")}),
       "\nRead error: FITS header card GAIN   of img.fit holds -1E39, a value out of range"},
  };
  for (const Case& c : cases) {
    Read r = ReadImageBytes(c.bytes);
    EXPECT_EQ(r.stop.rfind(c.stop, 0), 0u) << c.what << ": " << r.stop;
  }
  velmora::testing::TempDrive drive;
  Image image;
  std::ostringstream err;
  try {
    ReadFitsImage("missing.fit", {}, image, err);
    FAIL();
  } catch (const Stop& stop) {
    EXPECT_STREQ(stop.what(), "\nInput image file does not exist");
  }
}

}  // namespace
}  // namespace velmora::spotwell
