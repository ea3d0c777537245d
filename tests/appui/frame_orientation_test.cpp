// A frame turned in the desktop program, as a user turns it: "Vertical
// Flip", "Mirror" and "Rotate 180" from the View menu. The status-bar
// readout names each pixel's true sky position and the compass points to
// the true east and north after every turn; Save As writes a header that
// gives every pixel the sky it showed, and the saved frame opened again
// reads the same. A date, time and exposure corrected in the date dialog
// are saved and come back.
#include <QImage>
#include <QTest>
#include <cmath>
#include <filesystem>

#include "app/ui/settings/date_time_dialog.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "app/ui/window/image_view.h"
#include "app/ui/window/view_geometry.h"
#include "app_fixture.h"
#include "fitsverify.h"
#include "wcs_evaluator.h"

namespace fs = std::filesystem;
using velmora::testing::ArcsecondsBetween;
using velmora::testing::ReadWcsEvaluator;
using velmora::testing::TestFitsSpec;
using velmora::testing::WcsEvaluator;
using velmora::testing::WriteTestFits;

namespace velmora::app::testing {
namespace {

class FrameOrientation : public AppFixture {
 protected:
  // 200 x 150 pixels with two stars; its WCS turned 20 degrees with axis
  // scales 2 % apart, the reference pixel off the centre.
  ImageDocument* OpenWcsFrame(const std::string& name) {
    TestFitsSpec spec = StarFieldSpec({{40, 60}, {150, 100}});
    spec.cards = {"DATE-OBS= '2021-03-15T04:05:06'",
                  "EXPTIME =                 60.0",
                  "CTYPE1  = 'RA---TAN'",
                  "CTYPE2  = 'DEC--TAN'",
                  "CRPIX1  =                100.5",
                  "CRPIX2  =                70.25",
                  "CRVAL1  =               150.25",
                  "CRVAL2  =                 20.5",
                  "CD1_1   =  -2.610257279961E-04",
                  "CD1_2   =  -9.690570727561E-05",
                  "CD2_1   =  -9.500559536824E-05",
                  "CD2_2   =   2.662462425560E-04"};
    fs::create_directories(drive.root() / "wcs");
    WriteTestFits(drive.root() / "wcs" / name, spec);
    app->settings.useWcsForRaDec = 1;
    ImageDocument* doc = app->OpenDocumentFile(QString::fromStdString("C:\\wcs\\" + name));
    EXPECT_NE(doc, nullptr);
    if (!doc) return nullptr;
    doc->views().front()->parentWidget()->resize(420, 340);
    doc->OnZoomOneToOne();
    return doc;
  }

  static QPoint ClientOf(ImageDocument* doc, int x, int r) {
    const QPoint s = doc->views().front()->scrollPosition();
    const int screenRow = doc->displayBitmap->height() - 1 - r;
    return {static_cast<int>((x + 0.5) * doc->zoom) - s.x(),
            static_cast<int>((screenRow + 0.5) * doc->zoom) - s.y()};
  }

  // The status-bar readout of image column x, buffer row r.
  QString Readout(ImageDocument* doc, int x, int r) {
    ImageView* view = doc->views().front();
    SendMouse(view->viewport(), QEvent::MouseMove, ClientOf(doc, x, r), Qt::NoButton, Qt::NoButton);
    return frame().PaneText(0);
  }
};

// The screen angle (degrees counter-clockwise from the screen's right; the
// view shows buffer row 0 at the bottom) in which the sky's east or north
// lies, by the header the frame came with.
double TrueAngle(const WcsEvaluator& wcs, bool columns, bool rows, bool north) {
  auto sky = [&](double x, double r, double& xi, double& eta) {
    const double x0 = columns ? 199 - x : x, r0 = rows ? 149 - r : r;
    double ra, dec;
    wcs.Sky(x0 + 1, r0 + 1, ra, dec);
    xi = std::remainder(ra - 150.25, 360.0) * std::cos(20.5 * M_PI / 180);
    eta = dec - 20.5;
  };
  double xi0, eta0, xi1, eta1, xi2, eta2;
  sky(100, 75, xi0, eta0);
  sky(101, 75, xi1, eta1);
  sky(100, 76, xi2, eta2);
  const double a = xi1 - xi0, b = xi2 - xi0, c = eta1 - eta0, d = eta2 - eta0;
  const double det = a * d - b * c;
  // The pixel step that goes one unit east (or north): J^-1 (1, 0) or (0, 1).
  const double dx = north ? -b / det : d / det, dr = north ? a / det : -c / det;
  return std::atan2(dr, dx) * 180 / M_PI;
}

bool GreenNear(const QImage& picture, double x, double y) {
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const QColor c = picture.pixelColor(static_cast<int>(std::lround(x)) + dx,
                                          static_cast<int>(std::lround(y)) + dy);
      if (c.green() == 255 && c.red() == 0 && c.blue() == 0) return true;
    }
  }
  return false;
}

TEST_F(FrameOrientation, TurnsKeepTheReadoutTheCompassAndTheSavedHeaderTrue) {
  ImageDocument* doc = OpenWcsFrame("turn.fit");
  ASSERT_NE(doc, nullptr);
  const WcsEvaluator original = ReadWcsEvaluator(drive.Read("wcs/turn.fit").substr(0, 2880));
  app->orientationOverlay = 1;
  // The last pixel is the first: after a turn the readout of the pixel
  // under a mouse that did not move is made anew.
  const int pixels[][2] = {{100, 75},  {0, 0},   {199, 149}, {40, 60},
                           {150, 100}, {7, 140}, {100, 75}};
  bool columns = false, rows = false;
  for (int command : {kCmdVerticalFlip, kCmdMirror, kCmdRotate180, kCmdMirror}) {
    SCOPED_TRACE(command);
    app->mainWindow()->RunCommand(command);
    columns ^= command != kCmdVerticalFlip;
    rows ^= command != kCmdMirror;
    for (const auto& p : pixels) {
      const QString text = Readout(doc, p[0], p[1]);
      double ra, dec, trueRa, trueDec;
      ASSERT_TRUE(ReadoutSky(text, ra, dec)) << text.toStdString();
      original.Sky((columns ? 199 - p[0] : p[0]) + 1, (rows ? 149 - p[1] : p[1]) + 1, trueRa,
                   trueDec);
      // The readout shows 0.01 s of RA and 0.1" of declination.
      EXPECT_LT(ArcsecondsBetween(trueRa, trueDec, ra, dec), 0.3)
          << p[0] << "," << p[1] << ": " << text.toStdString();
    }
    // The compass: the angles it draws, and green where its arrows are.
    const image::FitsImage& img = doc->image;
    const double east = EastArrowAngle(img.rotation, img.drawFlipX, img.drawFlipY);
    const double north = NorthArrowAngle(east, img.drawFlipX, img.drawFlipY);
    EXPECT_NEAR(std::remainder(east - TrueAngle(original, columns, rows, false), 360.0), 0, 1.5);
    EXPECT_NEAR(std::remainder(north - TrueAngle(original, columns, rows, true), 360.0), 0, 1.5);
    ImageView* view = doc->views().front();
    view->viewport()->repaint();
    const QImage picture = view->viewport()->grab().toImage();
    const OverlaySizes sizes = OrientationOverlaySizes(doc->zoom);
    for (double angle : {east, north}) {
      const double t = angle * M_PI / 180, half = sizes.length * 0.5;
      EXPECT_TRUE(
          GreenNear(picture, sizes.offset + std::cos(t) * half, sizes.offset - std::sin(t) * half))
          << angle;
      EXPECT_FALSE(
          GreenNear(picture, sizes.offset - std::cos(t) * half, sizes.offset + std::sin(t) * half))
          << angle;
    }
  }
  // Mirrored and flipped in all: Save As, then the saved file read again.
  messages->QueueSaveFile("C:\\wcs\\turned.fit");
  ASSERT_TRUE(doc->DoSave(QString(), true));
  EXPECT_EQ(velmora::testing::FitsverifyProblems(drive.root() / "wcs" / "turned.fit"), "");
  const std::string saved = drive.Read("wcs/turned.fit");
  const WcsEvaluator header = ReadWcsEvaluator(saved.substr(0, saved.find("END     ") + 80));
  for (int r = 0; r < 150; r += 7) {
    for (int x = 0; x < 200; x += 9) {
      double ra0, dec0, ra1, dec1;
      original.Sky((columns ? 199 - x : x) + 1, (rows ? 149 - r : r) + 1, ra0, dec0);
      header.Sky(x + 1, r + 1, ra1, dec1);
      EXPECT_LT(ArcsecondsBetween(ra0, dec0, ra1, dec1), 1e-5) << x << "," << r;
    }
  }
  fs::copy_file(drive.root() / "wcs" / "turned.fit", drive.root() / "wcs" / "reopened.fit");
  ImageDocument* reopened = app->OpenDocumentFile("C:\\wcs\\reopened.fit");
  ASSERT_NE(reopened, nullptr);
  reopened->views().front()->parentWidget()->resize(420, 340);
  reopened->OnZoomOneToOne();
  for (const auto& p : pixels) {
    double ra0, dec0, ra1, dec1;
    const QString before = Readout(doc, p[0], p[1]), after = Readout(reopened, p[0], p[1]);
    ASSERT_TRUE(ReadoutSky(before, ra0, dec0) && ReadoutSky(after, ra1, dec1));
    EXPECT_LT(ArcsecondsBetween(ra0, dec0, ra1, dec1), 0.2)
        << before.toStdString() << " / " << after.toStdString();
  }
  EXPECT_EQ(reopened->image.flipX, doc->image.flipX);
  EXPECT_EQ(reopened->image.flipY, doc->image.flipY);
  EXPECT_NEAR(reopened->image.rotation, doc->image.rotation, 1e-6);
}

// The date dialog's date, start time and exposure, saved over the frame,
// are what the frame says when it is opened again.
TEST_F(FrameOrientation, ACorrectedDateSurvivesSaveAndReopen) {
  ImageDocument* doc = OpenWcsFrame("dated.fit");
  ASSERT_NE(doc, nullptr);
  WhenShown<DateTimeDialog>([](DateTimeDialog& dialog) {
    dialog.dateEdit->setFocus();
    dialog.dateEdit->setCursorPosition(0);
    QTest::keyClicks(dialog.dateEdit, "20210316");
    dialog.timeEdit->setFocus();
    dialog.timeEdit->setCursorPosition(0);
    QTest::keyClicks(dialog.timeEdit, "01020350");
    dialog.exposureEdit->setFocus();
    dialog.exposureEdit->selectAll();
    QTest::keyClicks(dialog.exposureEdit, "300");
    QTest::mouseClick(dialog.okButton, Qt::LeftButton);
  });
  app->mainWindow()->RunCommand(kCmdEditDateTime);
  ASSERT_EQ(doc->image.dateObs, "2021-03-16");
  ASSERT_EQ(doc->image.timeObs, "01:02:03.50");
  ASSERT_EQ(doc->image.exposure, 300);
  EXPECT_EQ(doc->image.mpcDate, "2021 03 16.04483218");
  // Saved over itself (the save dialog asks before it replaces the file).
  messages->QueueSaveFile("C:\\wcs\\dated.fit");
  ASSERT_TRUE(doc->DoSave("C:\\wcs\\dated.fit", true));
  EXPECT_EQ(velmora::testing::FitsverifyProblems(drive.root() / "wcs" / "dated.fit"), "");
  doc->ReloadFromFile();
  EXPECT_EQ(doc->image.dateObs, "2021-03-16");
  EXPECT_EQ(doc->image.timeObs, "01:02:03.50");
  EXPECT_EQ(doc->image.exposure, 300);
  EXPECT_EQ(doc->image.mpcDate, "2021 03 16.04483218");
  EXPECT_TRUE(messages->texts().empty()) << messages->texts().front();
}

}  // namespace
}  // namespace velmora::app::testing
