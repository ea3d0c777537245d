// The Exposure line of a catalogue star list against the frame: which lines
// state the frame's own date, start time and exposure, what is said when
// one does not, and the frame's own line put into a list made for another.
#include "image/list_exposure_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/fits_image.h"
#include "platform/scripted_message_service.h"
#include "tests/image/fits_fixture.h"
#include "tests/support/temp_drive.h"
#include "tests/support/test_fits.h"

using velmora::image::CompareExposureLine;
using velmora::image::ExposureLineConflict;
using velmora::image::FitsImage;
using velmora::image::FitsLoadSettings;
using namespace velmora::testing;

namespace {

// A frame read from a header with the given cards.
class ListExposureLine : public ::testing::Test {
 protected:
  void Load(const std::vector<std::string>& cards, FitsImage& image) {
    TestFitsSpec spec;
    spec.width = 4;
    spec.height = 3;
    spec.values.assign(12, 100.0);
    spec.cards = {NumberCard("SECPIX1", "1.5")};
    spec.cards.insert(spec.cards.end(), cards.begin(), cards.end());
    WriteTestFits(drive_.root() / "obs.fit", spec);
    FitsLoadSettings settings;
    ASSERT_TRUE(image.LoadFits("C:\\obs.fit", settings));
  }
  TempDrive drive_;
  velmora::platform::ScopedScriptedMessages messages_;
};

TEST_F(ListExposureLine, ALineAgreesAtThePrecisionItIsWrittenWith) {
  FitsImage frame;
  Load({TextCard("DATE-OBS", "2026-03-14T21:30:00.129"), NumberCard("EXPTIME", "60.04")}, frame);
  ASSERT_EQ(frame.timeObs, "21:30:00.12");
  EXPECT_EQ(velmora::image::FrameExposureLine(frame),
            "Exposure      2026-03-14 21:30:00.12  060.0");
  struct Case {
    const char* line;
    bool agrees;
  };
  const std::vector<Case> cases = {
      {"Exposure      2026-03-14 21:30:00.12  060.0", true},   // as the list writes it
      {"EXPOSURE      2026-03-14 21:30:00.13  060.0", true},   // one hundredth: the cut
      {"Exposure      2026-03-14 21:30:00.129  60.04", true},  // the header's own digits
      {"Exposure      2026-03-14 21:30:00  060", true},        // whole seconds
      {"Exposure      2026-03-14 21:30:00.14  060.0", false},
      {"Exposure      2026-03-14 21:30:00.10  060.0", false},
      {"Exposure      2026-03-14 21:30:01  060.0", false},
      {"Exposure      2026-03-14 21:29:59  060.0", false},
      {"Exposure      2026-03-14 21:34:00.12  060.0", false},  // the next frame
      {"Exposure      2026-03-15 21:30:00.12  060.0", false},  // the next night
      {"Exposure      2026-03-14 21:30:00.12  060.1", false},
      {"Exposure      2026-03-14 21:30:00.12  120.0", false},
      {"Exposure      2026-03-14 21:30:00.12", false},  // no exposure
      {"Exposure      2026-13-14 21:30:00.12  060.0", false},
      {"Exposure      yesterday", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!CompareExposureLine(frame, c.line), c.agrees) << c.line;
  }
}

// A header's seconds with more digits than the frame keeps: the reader
// rounds them to the millisecond before it cuts them, so the frame may lie
// just above the header's own time; a header with a time and no date takes
// a list whose time was rounded past midnight.
TEST_F(ListExposureLine, TheHeadersOwnDigitsAgreeWhateverTheReaderKeeps) {
  struct Case {
    const char* card;
    const char* line;
    bool agrees;
  };
  const std::vector<Case> cases = {
      {"2026-03-14T21:30:00.1296", "Exposure      2026-03-14 21:30:00.1296  060.0", true},
      {"2026-03-14T21:30:00.1296", "Exposure      2026-03-14 21:30:00.129  060.0", true},
      {"2026-03-14T21:30:00.1296", "Exposure      2026-03-14 21:30:00.12  060.0", true},
      {"2026-03-14T21:30:00.1296", "Exposure      2026-03-14 21:30:00.11  060.0", false},
      {"2026-03-14T21:30:59.9996", "Exposure      2026-03-14 21:30:59.99  060.0", true},
      {"2026-03-14T21:30:59.9996", "Exposure      2026-03-14 21:30:59.98  060.0", false},
  };
  for (const Case& c : cases) {
    FitsImage frame;
    Load({TextCard("DATE-OBS", c.card), NumberCard("EXPTIME", "60")}, frame);
    EXPECT_EQ(!CompareExposureLine(frame, c.line), c.agrees) << c.card << " " << c.line;
  }
  FitsImage undated;
  Load({TextCard("TIME-OBS", "23:59:59.996"), NumberCard("EXPTIME", "60")}, undated);
  ASSERT_FALSE(undated.KnowsDate());
  EXPECT_FALSE(CompareExposureLine(undated, "Exposure      2026-03-15 00:00:00.00  060.0"));
  EXPECT_TRUE(CompareExposureLine(undated, "Exposure      2026-03-15 00:00:00.02  060.0"));
  EXPECT_TRUE(CompareExposureLine(undated, "Exposure      2026-03-15 12:00:00.00  060.0"));
}

TEST_F(ListExposureLine, ADisagreementNamesWhatEachSays) {
  FitsImage frame;
  Load({TextCard("DATE-OBS", "2026-03-14T21:34:00"), NumberCard("EXPTIME", "60")}, frame);
  const std::optional<ExposureLineConflict> conflict =
      CompareExposureLine(frame, "Exposure      2026-03-14 21:30:00.00  060.0");
  ASSERT_TRUE(conflict);
  EXPECT_EQ(conflict->list, "2026-03-14 21:30:00.00, 060.0 s");
  EXPECT_EQ(conflict->frame, "2026-03-14 21:34:00.00, 060.0 s");
  const auto unread = CompareExposureLine(frame, "Exposure      yesterday\x01");
  ASSERT_TRUE(unread);
  EXPECT_EQ(unread->list, "'Exposure      yesterday\\x01' (no date and time that can be read)");

  // A start taken from DATE is named so.
  FitsImage written;
  Load({TextCard("DATE", "2026-03-14T21:35:25"), NumberCard("EXPTIME", "60")}, written);
  const auto fromDate = CompareExposureLine(written, "Exposure      2026-03-14 21:34:00.00  060.0");
  ASSERT_TRUE(fromDate);
  EXPECT_EQ(fromDate->frame,
            "2026-03-14 21:35:25.00 (from DATE, when the file was written), 060.0 s");
}

// What the frame does not know is not compared: a frame without any card
// of its time takes any list's line, as it always has; one with a date
// alone is held to it.
TEST_F(ListExposureLine, WhatTheFrameDoesNotKnowIsNotCompared) {
  const std::string line = "Exposure      2026-03-14 21:30:00.00  060.0";
  FitsImage bare;
  Load({}, bare);
  EXPECT_FALSE(CompareExposureLine(bare, line));
  EXPECT_FALSE(CompareExposureLine(bare, "Exposure      yesterday"));

  FitsImage dateOnly;
  Load({TextCard("DATE-OBS", "2026-03-14")}, dateOnly);
  EXPECT_FALSE(CompareExposureLine(dateOnly, line));
  const auto otherNight =
      CompareExposureLine(dateOnly, "Exposure      2026-03-13 21:30:00.00  060.0");
  ASSERT_TRUE(otherNight);
  EXPECT_EQ(otherNight->frame, "2026-03-14 (no start time), (no exposure)");

  // Set by the user, the time is known.
  bare.dateObs = "2026-03-14";
  bare.timeObs = "21:34:00.00";
  EXPECT_TRUE(CompareExposureLine(bare, line));
  bare.timeObs = "21:30:00.00";
  EXPECT_FALSE(CompareExposureLine(bare, line));
}

TEST_F(ListExposureLine, TheFramesOwnLineReplacesTheListsLines) {
  FitsImage frame;
  Load({TextCard("DATE-OBS", "2026-03-14T21:34:00"), NumberCard("EXPTIME", "60.4")}, frame);
  const std::string own = "Exposure      2026-03-14 21:34:00.00  060.4";
  const std::string rest = "Center        10 12 34.567   12 34 56.78\nstar line\n";
  EXPECT_EQ(velmora::image::WithFrameExposureLine(
                "Exposure      2026-03-14 21:30:00.00  060.0\n" + rest, frame),
            own + "\n" + rest);
  // Line ends and a last line without one are kept.
  EXPECT_EQ(velmora::image::WithFrameExposureLine("exposure    x\r\nCenter\r\nlast", frame),
            own + "\r\nCenter\r\nlast");
  // A list without the line gets it first; a line that only mentions the
  // word is no Exposure line.
  EXPECT_EQ(velmora::image::WithFrameExposureLine("Exposure  2026\n" + rest, frame),
            own + "\nExposure  2026\n" + rest);
  EXPECT_EQ(velmora::image::WithFrameExposureLine("", frame), own + "\n");
}

}  // namespace
