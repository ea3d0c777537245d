// The desktop program's objects, started for real under the offscreen
// platform: start-up files, opening images, status texts, zoom and scroll,
// save, reload and close.
#include "app/ui/window/application.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "app/ui/window/image_view.h"
#include "app/ui/window/image_window.h"
#include "app/ui/window/main_window.h"
#include "app/ui/window/workspace.h"
#include "app_fixture.h"
#include "platform/scripted_message_service.h"
#include "temp_drive.h"
#include "test_fits.h"

namespace fs = std::filesystem;
using namespace velmora::app;
using velmora::testing::TestFitsSpec;
using velmora::testing::WriteTestFits;

namespace {

// Each test gets its own C: drive, profile and application object, and
// starts the program itself.
class Application : public velmora::app::testing::AppFixture {
 protected:
  Application() { startWithoutArguments = false; }

  TestFitsSpec Ramp(int width, int height) {
    TestFitsSpec spec;
    spec.width = width;
    spec.height = height;
    spec.bitpix = 16;
    spec.bzero = 32768;
    for (int i = 0; i < width * height; ++i)
      spec.values.push_back(1000 + (i % width) * 10 + (i / width));
    spec.cards = {"DATE-OBS= '2024-03-01T21:30:00'", "EXPTIME =                 60.0"};
    return spec;
  }
};

TEST_F(Application, FirstStartCreatesTheStartFolderFilesAndOpensNothing) {
  ASSERT_TRUE(app->InitInstance({}));
  EXPECT_EQ(fs::file_size(drive.root() / "pellucor.ini"), 2088u);
  EXPECT_TRUE(fs::exists(drive.root() / "header.mpc"));
  EXPECT_TRUE(fs::exists(drive.root() / "CODE" / "centroid.setup"));
  EXPECT_EQ(app->CountOpenImages(), 0);
  EXPECT_EQ(app->automaticProcessing, 0);
  EXPECT_FLOAT_EQ(app->jpegQuality, 90.0f);
  EXPECT_EQ(app->textTool.faceName, "Times New Roman");
  EXPECT_EQ(app->textTool.foreground, 0xA0FFFFu);
  EXPECT_EQ(frame().workspace()->caption(), "TARNWIK UAB");
  EXPECT_TRUE(messages->texts().empty());
}

// Started from a folder that was deleted, the program says so and keeps its
// files in the root of drive C:, as the start folder's stand-in, never in
// the file system's root; its programs are looked for there too.
TEST_F(Application, AStartFolderThatIsGoneFallsBackToTheRootOfDriveC) {
  app.reset();
  messages->Clear();
  const fs::path gone = drive.root() / "gone";
  fs::create_directories(gone);
  fs::current_path(gone);
  fs::remove(gone);
  const bool rootHadSettings = fs::exists("/pellucor.ini");
  app = std::make_unique<velmora::app::Application>();
  const bool started = app->InitInstance({});
  fs::current_path(drive.root());
  ASSERT_TRUE(started);
  ASSERT_EQ(messages->texts().size(), 1u);
  EXPECT_EQ(messages->texts()[0],
            "The folder Velmora was started in cannot be read (was it deleted?).\n"
            "Its settings, MPC header and reports are kept in c:\\ instead.");
  EXPECT_EQ(app->startFolder, "c:\\");
  EXPECT_EQ(fs::file_size(drive.root() / "pellucor.ini"), 2088u);
  EXPECT_TRUE(fs::exists(drive.root() / "header.mpc"));
  EXPECT_EQ(fs::exists("/pellucor.ini"), rootHadSettings);
  EXPECT_EQ(QString::fromStdString(app->settings.centroidToolPath.str()).toLower(),
            "c:\\spotwell.exe");
}

TEST_F(Application, ProfileValuesAreRead) {
  {
    QSettings profile = velmora::app::Application::Profile();
    profile.setValue("Options/JpegQualityI", 75);
    profile.setValue("Options/JpegQualityF", 500);
  }
  ASSERT_TRUE(app->InitInstance({}));
  EXPECT_FLOAT_EQ(app->jpegQuality, 75.5f);
}

TEST_F(Application, CommandLineImageOpensOnceAndShowsItsSize) {
  WriteTestFits(drive.root() / "night" / "m1.fit", Ramp(64, 48));
  ASSERT_TRUE(app->InitInstance({"C:\\night\\m1.fit"}));
  ASSERT_EQ(app->CountOpenImages(), 1);
  ImageDocument* doc = app->ActiveDocument();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->title(), "m1.fit");
  EXPECT_EQ(frame().PaneText(4), "64x48x16");
  EXPECT_EQ(frame().PaneText(3), "----");
  EXPECT_EQ(doc->picture().width(), 64);
  // Opening it again activates the same document.
  EXPECT_EQ(app->OpenDocumentFile("c:\\NIGHT\\m1.fit"), doc);
  EXPECT_EQ(app->CountOpenImages(), 1);
}

TEST_F(Application, ABadFileIsReportedAndTheProgramStartsEmpty) {
  drive.Write("bad.fit", "SIMPLE  =  T  this is no FITS file");
  ASSERT_TRUE(app->InitInstance({"C:\\bad.fit"}));
  EXPECT_EQ(app->CountOpenImages(), 0);
  ASSERT_FALSE(messages->texts().empty());
  EXPECT_EQ(messages->texts().back(), "FITS READ ERROR..");
}

TEST_F(Application, OpenManyFromThePickerAndCloseAll) {
  for (const char* name : {"a.fit", "b.fits", "c.fts"})
    WriteTestFits(drive.root() / name, Ramp(16, 16));
  ASSERT_TRUE(app->InitInstance({}));
  app->automaticProcessing = 1;
  messages->QueueOpenFiles({"C:\\a.fit", "C:\\b.fits", "C:\\c.fts"});
  app->OnOpenImages();
  EXPECT_EQ(app->CountOpenImages(), 3);
  EXPECT_EQ(app->automaticProcessing, 0);
  app->OnCloseAllImages();
  EXPECT_EQ(app->CountOpenImages(), 0);
}

TEST_F(Application, ZoomStepsAndScrolling) {
  WriteTestFits(drive.root() / "big.fit", Ramp(800, 600));
  ASSERT_TRUE(app->InitInstance({"C:\\big.fit"}));
  ImageDocument* doc = app->ActiveDocument();
  ASSERT_NE(doc, nullptr);
  for (int i = 0; i < 10; ++i) doc->OnZoomIn();
  EXPECT_NEAR(doc->zoom, 2.0f, 1e-5);
  EXPECT_EQ(frame().PaneText(2), "Zoom= 200 %");
  doc->OnZoomIn();
  EXPECT_NEAR(doc->zoom, 4.0f, 1e-4);
  ImageView* view = doc->views().front();
  EXPECT_EQ(view->horizontalScrollBar()->maximum() + view->viewport()->width(),
            static_cast<int>(800 * doc->zoom));
  view->horizontalScrollBar()->setValue(300);
  EXPECT_EQ(view->scrollPosition().x(), 300);
  doc->OnZoomOneToOne();
  EXPECT_EQ(doc->zoom, 1.0f);
  EXPECT_EQ(frame().PaneText(2), "Zoom=100%");
  for (int i = 0; i < 30; ++i) doc->OnZoomOut();
  EXPECT_LT(doc->zoom, 0.1f);
}

TEST_F(Application, SaveAsFitsAndReload) {
  TestFitsSpec spec = Ramp(32, 32);
  spec.cards.push_back("XPIXSZ  =                  9.0");
  spec.cards.push_back("YPIXSZ  =                  9.0");
  spec.cards.push_back("FOCALLEN=               1000.0");
  WriteTestFits(drive.root() / "m2.fit", spec);
  ASSERT_TRUE(app->InitInstance({"C:\\m2.fit"}));
  ImageDocument* doc = app->ActiveDocument();
  ASSERT_NE(doc, nullptr);
  messages->QueueSaveFile("C:\\copy.fits");
  EXPECT_TRUE(doc->DoSave(QString(), true));
  EXPECT_TRUE(fs::exists(drive.root() / "copy.fits"));
  EXPECT_EQ(doc->title(), "copy.fits");
  // A name the writers do not know is refused.
  EXPECT_FALSE(doc->OnSaveDocument("C:\\copy.png"));
  doc->ReloadFromFile();
  EXPECT_TRUE(doc->hasBitmap());
  // The window now holds the saved file: its work files are named after it
  // and Reload reads it; after it went away the window stays open without
  // a picture.
  EXPECT_EQ(doc->image.baseName, "copy");
  EXPECT_EQ(doc->image.extension, "fits");
  const std::string bytes = drive.Read("copy.fits");
  fs::remove(drive.root() / "copy.fits");
  doc->ReloadFromFile();
  EXPECT_FALSE(doc->hasBitmap());
  ASSERT_FALSE(messages->texts().empty());
  EXPECT_EQ(messages->texts().back(), "fits error");
  // Once the file is back, the same window reloads it, unturned.
  drive.Write("copy.fits", bytes);
  doc->flipped = 1;
  doc->ReloadFromFile();
  EXPECT_TRUE(doc->hasBitmap());
  EXPECT_EQ(doc->flipped, 0);
  EXPECT_EQ(frame().PaneText(3), "----");
}

TEST_F(Application, SaveAllWritesUnderscorePCopies) {
  WriteTestFits(drive.root() / "m31.fits", Ramp(16, 16));
  ASSERT_TRUE(app->InitInstance({"C:\\m31.fits"}));
  app->OnSaveAllImages();
  EXPECT_TRUE(fs::exists(drive.root() / "m31_P.fits"));
  EXPECT_EQ(messages->texts().back(), "All images were successfully saved !!");
}

TEST_F(Application, DoubleImagesAreConvertedNotShown) {
  TestFitsSpec spec = Ramp(8, 8);
  spec.bitpix = -64;
  spec.bzero = 0;
  WriteTestFits(drive.root() / "d.fit", spec);
  ASSERT_TRUE(app->InitInstance({"C:\\d.fit"}));
  EXPECT_EQ(app->CountOpenImages(), 0);
  EXPECT_TRUE(fs::exists(drive.root() / "d_32bit.fit"));
  EXPECT_EQ(messages->texts().back(),
            "The file has been converted to 32-bit Floating Point  \n\nNew file is : d_32bit.fit");
  EXPECT_NE(app->OpenDocumentFile("C:\\d_32bit.fit"), nullptr);
}

TEST_F(Application, StartUpDeletesOnlyItsOwnBatchFiles) {
  drive.Write("centroid1.bat", "x");
  drive.Write("ASTROMT1.BAT", "x");
  drive.Write("user.bat", "echo mine");
  ASSERT_TRUE(app->InitInstance({}));
  EXPECT_FALSE(fs::exists(drive.root() / "centroid1.bat"));
  EXPECT_FALSE(fs::exists(drive.root() / "ASTROMT1.BAT"));
  EXPECT_TRUE(fs::exists(drive.root() / "user.bat"));
}

TEST_F(Application, PlacementIsKeptInTheProfile) {
  ASSERT_TRUE(app->InitInstance({}));
  frame().close();
  QSettings profile = velmora::app::Application::Profile();
  EXPECT_TRUE(profile.contains("Screen/left"));
  EXPECT_EQ(profile.value("Screen/maximized").toInt(), 0);
}

TEST_F(Application, FullScreenHidesAndRestoresTheBars) {
  ASSERT_TRUE(app->InitInstance({}));
  frame().OnFullScreen();
  EXPECT_TRUE(frame().fullScreen());
  EXPECT_TRUE(frame().Action(kCmdFullScreen)->isChecked());
  frame().OnFullScreen();
  EXPECT_FALSE(frame().fullScreen());
}

}  // namespace

namespace {

TEST_F(Application, PasteMakesAGreyImageWindowFromTheClipboard) {
  ASSERT_TRUE(app->InitInstance({}));
  QImage colour(40, 30, QImage::Format_RGB32);
  colour.fill(qRgb(200, 100, 50));
  QGuiApplication::clipboard()->setImage(colour);
  ImageDocument* doc = frame().PasteClipboardImage();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->title(), "Clipboard Image 1");
  ASSERT_TRUE(doc->hasBitmap());
  EXPECT_EQ(doc->picture().size(), QSize(40, 30));
  const QRgb shown = doc->picture().pixel(5, 5);
  EXPECT_EQ(qRed(shown), qGreen(shown));
  EXPECT_EQ(qGreen(shown), qBlue(shown));
  EXPECT_NEAR(qRed(shown), qGray(qRgb(200, 100, 50)), 6);
  // Nothing on the clipboard: an empty window with the next number.
  QGuiApplication::clipboard()->clear();
  ImageDocument* empty = frame().PasteClipboardImage();
  EXPECT_EQ(empty->title(), "Clipboard Image 2");
  EXPECT_FALSE(empty->hasBitmap());
}

}  // namespace
