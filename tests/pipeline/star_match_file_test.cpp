/*
 * Checks WriteStarMatchFile, which reads the catalogue star list named by the matcher's
 * listFileName and writes <base>.shf beside the image. The file starts with the image's name and
 * extension, then the list's header lines with an Exposure line that dates the frame. One line
 * follows per enabled, in-frame catalogue star: the list line cut to 52 columns, the star's x and
 * y, and the StarLineTail shape columns, each ended by CR LF. The fixture places m1-001.fit of 100
 * by 80 pixels in C:\night\, and SetStars fills the matcher's per-star arrays. Refusals for a
 * misdated list, an undated list and frame, or a missing list also remove the earlier .shf, while
 * another run's lock leaves it in place.
 */
#include "pipeline/star_match_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "descriptor_keeper.h"
#include "pipeline/work_file_lock.h"
#include "platform/scripted_message_service.h"
#include "temp_drive.h"

using namespace velmora;
using velmora::testing::TempDrive;

namespace {

// An 80-column catalogue star line whose column 52 holds the running number's
// last digit.
std::string CatalogLine(int number, const std::string& id) {
  // With the 12-column id, the fixed coordinate and magnitude text fills 48 columns and the %4d
  // number ends at column 52, so substr(0, 52) keeps the line up to the number; 28 trailing blanks
  // bring it to 80.
  char line[96];
  std::snprintf(line, sizeof line, "%-12s 12 30 00.000 +20 00 00.00 15.20    %4d %27s", id.c_str(),
                number, "");
  std::string text = line;
  // The length stays 80 even if an id longer than 12 columns pushes text past it.
  text.resize(80, ' ');
  return text;
}

class StarMatchFile : public ::testing::Test {
 protected:
  void SetUp() override {
    image.directory = "C:\\night\\";
    image.baseName = "m1-001";
    image.extension = "fit";
    image.width = 100;
    image.height = 80;
    // SetStars writes into workX, workY and enabled by index, so the arrays are allocated first.
    matcher.AllocateWorkArrays();
    matcher.listFileName = "C:\\night\\m1-001.gaia";
  }
  // The i-th position goes to catalogue star i, enabled; catalogStarCount becomes the number of
  // positions, which bounds how many list lines are used.
  void SetStars(std::initializer_list<std::pair<float, float>> positions) {
    int i = 0;
    for (auto [x, y] : positions) {
      matcher.workX[i] = x;
      matcher.workY[i] = y;
      matcher.enabled[i] = 1;
      ++i;
    }
    matcher.catalogStarCount = i;
  }
  std::string Output() { return drive.Read("night/m1-001.shf"); }

  TempDrive drive;
  platform::ScopedScriptedMessages messages;
  image::FitsImage image;
  stars::StarMatcher matcher;
};

// For each case the tail is 53 columns: a 9999999.9 column, length and width with two decimals, a
// tilt signed when nonzero, then fixed 0.0, 0.0 and 7.0 columns. With length and width both 3 the
// length column reads 0.00.
TEST(StarLineTailTest, ShapeColumns) {
  struct Case {
    float length, width, tilt;
    const char* tail;
  };
  for (const Case& c :
       {Case{3.0f, 3.0f, 0.0f, "  9999999.9   0.00  3.00    0.00     0.0     0.0  7.0"},
        Case{5.5f, 2.5f, 12.5f, "  9999999.9   5.50  2.50  +12.50     0.0     0.0  7.0"},
        Case{5.5f, 2.5f, -3.0f, "  9999999.9   5.50  2.50   -3.00     0.0     0.0  7.0"}}) {
    EXPECT_EQ(pipeline::StarLineTail(c.length, c.width, c.tilt), c.tail);
    EXPECT_EQ(pipeline::StarLineTail(c.length, c.width, c.tilt).size(), 53u);
  }
}

TEST_F(StarMatchFile, ExposureHeaderStaysAndStarsAreWrittenInFrameAndEnabled) {
  drive.Write("night/m1-001.gaia",
              "Exposure      2024-03-01 21:30:00.00  060.0\r\nCenter 12:30:00\r\n" +
                  CatalogLine(1, "1111") + "\r\n" + CatalogLine(2, "2222") + "\r\n" +
                  CatalogLine(3, "3333") + "\r\n" + CatalogLine(4, "4444") + "\r\n");
  // The second star at x 0 is left out of the output, and the third is disabled below; (99.99,
  // 79.99) is kept inside the 100 by 80 frame.
  SetStars({{10.5f, 20.25f}, {0.0f, 5.0f}, {50.0f, 40.0f}, {99.99f, 79.99f}});
  matcher.enabled[2] = 0;
  image.shapeLength = 3.0f;
  image.shapeWidth = 3.0f;
  image.shapeAngle = 0.0f;
  ASSERT_TRUE(pipeline::WriteStarMatchFile(image, matcher));
  const std::string tail = "  9999999.9   0.00  3.00    0.00     0.0     0.0  7.0\r\n";
  // x and y are each printed in nine columns with two decimals, as in "    10.50".
  EXPECT_EQ(Output(),
            "m1-001.fit\r\nExposure      2024-03-01 21:30:00.00  060.0\r\nCenter 12:30:00\r\n" +
                CatalogLine(1, "1111").substr(0, 52) + "    10.50    20.25" + tail +
                CatalogLine(4, "4444").substr(0, 52) + "    99.99    79.99" + tail);
  // 52 catalogue columns, 18 for x and y, 53 for the tail and 2 for CR LF make 125.
  EXPECT_EQ((CatalogLine(1, "1111").substr(0, 52) + "    10.50    20.25" + tail).size(), 125u);
}

// A first line without "Exposure" is dropped, bare line feeds become CR LF, and the tail carries
// the image's shape.
TEST_F(StarMatchFile, OtherFirstHeaderIsDroppedAndShapeTailFollowsTheTypicalShape) {
  drive.Write("night/m1-001.gaia",
              "Something else\nExposure      2024-03-01 21:30:00.00  060.0\nCenter\n" +
                  CatalogLine(1, "1") + "\n");
  SetStars({{5, 5}});
  image.shapeLength = 5.5f;
  image.shapeWidth = 2.5f;
  image.shapeAngle = -3.0f;
  ASSERT_TRUE(pipeline::WriteStarMatchFile(image, matcher));
  EXPECT_EQ(Output(),
            "m1-001.fit\r\nExposure      2024-03-01 21:30:00.00  060.0\r\nCenter\r\n" +
                CatalogLine(1, "1").substr(0, 52) +
                "     5.00     5.00  9999999.9   5.50  2.50   -3.00     0.0     0.0  7.0\r\n");
}

TEST_F(StarMatchFile, AShortStarLineEndsTheListAndAnUnendedLastLineIsDropped) {
  drive.Write("night/m1-001.gaia",
              "Exposure\n" + CatalogLine(1, "1").substr(0, 60) + "\n" + CatalogLine(2, "2") + "\n");
  SetStars({{5, 5}, {6, 6}});
  ASSERT_TRUE(pipeline::WriteStarMatchFile(image, matcher));
  // The short line stops the star list: neither star is written, and an empty line follows the
  // header.
  EXPECT_EQ(Output(), "m1-001.fit\r\nExposure\r\n\r\n");

  // A last line with no line end is not written as a star.
  drive.Write("night/m1-001.gaia", "Exposure\n" + CatalogLine(1, "1"));
  ASSERT_TRUE(pipeline::WriteStarMatchFile(image, matcher));
  EXPECT_EQ(Output(), "m1-001.fit\r\nExposure\r\n");
}

// Only one star is set in the matcher, so the list's second line is not written.
TEST_F(StarMatchFile, StarLinesBeyondTheMatcherAreNotReadFromOutsideIt) {
  drive.Write("night/m1-001.gaia",
              "Exposure\n" + CatalogLine(1, "1") + "\n" + CatalogLine(2, "2") + "\n");
  SetStars({{5, 5}});
  ASSERT_TRUE(pipeline::WriteStarMatchFile(image, matcher));
  EXPECT_EQ(Output(), "m1-001.fit\r\nExposure\r\n" + CatalogLine(1, "1").substr(0, 52) +
                          "     5.00     5.00" + pipeline::StarLineTail(3, 3, 0) + "\r\n");
}

// The reduction dates the report lines from the list's Exposure line: the
// line must be the frame's own. A list made for another frame (or for the
// frame this one replaced under its name, or copied from the last frame's)
// is refused before anything is written, and the earlier match's file goes.
TEST_F(StarMatchFile, AListDatedForAnotherObservationIsRefused) {
  // The frame states its date, start time and exposure, which are checked against the list's
  // Exposure line.
  image.dateObs = "2026-03-14";
  image.timeObs = "21:34:00.00";
  image.exposure = 60;
  image.headerStatesDate = image.headerStatesTime = image.headerStatesExposure = true;
  SetStars({{5, 5}});
  const std::string stars = "Center\n" + CatalogLine(1, "1") + "\n";
  struct Case {
    const char* exposureLine;
    const char* listSays;  // nothing: written
  };
  const std::vector<Case> cases = {
      {"Exposure      2026-03-14 21:34:00.00  060.0", nullptr},
      {"Exposure      2026-03-14 21:30:00.00  060.0", "2026-03-14 21:30:00.00, 060.0 s"},
      {"Exposure      2026-03-14 21:34:00.00  030.0", "2026-03-14 21:34:00.00, 030.0 s"},
      {"Exposure      2026-03-13 21:34:00.00  060.0", "2026-03-13 21:34:00.00, 060.0 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exposureLine);
    messages->Clear();
    // An earlier file is planted each time so that a refusal can be seen to remove it.
    drive.Write("night/m1-001.shf", "an earlier match");
    drive.Write("night/m1-001.gaia", std::string(c.exposureLine) + "\n" + stars);
    std::string refusal;
    const bool written = pipeline::WriteStarMatchFile(image, matcher, &refusal);
    if (c.listSays == nullptr) {
      EXPECT_TRUE(written);
      EXPECT_EQ(refusal, "");
      EXPECT_TRUE(messages->texts().empty());
      // 57 characters are the 12 of "m1-001.fit\r\n", the 43 of the Exposure line and its CR LF.
      EXPECT_EQ(Output().substr(0, 57), "m1-001.fit\r\n" + std::string(c.exposureLine) + "\r\n");
      continue;
    }
    EXPECT_FALSE(written);
    // The refusal quotes the list's date, time and exposure, then the frame's, in the same form.
    const std::string why =
        "the catalogue star list C:\\night\\m1-001.gaia dates the observation " +
        std::string(c.listSays) + "; the frame m1-001.fit 2026-03-14 21:34:00.00, 060.0 s";
    EXPECT_EQ(refusal, why);
    // The message shown puts the file's name in front of the refusal text and advice after it.
    EXPECT_EQ(messages->texts(),
              std::vector<std::string>{
                  "Star match file C:\\night\\m1-001.shf not written: " + why +
                  ".\n\n The report lines would carry the list's time. Make the list again for "
                  "this frame, or correct the frame's date and time (Edit Image Date/Time). "});
    EXPECT_FALSE(std::filesystem::exists(drive.root() / "night" / "m1-001.shf"));
  }
}

// The reduction dates the report lines from the Exposure line that the
// star match file copies from the list. A list without one (none at all,
// or one only in the first line, which holds no "Exposure" and is not
// copied, or a first line that holds "Exposure" but is none) is dated by
// the frame's own line, after the image name; a frame that does not know
// its date, start time and exposure is refused, and the earlier match's
// file goes.
TEST_F(StarMatchFile, AListWithoutAnExposureLineIsDatedByTheFrame) {
  SetStars({{5, 5}});
  const std::string star = CatalogLine(1, "1").substr(0, 52) + "     5.00     5.00" +
                           pipeline::StarLineTail(3, 3, 0) + "\r\n";
  // The frame's own line, in the list's Exposure format, built from dateObs, timeObs and exposure.
  const std::string frameLine = "Exposure      2026-03-14 21:30:00.25  120.5";
  struct Case {
    const char* name;
    const char* list;
    const char* copied;  // the list's header lines the file holds after the frame's line
    bool date, time, exposure;
  };
  // "Exposure list" is copied as a first line yet dates nothing, while the "Center" and uppercase
  // "EXPOSURE" first lines are dropped; in each written case the frame's line follows the image
  // name. The last three cases lack one of the frame's three values.
  const std::vector<Case> cases = {
      {"no header line", "", "", true, true, true},
      {"a first line without Exposure", "Center\n", "", true, true, true},
      {"a first line with Exposure that is none", "Exposure list\nCenter\n",
       "Exposure list\r\nCenter\r\n", true, true, true},
      {"an Exposure line in the first line only, uppercase",
       "EXPOSURE      2026-03-14 21:30:00.25  120.5\nCenter\n", "Center\r\n", true, true, true},
      {"a frame without a date", "Center\n", nullptr, false, true, true},
      {"a frame without a start time", "Center\n", nullptr, true, false, true},
      {"a frame without an exposure", "Center\n", nullptr, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages->Clear();
    image.dateObs = "2026-03-14";
    image.timeObs = "21:30:00.25";
    image.exposure = 120.5;
    image.TakeObservationTimeAsInHeader();
    // The flags are set after TakeObservationTimeAsInHeader, so each case's choice is the one in
    // force.
    image.headerStatesDate = c.date;
    image.headerStatesTime = c.time;
    image.headerStatesExposure = c.exposure;
    drive.Write("night/m1-001.shf", "an earlier match");
    drive.Write("night/m1-001.gaia", std::string(c.list) + CatalogLine(1, "1") + "\n");
    std::string refusal;
    const bool written = pipeline::WriteStarMatchFile(image, matcher, &refusal);
    if (c.copied != nullptr) {
      EXPECT_TRUE(written);
      EXPECT_TRUE(messages->texts().empty());
      EXPECT_EQ(Output(), "m1-001.fit\r\n" + frameLine + "\r\n" + c.copied + star);
      continue;
    }
    EXPECT_FALSE(written);
    // Each value the frame lacks is named in brackets in place of the value.
    const std::string why =
        std::string(
            "the catalogue star list C:\\night\\m1-001.gaia has no Exposure line, and the "
            "frame m1-001.fit states ") +
        (c.date ? "2026-03-14" : "(no date)") + " " + (c.time ? "21:30:00.25" : "(no start time)") +
        ", " + (c.exposure ? "120.5 s" : "(no exposure)");
    EXPECT_EQ(refusal, why);
    EXPECT_EQ(messages->texts(),
              std::vector<std::string>{
                  "Star match file C:\\night\\m1-001.shf not written: " + why +
                  ".\n\n The report lines would carry no date. Give the frame its date, start "
                  "time and exposure (Edit Image Date/Time, then Save), or make the list again "
                  "for it. "});
    EXPECT_FALSE(std::filesystem::exists(drive.root() / "night" / "m1-001.shf"));
  }
}

// The file of an earlier match must not be measured as this one.
TEST_F(StarMatchFile, AMissingListIsReportedAndLeavesNoEarlierFile) {
  // The earlier file must go even though nothing is written.
  drive.Write("night/m1-001.shf", "old");
  EXPECT_FALSE(pipeline::WriteStarMatchFile(image, matcher));
  EXPECT_EQ(messages->texts(), std::vector<std::string>{"Open error...C:\\night\\m1-001.gaia"});
  EXPECT_FALSE(std::filesystem::exists(drive.root() / "night" / "m1-001.shf"));
}

// While another run holds the image's work files (its program reads the
// star match file), a new match writes nothing and keeps that run's file;
// the run that holds them itself writes it.
TEST_F(StarMatchFile, AnotherRunsImageIsNotWrittenAndItsFileKept) {
  drive.Write("night/m1-001.gaia", "Exposure\n" + CatalogLine(1, "1") + "\n");
  drive.Write("night/m1-001.shf", "measured by a run");
  SetStars({{5, 5}});
  // The keeper holds on to the lock's descriptors after the lock object is destroyed, standing for
  // a run that has not ended.
  auto lock = std::make_unique<pipeline::WorkFileLock>("C:\\night\\", "m1-001");
  velmora::testing::DescriptorKeeper otherRun(lock->descriptors());
  lock.reset();
  EXPECT_FALSE(pipeline::WriteStarMatchFile(image, matcher));
  EXPECT_EQ(messages->texts(),
            std::vector<std::string>{
                "The work files of C:\\night\\m1-001 are in use by a run that has not ended: the "
                "star match file C:\\night\\m1-001.shf was not written. Try again once that run "
                "has ended."});
  // The run's file is left as it was.
  EXPECT_EQ(Output(), "measured by a run");
  // Ending the other run frees the work files.
  otherRun.End();

  // While this process holds the lock itself, the write goes ahead.
  const pipeline::WorkFileLock own("C:\\night\\", "m1-001");
  ASSERT_TRUE(pipeline::WriteStarMatchFile(image, matcher));
  EXPECT_EQ(Output().substr(0, 12), "m1-001.fit\r\n");
}

}  // namespace
