// The settings and metadata dialogs driven for real under the offscreen
// platform: the Parameter Setup dialog and its command, the histogram, FITS
// header, text tool, date/time and CCD pixel size dialogs, and the small
// controls they use.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "app/core/header_card_list.h"
#include "app/core/settings_file.h"
#include "app/ui/chain/centroid_parameter_dialog.h"
#include "app/ui/controls/color_label.h"
#include "app/ui/controls/masked_line_edit.h"
#include "app/ui/settings/ccd_pixel_size_dialog.h"
#include "app/ui/settings/date_time_dialog.h"
#include "app/ui/settings/fits_header_dialog.h"
#include "app/ui/settings/histogram_dialog.h"
#include "app/ui/settings/setup_dialog.h"
#include "app/ui/settings/text_tool_dialog.h"
#include "app/ui/window/application.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "app/ui/window/main_window.h"
#include "app_fixture.h"
#include "platform/qt/range_slider.h"
#include "platform/scripted_message_service.h"
#include "temp_drive.h"
#include "test_fits.h"

namespace fs = std::filesystem;
using namespace velmora::app;
using velmora::platform::Answer;
using velmora::testing::TestFitsSpec;
using velmora::testing::WriteTestFits;

using velmora::app::testing::Activate;
using velmora::app::testing::WhenShown;

namespace {

// Selects the field's text and types over it, as a user would; an empty
// text clears the field with Backspace.
void TypeInto(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  // QTest::keyClicks with an empty string presses no key, so the selected text would stay;
  // Backspace deletes the selection instead, leaving the field empty.
  if (text.isEmpty()) {
    QTest::keyClick(edit, Qt::Key_Backspace);
  } else {
    QTest::keyClicks(edit, text);
  }
}

// Each test gets the fixture's C: drive and application. The four console programs are written
// first and the message log is cleared, so a test's checks of messages->texts() see only what that
// test causes.
class SettingsDialogs : public velmora::app::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // The console programs the default settings name, so the setup dialog
    // finds them all.
    for (const char* program : {"Spotwell.exe", "Gridfix1.exe", "Gridfix2.exe", "Gridfix3.exe"}) {
      // Only the file's presence under the program's name is needed; the setup dialog lists the
      // programs it cannot find, and a later test checks that list for a path that was not
      // written.
      drive.Write(program, "program");
    }
    messages->Clear();
  }

  // The dialog of the "Edit Image Date/Time" command, shown and active.
  static void ShowDateTimeDialog(DateTimeDialog& dialog, ImageDocument& doc) {
    // The form and image are set before OnInitDialog runs, and the dialog is shown and activated
    // first. The date/time tests read dateEdit, timeEdit and the other fields right after this
    // call, so filling them from the form happens here.
    dialog.form = DateTimeFormForImage(doc.image);
    dialog.image = &doc.image;
    dialog.show();
    Activate(dialog);
    dialog.OnInitDialog();
  }

  // Writes a 40x30 16-bit test frame at the drive's root and opens it as C:\<name>. Values run
  // 1000 + (i*37) % 900, so they lie in 1000..1899; for example pixel 25 gives 1000 + 925 % 900 =
  // 1025. Callers pass extra header cards and must check the returned document for null.
  ImageDocument* OpenImage(const std::string& name, std::vector<std::string> cards = {}) {
    TestFitsSpec spec;
    spec.width = 40;
    spec.height = 30;
    spec.bitpix = 16;
    // A BZERO of 32768 is the FITS convention for unsigned 16-bit data stored as signed integers.
    spec.bzero = 32768;
    for (int i = 0; i < spec.width * spec.height; ++i) spec.values.push_back(1000 + (i * 37) % 900);
    spec.cards = std::move(cards);
    WriteTestFits(drive.root() / name, spec);
    ImageDocument* doc = app->OpenDocumentFile(QString::fromStdString("C:\\" + name));
    messages->Clear();  // what the reader says of the test image is not under test here
    return doc;
  }
};

// --- small controls ----------------------------------------------------------

TEST_F(SettingsDialogs, MaskedEditOverwritesSkipsLiteralsAndRefusesWrongCharacters) {
  // The mask "?##:##:##.##" has nine editable places around three literals, and '_' marks an empty
  // place. SetMaskedText fills the editable places in order, so "+12345612" reads "+12:34:56.12".
  MaskedLineEdit edit;
  edit.SetMask("?##:##:##.##", '_');
  EXPECT_EQ(edit.text(), "___:__:__.__");
  edit.SetMaskedText("+12345612");
  EXPECT_EQ(edit.text(), "+12:34:56.12");
  edit.setCursorPosition(2);
  // Typing overwrites the digit under the caret rather than inserting. The caret then skips the
  // ':' literal from 3 to 4.
  QTest::keyClick(&edit, Qt::Key_7);
  EXPECT_EQ(edit.text(), "+17:34:56.12");
  EXPECT_EQ(edit.cursorPosition(), 4);
  // A letter is refused at a '#' place, so the text stays as it was.
  QTest::keyClick(&edit, Qt::Key_A);
  EXPECT_EQ(edit.text(), "+17:34:56.12");
  edit.setCursorPosition(5);
  // Backspace from 5 clears place 4 to '_' and moves the caret back past the ':' to 3.
  // GetUnmaskedText then returns only the nine editable places, the '_' included.
  QTest::keyClick(&edit, Qt::Key_Backspace);
  EXPECT_EQ(edit.text(), "+17:_4:56.12");
  EXPECT_EQ(edit.cursorPosition(), 3);
  EXPECT_EQ(edit.GetUnmaskedText(), "+17_45612");
}

TEST_F(SettingsDialogs, MaskedEditTakesTypedSeparatorsInPlace) {
  // A user types a date or time with its separators, over the whole field.
  const struct {
    const char* mask;
    const char* initial;
    const char* typed;
    const char* shown;
  } cases[] = {{"##:##:##.##", "210733500", "21:10:00.00", "21:10:00.00"},
               {"####-##-##", "20230512", "2023-12-01", "2023-12-01"},
               {"####-##-##", "", "2023/12/01", "2023-12-01"},
               {"##:##:##.##", "", "211000", "21:10:00.__"}};
  // Each case types a whole value with its own separators over a selected field. "2023/12/01"
  // still shows the mask's '-', and six typed digits leave the hundredths as placeholders:
  // "21:10:00.__".
  for (const auto& c : cases) {
    MaskedLineEdit edit;
    edit.SetMask(c.mask, '_');
    edit.SetMaskedText(c.initial);
    edit.show();
    TypeInto(&edit, c.typed);
    EXPECT_EQ(edit.text(), c.shown) << c.typed;
  }
  // A value pasted over the selected field stands as pasted.
  MaskedLineEdit time;
  time.SetMask("##:##:##.##", '_');
  time.show();
  // Ctrl+V over the selection must keep the separators as literals, not shift the digits past
  // them.
  QApplication::clipboard()->setText("21:10:00.00");
  time.setFocus();
  time.selectAll();
  QTest::keyClick(&time, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(time.text(), "21:10:00.00");
}

TEST_F(SettingsDialogs, ColorStaticTakesItsColours) {
  // A fresh label draws black text on the palette's Button colour. Setting the colours writes the
  // Window and WindowText roles and turns on autoFillBackground; Qt paints the Window role behind
  // a widget only when that flag is on.
  ColorLabel label("text");
  EXPECT_EQ(label.textColour(), QColor(Qt::black));
  EXPECT_EQ(label.backgroundColour(), QApplication::palette().color(QPalette::Button));
  label.SetBkColor(QColor(10, 20, 30));
  label.SetTextColor(QColor(200, 0, 0));
  EXPECT_EQ(label.palette().color(QPalette::Window), QColor(10, 20, 30));
  EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(200, 0, 0));
  EXPECT_TRUE(label.autoFillBackground());
}

TEST_F(SettingsDialogs, RangeSliderNotifiesOnlyWhenMovedByTheUser) {
  // The slider is 268 pixels wide over values 0..252. SetRange and SetMinMax are calls from code,
  // so they must not emit rangeChanged; only the mouse drag below may do so.
  velmora::platform::RangeSlider slider;
  slider.resize(268, 20);
  slider.show();
  slider.SetMinMax(0, 252);
  int notified = 0;
  QObject::connect(&slider, &velmora::platform::RangeSlider::rangeChanged, [&] { ++notified; });
  // The ends are given in either order: (200, 20) is stored as left 20, right 200.
  slider.SetRange(200, 20);
  EXPECT_EQ(slider.left(), 20);
  EXPECT_EQ(slider.right(), 200);
  EXPECT_EQ(notified, 0);
  // Dragging the band between the thumbs moves both ends.
  QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(118, 10));
  QTest::mouseMove(&slider, QPoint(128, 10));
  QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(128, 10));
  EXPECT_GT(notified, 0);
  EXPECT_NEAR(slider.right() - slider.left(), 180, 1e-9);
  EXPECT_NEAR(slider.left(), 30, 1e-9);
}

// --- Parameter Setup -----------------------------------------------------------

TEST_F(SettingsDialogs, SetupCorrectsTypedValuesAndExitWritesOnlyTheHeaderFile) {
  // The settings file is read before the dialog runs; Exit must leave it byte for byte as it was
  // and write only header.mpc.
  const std::string before = drive.Read("pellucor.ini");
  WhenShown<SetupDialog>([](SetupDialog& dialog) {
    Activate(dialog);
    // Typed values are corrected when the field is left, not while typed.
    TypeInto(dialog.maxShiftEdit, "1500");
    EXPECT_EQ(dialog.maxShiftEdit->text(), "1500");
    QTest::keyClick(dialog.maxShiftEdit, Qt::Key_Tab);
    EXPECT_EQ(dialog.maxShiftEdit->text(), "1000");
    EXPECT_TRUE(dialog.shiftLimitNote->isVisibleTo(&dialog));
    TypeInto(dialog.maxShiftEdit, "800");
    QTest::keyClick(dialog.maxShiftEdit, Qt::Key_Tab);
    EXPECT_FALSE(dialog.shiftLimitNote->isVisibleTo(&dialog));
    // A cleared code is typed anew: "C95", not "000C95".
    TypeInto(dialog.codeEdit, "");
    EXPECT_EQ(dialog.codeEdit->text(), "");
    QTest::keyClicks(dialog.codeEdit, "C95");
    EXPECT_EQ(dialog.codeEdit->text(), "C95");
    // While "0.05" is typed the field holds "0" and then "0."; both must be accepted part-way, or
    // the typed value would be cut off.
    TypeInto(dialog.scaleErrorEdit, "0.05");  // passes 0 and 0. on the way
    EXPECT_EQ(dialog.scaleErrorEdit->text(), "0.05");
    // An observer left empty becomes "---" when the field is left, and that "---" is also what
    // header.mpc gets below.
    TypeInto(dialog.observerEdit, "");
    QTest::keyClick(dialog.observerEdit, Qt::Key_Tab);
    EXPECT_EQ(dialog.observerEdit->text(), "---");
    // The contact field holds at most 79 characters, so the 80th key is dropped.
    TypeInto(dialog.contactEdit, QString(79, 'c'));
    QTest::keyClick(dialog.contactEdit, Qt::Key_X);
    EXPECT_EQ(dialog.contactEdit->text(), QString(79, 'c'));
    // When From (18) is above To (16) and the field is left, From is brought down to To and shown
    // with one decimal: "16.0".
    TypeInto(dialog.magnitudeToEdit, "16");
    TypeInto(dialog.magnitudeFromEdit, "18");
    QTest::keyClick(dialog.magnitudeFromEdit, Qt::Key_Tab);
    EXPECT_EQ(dialog.magnitudeFromEdit->text(), "16.0");
    // activated is a signal; calling it emits it as a user's choice would. The asserts below show
    // that index 3 stores flipNorthDown 0 and mirrorEastRight 1.
    dialog.orientationBox->activated(3);
    QTest::mouseClick(dialog.exitButton, Qt::LeftButton);
  });
  // RunCommand returns only once the dialog has closed. WhenShown's handler runs while the dialog
  // is up, so everything checked after this line is what Exit left behind.
  app->mainWindow()->RunCommand(kCmdSetup);
  EXPECT_EQ(app->settings.maxShiftPixels, 800);
  EXPECT_DOUBLE_EQ(app->settings.scaleError, 0.05);
  EXPECT_EQ(app->settings.observatoryCode.str(), "C95");
  EXPECT_EQ(app->settings.observer.str(), "---");
  EXPECT_EQ(app->settings.contact.str(), std::string(79, 'c'));
  EXPECT_EQ(app->settings.magnitudeFrom.str(), "16.0");
  EXPECT_EQ(app->settings.flipNorthDown, 0);
  EXPECT_EQ(app->settings.mirrorEastRight, 1);
  EXPECT_EQ(drive.Read("pellucor.ini"), before);
  const std::string header = drive.Read("header.mpc");
  // header.mpc starts with the observatory code line and uses CRLF line ends.
  EXPECT_EQ(header.substr(0, 9), "COD C95\r\n");
  EXPECT_NE(header.find("OBS ---\r\n"), std::string::npos);
}

TEST_F(SettingsDialogs, SetupSaveToDefaultWritesBothAndCancelWritesNeither) {
  // header.mpc is removed first, so its presence afterwards proves that "Save to Default" wrote it
  // and that Cancel did not.
  fs::remove(drive.root() / "header.mpc");
  WhenShown<SetupDialog>([](SetupDialog& dialog) {
    TypeInto(dialog.telescopeEdit, "0.4-m f/3 reflector");
    // Closing the window is Cancel: the typed telescope reaches neither app->settings nor any
    // file.
    dialog.close();  // Cancel
  });
  app->mainWindow()->RunCommand(kCmdSetup);
  EXPECT_FALSE(fs::exists(drive.root() / "header.mpc"));
  EXPECT_NE(app->settings.telescope.str(), "0.4-m f/3 reflector");

  WhenShown<SetupDialog>([](SetupDialog& dialog) {
    TypeInto(dialog.telescopeEdit, "0.4-m f/3 reflector");
    QTest::mouseClick(dialog.saveDefaultButton, Qt::LeftButton);
  });
  app->mainWindow()->RunCommand(kCmdSetup);
  EXPECT_TRUE(fs::exists(drive.root() / "header.mpc"));
  SettingsRecord saved;
  // The default settings file is read back on its own, to show that the telescope was written
  // there too and not only to header.mpc.
  ASSERT_EQ(LoadSettingsCopy("C:\\pellucor.ini", saved), SettingsCopyOutcome::Loaded);
  EXPECT_EQ(saved.telescope.str(), "0.4-m f/3 reflector");
}

TEST_F(SettingsDialogs, SetupKeepsCatalogueAndPassBandConsistent) {
  // The test starts with catalogue 1 and pass band R. The messages below name PPMXL for that
  // catalogue and GAIA for the ESA choice.
  app->settings.referenceCatalog = 1;
  app->settings.passBand = 'R';
  WhenShown<SetupDialog>([this](SetupDialog& dialog) {
    EXPECT_FALSE(dialog.esaRadio->isChecked());
    // setCurrentIndex alone emits no activated signal in Qt, so activated is emitted by hand to
    // act as the user's pick. The dialog refuses G for this catalogue and puts R back.
    dialog.passBandBox->setCurrentIndex(0);
    dialog.passBandBox->activated(0);  // "G"
    EXPECT_EQ(dialog.passBandBox->currentText(), "R");
    // Choosing the ESA catalogue forces G, and a later pick of V is refused. The two refusals are
    // the only messages, in that order.
    QTest::mouseClick(dialog.esaRadio, Qt::LeftButton);
    EXPECT_EQ(dialog.passBandBox->currentText(), "G");
    dialog.passBandBox->setCurrentIndex(2);
    dialog.passBandBox->activated(2);  // "V"
    EXPECT_EQ(dialog.passBandBox->currentText(), "G");
    // Plate radio 2 unchecks radio 0 and is stored as defaultPlateOrder '3'. Exit then writes the
    // catalogue name into header.mpc.
    dialog.plateRadios[2]->click();
    EXPECT_FALSE(dialog.plateRadios[0]->isChecked());
    EXPECT_EQ(messages->texts(),
              (std::vector<std::string>{" G Magnitude is not valid for PPMXL",
                                        " The GAIA catalog support only G Magnitude"}));
    QTest::mouseClick(dialog.exitButton, Qt::LeftButton);
  });
  app->mainWindow()->RunCommand(kCmdSetup);
  EXPECT_EQ(app->settings.referenceCatalog, 3);
  EXPECT_EQ(app->settings.passBand, 'G');
  EXPECT_EQ(app->settings.defaultPlateOrder, '3');
  EXPECT_EQ(app->settings.catalogName.str(), "GAIA-DR3");
  EXPECT_NE(drive.Read("header.mpc").find("NET GAIA-DR3\r\n"), std::string::npos);
}

TEST_F(SettingsDialogs, SetupListsMissingProgramsAndLoadsAnotherSetup) {
  SettingsRecord other = app->settings;
  other.observer.Set("Loaded Observer");
  // 4000 lies outside the 0..1000 range that the loader checks, so loading must name it and use
  // 1000 instead.
  other.maxShiftPixels = 4000;  // larger than the matcher searches
  ASSERT_TRUE(WriteSettingsFile("C:\\other.ini", other));
  app->settings.centroidToolPath.Set("C:\\CODE\\none.exe");
  // The queued file answers the loadButton's open dialog. The missing centroid program is reported
  // as soon as the setup dialog opens, so the handler's first check already sees that message.
  messages->QueueOpenFiles({"C:\\other.ini"});
  WhenShown<SetupDialog>([this](SetupDialog& dialog) {
    ASSERT_FALSE(messages->texts().empty());
    EXPECT_EQ(messages->texts()[0].rfind("FILE NOT FOUND :\n\nC:\\CODE\\none.exe\n", 0), 0u);
    QTest::mouseClick(dialog.loadButton, Qt::LeftButton);
    EXPECT_EQ(dialog.observerEdit->text(), "Loaded Observer");
    // The shift beyond its range is named as the file is read, and its
    // range's end is used.
    EXPECT_NE(messages->texts().back().find(
                  "Max Shift ( pixel ) = 4000 is outside 0 to 1000; 1000 is used"),
              std::string::npos);
    // "Edit Centroid  Parameter" opens the centroid parameter dialog.
    WhenShown<CentroidParameterDialog>(
        [](CentroidParameterDialog& centroid) { centroid.reject(); });
    // The centroid button opens CentroidParameterDialog modally; it is rejected at once, and
    // maxShiftEdit still shows the clamped 1000 from the load.
    QTest::mouseClick(dialog.centroidParameterButton, Qt::LeftButton);
    EXPECT_EQ(dialog.maxShiftEdit->text(), "1000");
    dialog.close();
  });
  // The handler closes the dialog, which is Cancel, yet the loaded observer stays: a load replaces
  // app->settings at once.
  app->mainWindow()->RunCommand(kCmdSetup);
  // The loaded record is in use at once, even after Cancel.
  EXPECT_EQ(app->settings.observer.str(), "Loaded Observer");
}

TEST_F(SettingsDialogs, SetupPicksProgramsSavesAsAndNamesCutTexts) {
  // Queued open answers are used in order. run.bat goes to the first pick, Gridfix9.exe to the
  // second, and the two .ini files to loadButton.
  messages->QueueOpenFiles({"C:\\CODE\\run.bat"});
  messages->QueueOpenFiles({"C:\\CODE\\Gridfix9.exe"});
  messages->QueueOpenFiles({"C:\\a.ini", "C:\\b.ini"});
  WhenShown<SetupDialog>([this](SetupDialog& dialog) {
    const QString linear = dialog.linearEdit->text();
    // A .bat file is refused with "Not EXECUTABLE file ..." and the field keeps its old path. The
    // second pick takes the .exe.
    QTest::mouseClick(dialog.pickButtons[1], Qt::LeftButton);
    EXPECT_EQ(dialog.linearEdit->text(), linear);
    QTest::mouseClick(dialog.pickButtons[1], Qt::LeftButton);
    EXPECT_EQ(dialog.linearEdit->text(), "C:\\CODE\\Gridfix9.exe");
    // Two files for one load are refused with "Select only one file ", and nothing is loaded.
    QTest::mouseClick(dialog.loadButton, Qt::LeftButton);
    EXPECT_EQ(messages->texts(),
              (std::vector<std::string>{"Not EXECUTABLE file ...", "Select only one file "}));
    messages->Clear();
    messages->QueueSaveFile("C:\\night.ini");
    // To holds at most 7 characters, so "19.123456789" is stored cut to "19.1234", and Save As
    // reports the cut. That report is the only message after the Clear.
    TypeInto(dialog.magnitudeToEdit, "19.123456789");
    QTest::mouseClick(dialog.saveAsButton, Qt::LeftButton);
  });
  app->mainWindow()->RunCommand(kCmdSetup);
  EXPECT_EQ(app->settings.linearSolverPath.str(), "C:\\CODE\\Gridfix9.exe");
  EXPECT_EQ(app->settings.magnitudeTo.str(), "19.1234");
  ASSERT_EQ(messages->texts().size(), 1u);
  EXPECT_EQ(messages->texts()[0],
            "Text too long for the setup, stored cut :\n\nTo  ( at most 7 characters )\n");
  SettingsRecord saved;
  ASSERT_EQ(LoadSettingsCopy("C:\\night.ini", saved), SettingsCopyOutcome::Loaded);
  EXPECT_EQ(saved.linearSolverPath.str(), "C:\\CODE\\Gridfix9.exe");
}

// A program's path copied with the line feed that ended its line, pasted
// into its field, is taken without it.
TEST_F(SettingsDialogs, SetupTakesAPastedPathWithoutItsLineFeed) {
  // The CRLF from the clipboard must be dropped on paste; otherwise the stored path would end in a
  // line break.
  QApplication::clipboard()->setText("C:\\CODE\\Gridfix9.exe\r\n");
  WhenShown<SetupDialog>([](SetupDialog& dialog) {
    Activate(dialog);
    dialog.linearEdit->setFocus();
    dialog.linearEdit->selectAll();
    QTest::keySequence(dialog.linearEdit, QKeySequence::Paste);
    EXPECT_EQ(dialog.linearEdit->text(), "C:\\CODE\\Gridfix9.exe");
    QTest::mouseClick(dialog.exitButton, Qt::LeftButton);
  });
  app->mainWindow()->RunCommand(kCmdSetup);
  EXPECT_EQ(app->settings.linearSolverPath.str(), "C:\\CODE\\Gridfix9.exe");
}

TEST_F(SettingsDialogs, SetupForcedValuesAreCheckedWhenTheFieldIsLeft) {
  WhenShown<SetupDialog>([](SetupDialog& dialog) {
    // The forced pixel size can be typed only once its check is ticked; the if covers a settings
    // file in which it is already on.
    if (!dialog.forcePixelSizeCheck->isChecked()) {
      EXPECT_FALSE(dialog.forcedPixelSizeEdit->isEnabled());
      dialog.forcePixelSizeCheck->click();
    }
    EXPECT_TRUE(dialog.forcedPixelSizeEdit->isEnabled());
    TypeInto(dialog.forcedPixelSizeEdit, "75");
    EXPECT_EQ(dialog.forcedPixelSizeEdit->text(), "75");  // corrected only on leaving
    // Leaving the field (focus moving on, or Return) finishes the edit.
    emit dialog.forcedPixelSizeEdit->editingFinished();
    EXPECT_EQ(dialog.forcedPixelSizeEdit->text(), " 0.000");
    QTest::mouseClick(dialog.exitButton, Qt::LeftButton);
  });
  app->mainWindow()->RunCommand(kCmdSetup);
  EXPECT_EQ(app->settings.forcePixelSize, 1);
  EXPECT_EQ(app->settings.forcedPixelSize, 0.0);
}

// --- CCD pixel size and date/time ----------------------------------------------

TEST_F(SettingsDialogs, CcdPixelSizeFieldsAreTypedLikeAnyFieldAndCorrectedWhenLeft) {
  // The header gives 1.0"/px, a 5.0 µm pixel and a 1000 mm focal length. The dialog edits pixel
  // size and focal length and works out the scale and the field of view from them.
  ImageDocument* doc =
      OpenImage("ccd.fit", {"SECPIX1 =                  1.0", "XPIXSZ  =                  5.0",
                            "FOCALLEN=                 1000"});
  ASSERT_NE(doc, nullptr);
  WhenShown<CcdPixelSizeDialog>([](CcdPixelSizeDialog& dialog) {
    Activate(dialog);
    // Out of range while typed: kept as typed, corrected on leaving.
    TypeInto(dialog.pixelSizeEdit, "0");
    EXPECT_EQ(dialog.pixelSizeEdit->text(), "0");
    QTest::keyClick(dialog.pixelSizeEdit, Qt::Key_Tab);
    EXPECT_EQ(dialog.pixelSizeEdit->text(), " 1.00");
    TypeInto(dialog.pixelSizeEdit, "9");
    // Clearing the focal length and typing 2000 gives 2000, not 20001.
    TypeInto(dialog.focalLengthEdit, "");
    // With 9 µm and 2000 mm the scale is 9 × 206265 / 2000 / 1000 = 0.9281925"/px. The 40x30 frame
    // then spans 40 × 0.928 = 37.1" (0.62') by 30 × 0.928 = 27.8" (0.46').
    QTest::keyClicks(dialog.focalLengthEdit, "2000");
    EXPECT_EQ(dialog.focalLengthEdit->text(), "2000");
    EXPECT_EQ(dialog.scaleEdit->text(), " 0.92819");
    EXPECT_EQ(dialog.fieldEdit->text(), "    0.62 x     0.46");
    // A digit typed into the middle lands where the caret is.
    dialog.focalLengthEdit->setCursorPosition(1);
    QTest::keyClick(dialog.focalLengthEdit, Qt::Key_1);
    EXPECT_EQ(dialog.focalLengthEdit->text(), "21000");
    QTest::keyClick(dialog.focalLengthEdit, Qt::Key_Backspace);
    EXPECT_EQ(dialog.focalLengthEdit->text(), "2000");
    EXPECT_EQ(dialog.focalLengthEdit->cursorPosition(), 1);
    // Enter takes the default OK.
    QTest::keyClick(dialog.focalLengthEdit, Qt::Key_Return);
  });
  // Runs the dialog modally on the image. Return above took the default OK, so the new scale and
  // focal length are written into the image and its header cards.
  RunCcdPixelSizeDialog(doc->image);
  EXPECT_NEAR(doc->image.scaleX, 0.9281925, 1e-9);
  EXPECT_DOUBLE_EQ(doc->image.focalLength, 2000);
  const std::string header(doc->image.headerText.begin(), doc->image.headerText.end());
  EXPECT_NE(header.find("SECPIX1 =                0.928"), std::string::npos);
  EXPECT_NE(header.find("FOCALLEN=                 2000"), std::string::npos);
}

TEST_F(SettingsDialogs, DateTimeDialogShowsMidExposureAndRefusesBadTimes) {
  // The start is 21:07:33.50 with 120 s of exposure. Mid-exposure is 21:08:33.5, which is 76113.5
  // / 86400 = 0.88094329 of the day.
  ImageDocument* doc =
      OpenImage("dt.fit", {"DATE-OBS= '2023-05-12T21:07:33.50'", "EXPTIME =                120.0"});
  ASSERT_NE(doc, nullptr);
  DateTimeDialog dialog;
  ShowDateTimeDialog(dialog, *doc);
  EXPECT_EQ(dialog.dateEdit->text(), "2023-05-12");
  EXPECT_EQ(dialog.timeEdit->text(), "21:07:33.50");
  EXPECT_EQ(dialog.exposureEdit->text(), "  120.000");
  EXPECT_EQ(dialog.midExposureEdit->text(), "2023 05 12.88094329");
  // Letters never enter the exposure field; its text stays "  120.000".
  TypeInto(dialog.exposureEdit, "ab");
  EXPECT_EQ(dialog.exposureEdit->text(), "  120.000");  // letters never enter
  // Clearing the field shows 0 when it is left; meanwhile the date follows.
  TypeInto(dialog.exposureEdit, "");
  EXPECT_EQ(dialog.exposureEdit->text(), "");
  EXPECT_EQ(dialog.midExposureEdit->text(), "2023 05 12.88024884");
  // Typing into the cleared field gives "120", not "1200" from an old trailing zero. Mid-exposure
  // returns to .88094329.
  QTest::keyClicks(dialog.exposureEdit, "120");
  EXPECT_EQ(dialog.exposureEdit->text(), "120");  // not 1200
  EXPECT_EQ(dialog.midExposureEdit->text(), "2023 05 12.88094329");
  TypeInto(dialog.exposureEdit, "");
  // Moving focus away fills the empty field with "0".
  dialog.timeEdit->setFocus();
  EXPECT_EQ(dialog.exposureEdit->text(), "0");
  // Backspace from caret 8 blanks the seconds' units digit, so OnOk refuses the time and reports
  // format error (2). The 4 typed next fills the blank and gives 21:07:34.50.
  dialog.timeEdit->setCursorPosition(8);
  QTest::keyClick(dialog.timeEdit, Qt::Key_Backspace);
  EXPECT_EQ(dialog.timeEdit->text(), "21:07:3_.50");
  EXPECT_FALSE(dialog.OnOk());
  EXPECT_EQ(messages->texts(), std::vector<std::string>{"Time format error (2) ( hh:mm:ss.ss ) "});
  QTest::keyClick(dialog.timeEdit, Qt::Key_4);
  EXPECT_TRUE(dialog.OnOk());
  // ApplyDateTimeForm copies the accepted form into the image: the new time and an exposure of 0.
  ApplyDateTimeForm(dialog.form, doc->image);
  EXPECT_EQ(doc->image.timeObs, "21:07:34.50");
  EXPECT_DOUBLE_EQ(doc->image.exposure, 0.0);
}

// A frame whose header states its exposure only by DATE-END: the dialog
// shows that exposure, and a start corrected there moves DATE-END with it
// on Save, so the frame reads back with the same exposure; no exposure
// card is added.
TEST_F(SettingsDialogs, ACorrectedStartMovesTheEndTheHeaderStates) {
  // No EXPTIME card is present; the exposure comes only from DATE-END, two minutes after DATE-OBS.
  ImageDocument* doc = OpenImage(
      "de.fit", {"DATE-OBS= '2023-05-12T21:07:33.50'", "DATE-END= '2023-05-12T21:09:33.50'"});
  ASSERT_NE(doc, nullptr);
  std::string shownExposure;
  WhenShown<DateTimeDialog>([&shownExposure](DateTimeDialog& dialog) {
    shownExposure = dialog.exposureEdit->text().toStdString();
    dialog.timeEdit->setFocus();
    // From caret 0, eight digits overwrite the whole time field and move the start one hour later,
    // to 22:07:33.50.
    dialog.timeEdit->setCursorPosition(0);
    QTest::keyClicks(dialog.timeEdit, "22073350");
    QTest::mouseClick(dialog.okButton, Qt::LeftButton);
  });
  app->mainWindow()->RunCommand(kCmdEditDateTime);
  EXPECT_EQ(shownExposure, "  120.000");
  ASSERT_EQ(doc->image.timeObs, "22:07:33.50");
  EXPECT_EQ(doc->image.mpcDate, "2023 05 12.92260996");
  messages->QueueSaveFile("C:\\de.fit");
  // The saved header must move DATE-END by the same hour, written with three decimals, and must
  // not gain an EXPTIME card.
  ASSERT_TRUE(doc->DoSave("C:\\de.fit", true));
  const std::string saved = drive.Read("de.fit");
  const std::string header = saved.substr(0, saved.find("END     ") + 80);
  EXPECT_NE(header.find("DATE-OBS= '2023-05-12T22:07:33.50'"), std::string::npos) << header;
  EXPECT_NE(header.find("DATE-END= '2023-05-12T22:09:33.500'"), std::string::npos) << header;
  EXPECT_EQ(header.find("EXPTIME"), std::string::npos) << header;
  messages->Clear();
  // Reading the file again must give the same start, a 120 s exposure and the same mid-exposure
  // date as before the save.
  doc->ReloadFromFile();
  EXPECT_EQ(doc->image.timeObs, "22:07:33.50");
  EXPECT_DOUBLE_EQ(doc->image.exposure, 120);
  EXPECT_EQ(doc->image.mpcDate, "2023 05 12.92260996");
  // The test image says nothing of its pixel size; of its time nothing is
  // said either.
  for (const std::string& text : messages->texts()) {
    EXPECT_EQ(text.find("Warning"), std::string::npos) << text;
  }
}

TEST_F(SettingsDialogs, DateTimeFieldsTakeDigitsTypedInTheMiddle) {
  ImageDocument* doc =
      OpenImage("dt.fit", {"DATE-OBS= '2023-05-12T21:07:33.50'", "EXPTIME =                120.0"});
  ASSERT_NE(doc, nullptr);
  DateTimeDialog dialog;
  ShowDateTimeDialog(dialog, *doc);
  // The masked date overwrites the digit under the caret.
  dialog.dateEdit->setFocus();
  // The masked date overwrites the '3' at caret 3, and mid-exposure follows the new year at once.
  dialog.dateEdit->setCursorPosition(3);
  QTest::keyClick(dialog.dateEdit, Qt::Key_4);
  EXPECT_EQ(dialog.dateEdit->text(), "2024-05-12");
  EXPECT_EQ(dialog.midExposureEdit->text(), "2024 05 12.88094329");
  // The exposure takes a digit in the middle and keeps its caret there.
  dialog.exposureEdit->setFocus();
  // Unlike the masked date, the exposure field inserts: 5 at caret 4 gives "  1250.000", and the
  // caret moves one place on to 5.
  dialog.exposureEdit->setCursorPosition(4);  // "  12|0.000"
  QTest::keyClick(dialog.exposureEdit, Qt::Key_5);
  EXPECT_EQ(dialog.exposureEdit->text(), "  1250.000");
  EXPECT_EQ(dialog.exposureEdit->cursorPosition(), 5);
}

// --- FITS header -----------------------------------------------------------------

TEST_F(SettingsDialogs, HeaderDialogDeletesCopiesAndWritesBack) {
  // The dialog is driven through its handlers directly, not through a menu command; headerImage
  // must be set before OnInitDialog fills cardList from the image.
  ImageDocument* doc =
      OpenImage("hd.fit", {"OBJECT  = 'M42     '", "FOCALLEN=                 1000"});
  ASSERT_NE(doc, nullptr);
  FitsHeaderDialog dialog;
  dialog.headerImage = &doc->image;
  dialog.show();
  dialog.OnInitDialog();
  const int count = dialog.cardList->count();
  int object = -1;
  for (int i = 0; i < count; ++i) {
    if (dialog.cardList->item(i)->text().startsWith("OBJECT")) object = i;
  }
  ASSERT_GE(object, 0);
  dialog.cardList->setCurrentRow(object);
  EXPECT_TRUE(dialog.cardEdit->text().startsWith("OBJECT  = 'M42"));
  // The queued Ok answers the confirmation that OnDelete asks for, so the card goes and the list
  // is one shorter.
  messages->QueueAnswer(Answer::Ok);
  dialog.OnDelete();
  EXPECT_EQ(messages->texts(), std::vector<std::string>{"Confirm delete key OBJECT  = ?"});
  EXPECT_EQ(dialog.cardList->count(), count - 1);
  // OnCopy puts the whole header on the clipboard as CRLF-separated cards, from SIMPLE through
  // END.
  dialog.OnCopy();
  const QString copied = QApplication::clipboard()->text();
  EXPECT_TRUE(copied.endsWith("\r\nEND"));
  EXPECT_TRUE(copied.startsWith("SIMPLE  ="));
  // OnOk writes the edited list back into the image's headerText, without OBJECT and with FOCALLEN
  // kept.
  dialog.OnOk();
  const std::string header(doc->image.headerText.begin(), doc->image.headerText.end());
  EXPECT_EQ(header.find("OBJECT  ="), std::string::npos);
  EXPECT_NE(header.find("FOCALLEN="), std::string::npos);
}

TEST_F(SettingsDialogs, HeaderDialogModifiesAndInsertsCards) {
  ImageDocument* doc = OpenImage("hm.fit", {"OBJECT  = 'M42     '"});
  ASSERT_NE(doc, nullptr);
  FitsHeaderDialog dialog;
  dialog.headerImage = &doc->image;
  dialog.show();
  dialog.OnInitDialog();
  int object = -1;
  for (int i = 0; i < dialog.cardList->count(); ++i) {
    if (dialog.cardList->item(i)->text().startsWith("OBJECT")) object = i;
  }
  ASSERT_GE(object, 0);
  dialog.cardList->setCurrentRow(object);
  // A card with an unchanged key replaces its row without asking and is padded to the 80-column
  // FITS card width.
  dialog.cardEdit->setText("OBJECT  = 'M43     '");
  QTest::mouseClick(dialog.modifyButton, Qt::LeftButton);
  EXPECT_EQ(dialog.cardList->item(object)->text(),
            QString("OBJECT  = 'M43     '").leftJustified(80, ' '));
  EXPECT_TRUE(messages->texts().empty());
  // A new key is asked for before it replaces the old one.
  dialog.cardEdit->setText("OBJNAME = 'M44'");
  messages->QueueAnswer(Answer::Cancel);
  QTest::mouseClick(dialog.modifyButton, Qt::LeftButton);
  EXPECT_EQ(messages->texts(), std::vector<std::string>{"Confirm key changed ? "});
  EXPECT_TRUE(dialog.cardList->item(object)->text().startsWith("OBJECT  = 'M43"));
  const int count = dialog.cardList->count();
  // Insert puts a blank 80-space card at the current row and keeps the selection there, so OBJECT
  // moves down one row. OnOk keeps that order in the header.
  QTest::mouseClick(dialog.insertButton, Qt::LeftButton);
  EXPECT_EQ(dialog.cardList->count(), count + 1);
  EXPECT_EQ(dialog.cardList->currentRow(), object);
  EXPECT_EQ(dialog.cardList->item(object)->text(), QString(80, ' '));
  dialog.OnOk();
  const std::vector<std::string> cards = HeaderCardList(doc->image);
  EXPECT_EQ(cards[object], std::string(80, ' '));
  EXPECT_EQ(cards[object + 1].substr(0, 19), "OBJECT  = 'M43     ");
}

// --- histogram ---------------------------------------------------------------------

TEST_F(SettingsDialogs, HistogramMovesTheLevelsAndAppliesToAllImages) {
  ImageDocument* first = OpenImage("h1.fit");
  ImageDocument* second = OpenImage("h2.fit");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Levels 0 and 253 are set before OnInitDialog, which takes both sliders and the range slider's
  // ends from them.
  first->image.blackLevel = 0;
  first->image.whiteLevel = 253;
  HistogramDialog dialog;
  dialog.document = first;
  dialog.show();
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.lightSlider->value(), 0);
  EXPECT_EQ(dialog.brightSlider->value(), 253);
  EXPECT_EQ(dialog.rangeSlider->left(), 0);
  EXPECT_EQ(dialog.rangeSlider->right(), 253);
  EXPECT_EQ(dialog.windowTitle(), "Image Istogram");

  // Non-linear stretching sets lowLevel 20 and highLevel 220.
  dialog.OnNotLinearStretching();
  EXPECT_EQ(dialog.lowLevel, 20);
  EXPECT_EQ(dialog.highLevel, 220);
  // The light slider moves the black level, and the white level is left at 252. A range of 30..30
  // is not kept as given: black becomes 29 under white 30, and the light slider follows to 29.
  dialog.lightSlider->setValue(240);
  EXPECT_EQ(first->image.blackLevel, 240);
  EXPECT_EQ(first->image.whiteLevel, 252);
  dialog.rangeSlider->MoveRangeTo(30, 30);
  EXPECT_EQ(first->image.blackLevel, 29);
  EXPECT_EQ(first->image.whiteLevel, 30);
  EXPECT_EQ(dialog.lightSlider->value(), 29);

  // Without "Apply to all Images" the other image keeps its display.
  const int secondBlack = second->image.blackLevel;
  dialog.rangeSlider->MoveRangeTo(50, 150);
  EXPECT_EQ(second->image.blackLevel, secondBlack);
  // Only once applyToAll is set does a move reach the second image too, giving both the same
  // levels and the same display palette.
  QTest::mouseClick(dialog.applyToAllCheck, Qt::LeftButton);
  EXPECT_EQ(dialog.applyToAll, 1);
  dialog.rangeSlider->MoveRangeTo(60, 160);
  EXPECT_EQ(second->image.blackLevel, 60);
  EXPECT_EQ(second->image.whiteLevel, 160);
  EXPECT_EQ(first->image.blackLevel, 60);
  EXPECT_EQ(second->displayBitmap->palette(), first->displayBitmap->palette());
  EXPECT_FALSE(dialog.histogramLabel->pixmap().isNull());
}

TEST_F(SettingsDialogs, MenuCommandsOpenTheDialogsOfTheActiveImage) {
  ImageDocument* doc = OpenImage("menu.fit", {"DATE-OBS= '2023-05-12T21:07:33.50'"});
  ASSERT_NE(doc, nullptr);
  const std::string date = doc->image.dateObs;
  // Rejecting the date/time dialog leaves dateObs as it was.
  WhenShown<DateTimeDialog>([](DateTimeDialog& dialog) { dialog.reject(); });
  app->mainWindow()->RunCommand(kCmdEditDateTime);
  EXPECT_EQ(doc->image.dateObs, date);  // Cancel changes nothing

  WhenShown<HistogramDialog>([](HistogramDialog& dialog) {
    dialog.rangeSlider->MoveRangeTo(70, 170);
    // The histogram works on the image while the dialog is up, so Escape does not undo the levels
    // moved to 70..170.
    QTest::keyClick(&dialog, Qt::Key_Escape);  // the levels stay as moved
  });
  app->mainWindow()->RunCommand(kCmdHistogram);
  EXPECT_EQ(doc->image.blackLevel, 70);
  EXPECT_EQ(doc->image.whiteLevel, 170);

  WhenShown<FitsHeaderDialog>(
      [](FitsHeaderDialog& dialog) { QTest::mouseClick(dialog.okButton, Qt::LeftButton); });
  app->mainWindow()->RunCommand(kCmdFileHeader);

  WhenShown<CcdPixelSizeDialog>([](CcdPixelSizeDialog& dialog) { dialog.reject(); });
  app->mainWindow()->RunCommand(kCmdCcdPixelSize);

  WhenShown<TextToolDialog>([](TextToolDialog& dialog) {
    dialog.textEdit->setPlainText("note");
    QTest::mouseClick(dialog.okButton, Qt::LeftButton);
  });
  // OK in the text dialog makes text the active tool of the document and stores the typed note in
  // app->textTool, with no message shown.
  app->mainWindow()->RunCommand(kCmdToolText);
  EXPECT_EQ(doc->tool, kToolText);
  EXPECT_EQ(app->textTool.text, "note");
  EXPECT_TRUE(messages->texts().empty());
}

// --- text tool -----------------------------------------------------------------------

TEST_F(SettingsDialogs, TextDialogShowsAndEditsTheTextToolSettings) {
  struct Case {
    int alignment;
    const char* checked;
  } cases[] = {{2, "rightRadio"}, {0, "leftRadio"}, {7, "centredRadio"}};
  // OnInitDialog picks the alignment radio from textInfo: 2 is right, 0 is left, and 7 is centred.
  // The dialog need not be shown for this.
  for (const Case& c : cases) {
    TextToolDialog dialog;
    dialog.textInfo.alignment = c.alignment;
    dialog.OnInitDialog();
    EXPECT_TRUE(dialog.findChild<QRadioButton*>(c.checked)->isChecked()) << c.alignment;
  }
  TextToolDialog dialog;
  // Opacity 0.25 shows as 25 on the slider and as "25%". The click on backgroundCheck turns the
  // background off, which disables its colour button, the opacity slider and the radius text.
  dialog.textInfo.opacity = 0.25f;
  dialog.textInfo.roundRadius = 10;
  dialog.textInfo.foreground = 0x0000FF;
  dialog.textInfo.text = "M 42";
  dialog.show();
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.opacitySlider->value(), 25);
  EXPECT_EQ(dialog.radiusSlider->value(), 10);
  EXPECT_EQ(dialog.opacityText->text(), "25%");
  EXPECT_EQ(dialog.radiusText->text(), "10%");
  QTest::mouseClick(dialog.backgroundCheck, Qt::LeftButton);
  EXPECT_FALSE(dialog.backgroundColourButton->isEnabled());
  EXPECT_FALSE(dialog.opacitySlider->isEnabled());
  EXPECT_FALSE(dialog.radiusText->isEnabled());
  // A font chosen keeps the text colour.
  messages->QueueFont(velmora::platform::FontChoice{"Courier", 20, true, false});
  dialog.OnFont();
  EXPECT_EQ(dialog.textInfo.faceName, "Courier");
  EXPECT_EQ(dialog.textInfo.pointSize, 20);
  EXPECT_EQ(dialog.textInfo.foreground, 0x0000FFu);
  // Rgb{1, 2, 3} is stored with red in the lowest byte: 1 + 2×256 + 3×65536 = 0x030201.
  messages->QueueColor(velmora::platform::Rgb{1, 2, 3});
  dialog.OnTextColour();
  EXPECT_EQ(dialog.textInfo.foreground, 0x030201u);
  dialog.radiusSlider->setValue(30);
  EXPECT_EQ(dialog.radiusText->text(), "30%");
  // OnOk cuts the 5000 characters to 4095, reports it with kTextCutText, and stores opaque 0, the
  // background being off.
  dialog.textEdit->setPlainText(QString(5000, 'x'));
  dialog.OnOk();
  EXPECT_EQ(dialog.textInfo.text.size(), 4095);
  EXPECT_EQ(dialog.textInfo.opaque, 0);
  EXPECT_EQ(messages->texts(), std::vector<std::string>{kTextCutText});

  // The command's copy: Cancel keeps the settings, OK takes the edits.
  TextToolSettings settings;
  settings.text = "before";
  // RunTextToolDialog edits a copy of the settings. It returns false on Cancel and leaves settings
  // untouched; on OK it returns true and copies the edits back, the right alignment included.
  WhenShown<TextToolDialog>([](TextToolDialog& shown) {
    shown.textEdit->setPlainText("edited");
    QTest::mouseClick(shown.cancelButton, Qt::LeftButton);
  });
  EXPECT_FALSE(RunTextToolDialog(settings));
  EXPECT_EQ(settings.text, "before");
  WhenShown<TextToolDialog>([](TextToolDialog& shown) {
    shown.textEdit->setPlainText("edited");
    shown.rightRadio->click();
    QTest::mouseClick(shown.okButton, Qt::LeftButton);
  });
  EXPECT_TRUE(RunTextToolDialog(settings));
  EXPECT_EQ(settings.text, "edited");
  EXPECT_EQ(settings.alignment, 2);
}

}  // namespace
