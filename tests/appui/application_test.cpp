// The desktop program's objects, started for real under the offscreen
// platform: start-up files, opening images, status texts, zoom and scroll,
// save, reload and close.
#include "app/ui/window/application.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <csignal>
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

// A profile edited by hand, or written by another version: every value out
// of its range is named with its key, value and range in one message, its
// default is used and written back (the message comes once), the values in
// range are kept, and the window opens on the screen.
TEST_F(Application, ProfileValuesOutOfRangeAreNamedAndReplacedByTheirDefaults) {
  {
    QSettings profile = velmora::app::Application::Profile();
    profile.setValue("Options/JpegQualityI", 4000000000LL);
    profile.setValue("Options/JpegQualityF", 250);
    profile.setValue("TextTool/lfWeight", -5);
    profile.setValue("TextTool/fcolor", "red");
    profile.setValue("TextTool/roundradius", 90);
    profile.setValue("Screen/left", 300);
    profile.setValue("Screen/right", 100);
    profile.setValue("Screen/bottom", "1e9");
  }
  ASSERT_TRUE(app->InitInstance({}));
  EXPECT_FLOAT_EQ(app->jpegQuality, 90.25f);
  EXPECT_EQ(app->textTool.weight, 0);
  EXPECT_EQ(app->textTool.foreground, 0xA0FFFFu);
  EXPECT_EQ(app->textTool.roundRadius, 90);
  // One message for the window's place, read first, one for the rest.
  ASSERT_EQ(messages->texts().size(), 2u);
  EXPECT_NE(messages->texts()[0].find("\nScreen/bottom = \"1e9\" is outside"), std::string::npos);
  const std::string options = messages->texts()[1];
  for (const char* line :
       {"Setting out of range in the profile ",
        "\nOptions/JpegQualityI = \"4000000000\" is outside a whole number from 0 to 100; 90 is "
        "used",
        "\nTextTool/lfWeight = \"-5\" is outside a whole number from 0 to 1000; 0 is used",
        "\nTextTool/fcolor = \"red\" is outside a whole number from 0 to 16777215; 10551295 is "
        "used"}) {
    EXPECT_NE(options.find(line), std::string::npos) << line << "\n" << options;
  }
  const QRect placed = frame().frameGeometry();
  EXPECT_GT(placed.width(), 100);
  EXPECT_GT(placed.height(), 100);
  QSettings profile = velmora::app::Application::Profile();
  EXPECT_EQ(profile.value("Options/JpegQualityI").toInt(), 90);
  EXPECT_EQ(profile.value("TextTool/roundradius").toInt(), 90);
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

// Files opened together, by File > Open and by Open and Process, that
// cannot be read each name themselves in the reader's message: among many,
// the user sees which one failed.
TEST_F(Application, EveryFileThatCannotBeReadIsNamed) {
  ASSERT_TRUE(app->InitInstance({}));
  WriteTestFits(drive.root() / "night" / "good.fit", Ramp(32, 32));
  drive.Write("night/empty.fit", "");
  drive.Write("night/cut.fit", drive.Read("night/good.fit").substr(0, 400));
  const std::vector<std::string> named = {
      "C:\\night\\empty.fit\n\n Read error ! \n\n the file is empty ",
      "C:\\night\\cut.fit\n\n Read error ! \n\n the file ends inside its header (no END card) "};
  auto shown = [&](const std::string& text) {
    const auto& texts = messages->texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
  const std::vector<std::string> files = {"C:\\night\\empty.fit", "C:\\night\\good.fit",
                                          "C:\\night\\cut.fit"};
  messages->QueueOpenFiles(files);
  frame().RunCommand(kCmdFileOpen);
  EXPECT_EQ(app->CountOpenImages(), 1);
  for (const std::string& text : named) EXPECT_TRUE(shown(text)) << text;
  app->OnCloseAllImages();
  messages->Clear();
  messages->QueueOpenFiles({files[0], files[2]});
  messages->QueueAnswer(velmora::platform::Answer::Yes);
  frame().RunCommand(kCmdOpenAndProcess);
  for (const std::string& text : named) EXPECT_TRUE(shown(text)) << text;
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

TEST_F(Application, ClosingAsksBeforeChangesThatWereNotSavedAreDropped) {
  WriteTestFits(drive.root() / "a.fit", Ramp(96, 96));
  WriteTestFits(drive.root() / "b.fit", Ramp(96, 96));
  ASSERT_TRUE(app->InitInstance({"C:\\a.fit"}));
  ImageDocument* a = app->ActiveDocument();
  ImageDocument* b = app->OpenDocumentFile("C:\\b.fit");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  messages->Clear();
  // Opened and looked at: closed without a question.
  EXPECT_FALSE(a->modified());
  // AutoFlat changes the pixels of every open frame.
  frame().RunCommand(kCmdAutoFlat);
  EXPECT_TRUE(a->modified());
  EXPECT_TRUE(b->modified());
  messages->QueueAnswer(velmora::platform::Answer::No);
  frame().RunCommand(kCmdCloseAllImages);
  EXPECT_EQ(app->CountOpenImages(), 2);
  ASSERT_EQ(messages->texts().size(), 1u);
  EXPECT_EQ(messages->texts()[0],
            "These images have changes that are not saved:\n   a.fit\n   b.fit\n\n"
            "Close them without saving ?");
  // Ending the program asks the same, and stays when told to.
  messages->QueueAnswer(velmora::platform::Answer::No);
  EXPECT_FALSE(frame().close());
  EXPECT_EQ(app->CountOpenImages(), 2);
  // One saved (over its own file) is no longer asked about.
  messages->Clear();
  messages->QueueSaveFile("C:\\b.fit");
  EXPECT_TRUE(b->DoSave(b->pathName(), true));
  EXPECT_FALSE(b->modified());
  messages->QueueAnswer(velmora::platform::Answer::Yes);
  frame().RunCommand(kCmdCloseAllImages);
  EXPECT_EQ(app->CountOpenImages(), 0);
  ASSERT_EQ(messages->texts().size(), 1u);
  EXPECT_EQ(
      messages->texts()[0],
      "These images have changes that are not saved:\n   a.fit\n\nClose them without saving ?");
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

TEST_F(Application, NumberPadKeysZoomTheImageUnderTheKeyboard) {
  WriteTestFits(drive.root() / "big.fit", Ramp(400, 300));
  ASSERT_TRUE(app->InitInstance({"C:\\big.fit"}));
  ImageDocument* doc = app->ActiveDocument();
  ASSERT_NE(doc, nullptr);
  ImageView* view = doc->views().front();
  // The keys as the window system delivers them to the focused image,
  // without the help of a shortcut (which never matches them on X11).
  auto press = [view](Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(view, &event);
  };
  press(Qt::Key_Plus, Qt::KeypadModifier);
  press(Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_NEAR(doc->zoom, 1.2f, 1e-5);
  press(Qt::Key_Slash, Qt::KeypadModifier);
  EXPECT_EQ(doc->zoom, 1.0f);
  press(Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_NEAR(doc->zoom, 0.9f, 1e-5);
  EXPECT_EQ(frame().PaneText(2), "Zoom=90.0 %");
  // The same characters off the number pad are no zoom keys.
  press(Qt::Key_Plus, Qt::NoModifier);
  EXPECT_NEAR(doc->zoom, 0.9f, 1e-5);
}

// A save killed while it wrote (the power went, the program was killed)
// leaves its temporary file, as big as the frame, beside the file it was
// to replace: the next save of that file removes it. The temporary file of
// a save still at work, and files of other names, stay.
TEST_F(Application, ASaveRemovesWhatAKilledSaveOfTheFileLeft) {
  WriteTestFits(drive.root() / "m2.fit", Ramp(64, 64));
  ASSERT_TRUE(app->InitInstance({"C:\\m2.fit"}));
  ImageDocument* doc = app->ActiveDocument();
  ASSERT_NE(doc, nullptr);
  const pid_t killed = ::fork();
  if (killed == 0) {
    ::pause();
    ::_exit(0);
  }
  ::kill(killed, SIGKILL);
  ::waitpid(killed, nullptr, 0);
  const std::string left = "m2.fit.tmp" + std::to_string(killed) + "_0";
  const std::string working = "m2.fit.tmp" + std::to_string(::getpid()) + "_900";
  const std::string other = "m3.fit.tmp" + std::to_string(killed) + "_0";
  const std::string frameBytes = drive.Read("m2.fit");
  for (const std::string& name : {left, working, other}) {
    drive.Write(name, frameBytes.substr(0, frameBytes.size() / 2));
  }
  messages->QueueSaveFile("C:\\m2.fit");
  ASSERT_TRUE(doc->DoSave(doc->pathName(), true));
  EXPECT_FALSE(fs::exists(drive.root() / left));
  EXPECT_TRUE(fs::exists(drive.root() / working));
  EXPECT_TRUE(fs::exists(drive.root() / other));
  EXPECT_EQ(drive.Read("m2.fit").size(), frameBytes.size());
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

// Original Reload shows the frame as a fresh open of the same file shows
// it: the same display scaling, statistics and levels, so the star finder
// works with the same levels on the reloaded frame.
TEST_F(Application, OriginalReloadGivesTheLevelsOfAFreshOpen) {
  TestFitsSpec spec;
  spec.width = 96;
  spec.height = 80;
  spec.bitpix = 16;
  spec.bzero = 32768;
  for (int i = 0; i < spec.width * spec.height; ++i) {
    // A sky of 1800 counts with a little texture and a few bright spots.
    spec.values.push_back(1800 + (i * 37 % 61) + (i % 997 == 0 ? 30000 : 0));
  }
  spec.cards = {"DATE-OBS= '2021-03-15T04:05:06'", "SECPIX1 =                  1.5"};
  WriteTestFits(drive.root() / "levels.fit", spec);
  ASSERT_TRUE(app->InitInstance({"C:\\levels.fit"}));
  ImageDocument* doc = app->ActiveDocument();
  ASSERT_NE(doc, nullptr);
  auto levels = [&] {
    const velmora::image::FitsImage& im = doc->image;
    return std::vector<double>{im.displayScale,       im.displayOffset,
                               im.minLevel,           im.maxLevel,
                               im.meanLevel,          im.rawMean,
                               im.backgroundLevel,    im.sigma,
                               im.secondaryLevel,     double(im.blackLevel),
                               double(im.whiteLevel), im.saturation};
  };
  const std::vector<double> fresh = levels();
  const std::vector<uint8_t> lut = doc->image.displayLut;
  doc->ReloadFromFile();
  ASSERT_TRUE(doc->hasBitmap());
  EXPECT_EQ(levels(), fresh);
  EXPECT_EQ(doc->image.displayLut, lut);
}

TEST_F(Application, EverySaveWritesTheFileItNamesOrSaysWhyNot) {
  // A night's folder named after its date: its dot is no extension.
  WriteTestFits(drive.root() / "2024.03.01" / "m3.fits", Ramp(16, 16));
  ASSERT_TRUE(app->InitInstance({"C:\\2024.03.01\\m3.fits"}));
  ImageDocument* doc = app->ActiveDocument();
  ASSERT_NE(doc, nullptr);
  messages->Clear();
  // Save As confirmed with the program's own proposal, which has no extension:
  // the picker asked about "m3", so replacing the frame's own m3.fits is
  // asked here, and No leaves the file as it was.
  const fs::path own = drive.root() / "2024.03.01" / "m3.fits";
  const std::string before = drive.Read("2024.03.01/m3.fits");
  messages->QueueSaveFile("C:\\2024.03.01\\m3");
  messages->QueueAnswer(velmora::platform::Answer::No);
  frame().RunCommand(kCmdFileSaveAs);
  ASSERT_EQ(messages->saveRequests().size(), 1u);
  EXPECT_EQ(messages->saveRequests()[0].initialName, "C:\\2024.03.01\\m3");
  EXPECT_EQ(messages->saveRequests()[0].defaultExtension, "fits");
  ASSERT_EQ(messages->texts().size(), 1u);
  EXPECT_EQ(messages->texts()[0],
            "C:\\2024.03.01\\m3.fits already exists.\nDo you want to replace it?");
  EXPECT_EQ(drive.Read("2024.03.01/m3.fits"), before);
  // Yes writes it.
  messages->Clear();
  messages->QueueSaveFile("C:\\2024.03.01\\m3");
  messages->QueueAnswer(velmora::platform::Answer::Yes);
  frame().RunCommand(kCmdFileSaveAs);
  EXPECT_EQ(messages->texts().size(), 1u);
  EXPECT_TRUE(fs::exists(own));
  EXPECT_NE(drive.Read("2024.03.01/m3.fits"), before);
  EXPECT_EQ(doc->title(), "m3.fits");
  // A new name without extension is not asked about.
  messages->Clear();
  messages->QueueSaveFile("C:\\2024.03.01\\m3b");
  frame().RunCommand(kCmdFileSaveAs);
  EXPECT_TRUE(fs::exists(drive.root() / "2024.03.01" / "m3b.fits"));
  EXPECT_EQ(doc->title(), "m3b.fits");
  EXPECT_TRUE(messages->texts().empty());
  messages->Clear();
  // A type the program cannot write is refused in words, and nothing appears.
  messages->QueueSaveFile("C:\\2024.03.01\\m3.png");
  frame().RunCommand(kCmdFileSaveAs);
  EXPECT_FALSE(fs::exists(drive.root() / "2024.03.01" / "m3.png"));
  ASSERT_EQ(messages->texts().size(), 1u);
  EXPECT_EQ(messages->texts()[0],
            "C:\\2024.03.01\\m3.png\n\nnot saved: the name must end in .fit, .fits, .fts or .jpg ");
  // A pasted picture has no FITS pixels: its proposal is a JPEG, and FITS is refused.
  messages->Clear();
  QApplication::clipboard()->setImage(QImage(8, 6, QImage::Format_RGB32));
  ImageDocument* pasted = frame().PasteClipboardImage();
  EXPECT_EQ(pasted->DefaultSaveExtension(), "jpg");
  messages->QueueSaveFile("C:\\pasted");
  EXPECT_TRUE(pasted->DoSave(QString(), true));
  EXPECT_TRUE(fs::exists(drive.root() / "pasted.jpg"));
  EXPECT_FALSE(pasted->OnSaveDocument("C:\\pasted.fit"));
  EXPECT_FALSE(fs::exists(drive.root() / "pasted.fit"));
  ASSERT_EQ(messages->texts().size(), 1u);
  EXPECT_NE(messages->texts()[0].find("no FITS pixels"), std::string::npos);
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
  WriteTestFits(drive.root() / "m1.fit", Ramp(64, 48));
  ASSERT_TRUE(app->InitInstance({"C:\\m1.fit"}));
  QTest::qWait(500);
  const QRect before = frame().frameGeometry();
  // F11, then Esc in the image window, as a user leaves it again.
  QTest::keyClick(&frame(), Qt::Key_F11);
  EXPECT_TRUE(frame().fullScreen());
  EXPECT_TRUE(frame().Action(kCmdFullScreen)->isChecked());
  EXPECT_TRUE(frame().windowState() & Qt::WindowFullScreen);
  EXPECT_FALSE(frame().statusBar()->isVisible());
  QTest::qWait(500);
  QTest::keyClick(app->ActiveDocument()->views().front(), Qt::Key_Escape);
  QTest::qWait(500);
  EXPECT_FALSE(frame().fullScreen());
  EXPECT_TRUE(frame().statusBar()->isVisible());
  // Back where it was: the placement stored at close is the one it had.
  EXPECT_EQ(frame().frameGeometry(), before);
  frame().close();
  QSettings profile = velmora::app::Application::Profile();
  EXPECT_EQ(profile.value("Screen/top").toInt(), before.top());
  EXPECT_EQ(profile.value("Screen/left").toInt(), before.left());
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
