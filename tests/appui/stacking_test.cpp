// The stacking dialog on two open images: the checks at opening, the stack
// along the stars and along an object's motion (ephemeris from a local
// fixture) and the stack files.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QSettings>
#include <cmath>
#include <filesystem>

#include "app/ui/star_tools/stacking_dialog.h"
#include "app/ui/window/application.h"
#include "app/ui/window/image_document.h"
#include "app_fixture.h"
#include "fixture_http_server.h"
#include "platform/scripted_message_service.h"
#include "temp_drive.h"
#include "test_fits.h"

using namespace velmora::app;
using velmora::platform::ScopedScriptedMessages;
using velmora::testing::FixtureHttpServer;
using velmora::testing::FixtureRequest;
using velmora::testing::FixtureResponse;
using velmora::testing::TempDrive;
using velmora::testing::TestFitsSpec;
using velmora::testing::WriteTestFits;

namespace {

// An astrometry result line with its fields at their columns.
std::string StarLine(const char* ra, const char* dec, double x, double y) {
  // The line starts as 90 blanks so each field is overwritten in place without changing its
  // length; put takes 1-based columns, so right ascension begins at index 14, declination at 28, x
  // at 52, y at 61 and the last field at 71, which ends at index 81, inside the line.
  std::string line(90, ' ');
  auto put = [&line](size_t column, const std::string& text) {
    line.replace(column - 1, text.size(), text);
  };
  put(15, ra);
  put(29, dec);
  char number[32];
  // Width 9 fills the columns from 53 up to where y begins at 62; for example, x = 20 becomes "
  // 20.00".
  std::snprintf(number, sizeof number, "%9.2f", x);
  put(53, number);
  std::snprintf(number, sizeof number, "%9.2f", y);
  put(62, number);
  put(72, "    5000.0");
  return line + "\r\n";
}

// Plate centre 10:00:00 +00:00:00 at 2 arcseconds per pixel on 40 x 40.
std::string ResultFile() {
  // Three header lines come first, then four stars each 10 pixels from (20, 20): 20 arcseconds
  // north or south is 10 pixels at 2 arcseconds a pixel, and 1.333 seconds of right ascension
  // times 15 is also 20 arcseconds at declination 0. The star with the smaller right ascension has
  // the larger x.
  return "h1\r\nh2\r\nh3\r\n" + StarLine("10 00 00.000", "+00 00 20.00", 20, 30) +
         StarLine("10 00 00.000", "-00 00 20.00", 20, 10) +
         StarLine("09 59 58.667", "+00 00 00.01", 30, 20) +
         StarLine("10 00 01.333", "+00 00 00.01", 10, 20) +
         "Axis          10 00 00.000  +00 00 00.00\r\n";
}

// The header lines come before the $$SOE marker, and the answer rows lie between $$SOE and $$EOE.
const char* const kHorizonsHead =
    "*******************************************************************************\n"
    "Ephemeris / WWW_USER Fri Mar 01 21:40:00 2024 Pasadena, USA      / Horizons\n"
    " Date__(UT)__HR:MN, , , R.A._(ICRF), DEC_(ICRF), APmag, S-brt, ...\n"
    "*******************************************************************************\n";

// One Horizons answer: the object at right ascension 10 00 00.00 and the
// given declination, moving 1.5 arcseconds a minute towards position angle 0.
std::string HorizonsAnswer(const char* dec) {
  // The row is 125 blanks with fields written at fixed offsets: right ascension at 0–10,
  // declination at 13–23, rate at 93–98 and position angle at 105–110.
  std::string fields(125, ' ');
  fields.replace(0, 11, "10 00 00.00");
  fields.replace(13, 11, dec);
  fields.replace(93, 6, "  1.50");
  fields.replace(105, 6, "  0.00");
  return std::string(kHorizonsHead) + "$$SOE\n 2024-Mar-01 21:30, , , " + fields + "\n$$EOE\n";
}

// Image writes a 16-bit frame under obs, adds the astrometry result when asked, and opens it in
// the application, so each test starts with its frames already open as documents.
class Stacking : public velmora::app::testing::AppFixture {
 protected:
  // A 40 x 40 frame of `value`; a 3 x 3 spot of `object` more at (objectX,
  // objectY) when object is not 0.
  void Image(const std::string& name, int value, bool astrometry = true,
             const char* time = "21:30:00", int object = 0, int objectX = 0, int objectY = 0) {
    TestFitsSpec spec;
    spec.width = 40;
    spec.height = 40;
    spec.bitpix = 16;
    spec.bzero = 32768;
    spec.values.assign(40 * 40, value);
    // The object test in the loop condition skips the spot when object is 0. For objectX 20 and
    // objectY 14, rows 13–15 and columns 19–21 get the extra value; the centre must be between 1
    // and 38, or the index leaves the buffer.
    for (int r = objectY - 1; object != 0 && r <= objectY + 1; ++r) {
      for (int c = objectX - 1; c <= objectX + 1; ++c) spec.values[r * 40 + c] += object;
    }
    spec.cards = {std::string("DATE-OBS= '2024-03-01T") + time + "'",
                  "EXPTIME =                 60.0", "OBJECT  = '2024 AB'"};
    WriteTestFits(drive.root() / "obs" / (name + ".fits"), spec);
    // Without this .ast1 file the frame has no astrometry, which is what the dialog refuses at
    // opening.
    if (astrometry) drive.Write("obs/" + name + ".ast1", ResultFile());
    // ASSERT_NE in this void helper returns only from the helper; the calling test goes on after
    // the failure is recorded.
    ASSERT_NE(app->OpenDocumentFile(QString::fromStdString("C:\\obs\\" + name + ".fits")), nullptr);
  }
};

TEST_F(Stacking, OpeningRefusesImagesWithoutAstrometry) {
  Image("a", 1000);
  Image("b", 1000, false);
  StackingDialog dialog;
  EXPECT_FALSE(dialog.OnInitDialog());
  EXPECT_EQ(messages->texts().back(), "  Not exist astrometry for this image ");
}

// The mean of 1000 and 3000 is 2000. The stale stack.xy written first must be gone afterwards.
TEST_F(Stacking, AlongTheStarsTheMeanIsSavedAndNoStackFilesAreWritten) {
  Image("a", 1000);
  Image("b", 3000);
  drive.Write("obs/stack.xy", "\"old\"  10.00  10.00  0.0  3.0  0.0 \r\n");
  StackingDialog dialog;
  ASSERT_TRUE(dialog.OnInitDialog());
  // Two arcseconds a pixel follows from the result file: 20 arcseconds over 10 pixels.
  EXPECT_NEAR(app->Documents()[0]->image.skyScale, 2.0, 0.01);
  dialog.alignCheck()->setChecked(true);
  // The mode handler is called by hand after the check box changes, before alignment.
  dialog.OnAlignModeChanged();
  dialog.AlignAllAstrometric();
  dialog.StackAllMean();
  ASSERT_NE(dialog.stackedDocument, nullptr);
  EXPECT_NEAR(dialog.stackedDocument->image.PixelValueAt(20, 20), 2000, 1);
  EXPECT_EQ(dialog.stackedDocument->image.markedCount, 0);
  EXPECT_FALSE(std::filesystem::exists(drive.root() / "obs" / "stack.xy"));
  EXPECT_FALSE(std::filesystem::exists(drive.root() / "obs" / "stack.ref"));
  EXPECT_FALSE(std::filesystem::exists(drive.root() / "obs" / "stack.shf"));
  EXPECT_EQ(dialog.stackedDocument->image.knownObjectShown, 0);
}

TEST_F(Stacking, AlongTheObjectTheEphemerisDecidesAndTheStackFilesFollow) {
  Image("a", 1000);
  Image("b", 1000);
  // Below, stack.shf is expected to keep the lines after the name, with stack.fit as the name and
  // without the closing star line.
  drive.Write("obs/a.shf", "a.fits\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\nstar\r\n");
  bool found = true;
  FixtureHttpServer server([&found](const FixtureRequest&) {
    FixtureResponse response;
    std::string fields(125, ' ');
    fields.replace(0, 11, "10 00 00.00");
    fields.replace(13, 11, "+00 00 00.0");
    fields.replace(93, 6, "  1.50");
    // Here the position angle is 90, where HorizonsAnswer uses 0.
    fields.replace(105, 6, " 90.00");
    response.body = found ? std::string(kHorizonsHead) + "$$SOE\n 2024-Mar-01 21:30, , , " +
                                fields + "\n$$EOE\n"
                          : std::string(kHorizonsHead) + "No matches found.\n";
    return response;
  });
  {
    StackingDialog dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    dialog.horizonsAddress = server.address();
    // With found false the server answers "No matches found.", and exactly one message may result,
    // with no stack and no stack.fit.
    found = false;
    messages->Clear();
    dialog.FindObjectAndStack();
    // Said once, by the reader.
    EXPECT_EQ(messages->texts(), std::vector<std::string>{"OBJECT NOT FOUND"});
    EXPECT_EQ(dialog.stackedDocument, nullptr);
    EXPECT_FALSE(std::filesystem::exists(drive.root() / "obs" / "stack.fit"));
    found = true;
    dialog.FindObjectAndStack();
    // On failure, every message is joined with "|" to show why no stack was made.
    ASSERT_NE(dialog.stackedDocument, nullptr) << [&] {
      std::string all;
      for (const std::string& t : messages->texts()) all += t + "|";
      return all;
    }();
    EXPECT_EQ(dialog.stackedDocument->image.knownObjectShown, 1);
    EXPECT_DOUBLE_EQ(dialog.stackedDocument->image.knownObjectRate, 1.5);
  }
  EXPECT_EQ(drive.Read("obs/stack.ref"), "C:\\obs\\a");
  EXPECT_EQ(drive.Read("obs/stack.shf"), "stack.fit\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n");
}

// The object moves between the frames: each frame's ephemeris answer is
// its own (12 arcseconds, 6 pixels, further north on the second frame), and
// the stack follows the object, so its light adds up on the pixel where it
// was at the reference time, while a stack along the stars spreads it.
TEST_F(Stacking, AlongTheObjectEachFrameFollowsItsOwnEphemerisAnswer) {
  struct Run {
    bool alongStars;
    double atReference, atLaterPlace;
  };
  // Along the object, both spots land on (20, 14), so the mean is 5000 there and 1000 at (20, 20).
  // Along the stars, each place has the spot in only one frame: (5000 + 1000) / 2 = 3000.
  for (const Run& run : {Run{false, 1000 + 4000, 1000}, Run{true, 1000 + 2000, 1000 + 2000}}) {
    SCOPED_TRACE(run.alongStars ? "along the stars" : "along the object");
    Image("a", 1000, true, "21:30:00", 4000, 20, 14);
    // The second frame is 4 minutes later with its spot 6 rows further, which is 12 arcseconds at
    // 2 arcseconds a pixel, matching the second ephemeris answer.
    Image("b", 1000, true, "21:34:00", 4000, 20, 20);
    std::vector<std::string> starts;
    FixtureHttpServer server([&starts](const FixtureRequest& request) {
      const std::string start = request.query()["START_TIME"];
      starts.push_back(start);
      FixtureResponse response;
      // The first frame's mid-exposure is 21:30:30, the second's 21:34:30.
      response.body = HorizonsAnswer(start.find(" 01.896") != std::string::npos ? "+00 00 00.0"
                                                                                : "+00 00 12.0");
      return response;
    });
    StackingDialog dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    dialog.horizonsAddress = server.address();
    if (run.alongStars) {
      dialog.alignCheck()->setChecked(true);
      dialog.OnAlignModeChanged();
      dialog.AlignAllAstrometric();
      dialog.StackAllMean();
    } else {
      dialog.FindObjectAndStack();
      // There is one request for each frame, and each has its own start time.
      ASSERT_EQ(starts.size(), 2u);
      EXPECT_NE(starts[0], starts[1]);
    }
    ASSERT_NE(dialog.stackedDocument, nullptr);
    const velmora::image::FitsImage& stack = dialog.stackedDocument->image;
    EXPECT_NEAR(stack.PixelValueAt(20, 14), run.atReference, 2);
    EXPECT_NEAR(stack.PixelValueAt(20, 20), run.atLaterPlace, 2);
    // Closing all images lets the next run's dialog see only its own two frames.
    app->OnCloseAllImages();
  }
}

}  // namespace
