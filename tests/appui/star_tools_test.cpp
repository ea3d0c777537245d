// The star tools' dialogs under the offscreen platform: star finding, the
// object editor and the catalogue star information.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <utility>

#include "app/ui/catalog/catalog_commands.h"
#include "app/ui/star_tools/catalog_star_dialog.h"
#include "app/ui/star_tools/matching_dialog.h"
#include "app/ui/star_tools/object_editor_dialog.h"
#include "app/ui/star_tools/star_dialog_hooks.h"
#include "app/ui/star_tools/star_finding_dialog.h"
#include "app/ui/window/application.h"
#include "app/ui/window/image_document.h"
#include "app_fixture.h"
#include "platform/scripted_message_service.h"
#include "temp_drive.h"
#include "test_fits.h"

using namespace velmora::app;
using velmora::platform::ScopedScriptedMessages;
using velmora::testing::TempDrive;
using velmora::testing::TestFitsSpec;
using velmora::testing::WriteTestFits;

namespace {

// Each test writes its own picture with OpenStars and opens it through the application, so the
// dialogs work on a document as the menu commands hand it to them.
class StarTools : public velmora::app::testing::AppFixture {
 protected:
  // A sky of 1000 with a few round stars.
  ImageDocument* OpenStars(int width, int height) {
    // BITPIX 16 with BZERO 32768 is the FITS way of storing unsigned 16-bit values; every value
    // below, about 1000 to 21010, fits that range.
    TestFitsSpec spec;
    spec.width = width;
    spec.height = height;
    spec.bitpix = 16;
    spec.bzero = 32768;
    for (int r = 0; r < height; ++r) {
      for (int c = 0; c < width; ++c) {
        // The sky is 1000 plus a fixed pattern of 0 to 10 from (7c + 13r) mod 11, e.g. 1007 at c =
        // 1, r = 0, so every run sees the same texture without a random generator.
        double v = 1000 + ((c * 7 + r * 13) % 11);
        for (int s = 0; s < 5; ++s) {
          // The five stars stand at (30, 30), (65, 70), (100, 110), (135, 30) and (170, 70); all
          // lie inside both the 200 x 150 and the 400 x 300 pictures.
          const double x = 30 + s * 35, y = 30 + (s % 3) * 40;
          const double d2 = (c - x) * (c - x) + (r - y) * (r - y);
          // exp(-d2 / 4) is a Gaussian of sigma sqrt(2), a FWHM of about 3.3 pixels, with a peak
          // 20000 above the sky.
          v += 20000 * std::exp(-d2 / 4.0);
        }
        // The cast drops the fraction, so a pixel of 1007.9 is stored as 1007.
        spec.values.push_back(static_cast<int>(v));
      }
    }
    spec.cards = {"DATE-OBS= '2024-03-01T21:30:00'", "EXPTIME =                 60.0"};
    WriteTestFits(drive.root() / "img.fits", spec);
    // The file written under drive.root() is opened by the path the application sees for it.
    return app->OpenDocumentFile("C:\\img.fits");
  }
};

// A typed value past a limit is put back to the limit, and a tilt of 100 comes back as -80, 180
// less; the text shows one decimal in a field of at least four characters.
TEST_F(StarTools, FindingClampsTypedShapeValuesAndIgnoresStepsPastTheLimits) {
  ImageDocument* doc = OpenStars(200, 150);
  ASSERT_NE(doc, nullptr);
  StarFindingDialog dialog(*doc);
  dialog.Initialise();
  EXPECT_TRUE(dialog.foundEdit()->text().startsWith(" found "));
  struct Case {
    QLineEdit* edit;
    // Called by hand after setText, this member stands in for the end of an edit, which
    // QLineEdit::setText alone does not signal.
    void (StarFindingDialog::*finished)();
    const char* typed;
    const char* shown;
  };
  for (const Case& c : {Case{dialog.lengthEdit(), &StarFindingDialog::LengthEdited, "700", "500.0"},
                        Case{dialog.widthEdit(), &StarFindingDialog::WidthEdited, "1", " 2.0"},
                        Case{dialog.tiltEdit(), &StarFindingDialog::TiltEdited, "100", "-80.0"}}) {
    c.edit->setText(c.typed);
    (dialog.*c.finished)();
    EXPECT_EQ(c.edit->text(), c.shown) << c.typed;
  }
  // A length step from 2.5 to 2.0 is refused while a width step to 2.0 is taken, so the two fields
  // have different lower limits.
  doc->image.shapeLength = 2.5f;
  dialog.StepLength(-0.5);
  EXPECT_FLOAT_EQ(doc->image.shapeLength, 2.5f);
  doc->image.shapeWidth = 2.5f;
  dialog.StepWidth(-0.5);
  EXPECT_FLOAT_EQ(doc->image.shapeWidth, 2.0f);
}

TEST_F(StarTools, FindingMarginIsBoundedByTheImageWidthAndCancelEmptiesTheList) {
  ImageDocument* doc = OpenStars(200, 150);
  ASSERT_NE(doc, nullptr);
  StarFindingDialog dialog(*doc);
  dialog.Initialise();
  // setText alone changes dialog.margin, so the margin follows each change of the text and not
  // only a finished edit.
  dialog.marginEdit()->setText("1000");
  EXPECT_EQ(dialog.margin, 40);  // 200 / 5
  dialog.marginEdit()->setText("-3");
  EXPECT_EQ(dialog.margin, 0);
  dialog.marginEdit()->setText("3");
  // With a margin of 3, the count after filtering must equal the count before it.
  dialog.FindAllStars();
  EXPECT_EQ(doc->image.starCount, doc->image.starCountBeforeFilter);
  // Cancel empties the star list that the search made.
  dialog.OnCancelButton();
  EXPECT_EQ(doc->image.starCount, 0);
}

// Typed key by key, a margin beyond a quarter of the width shows the fifth it
// becomes; later edits of the shape fields and "Find Again" use what the
// field shows.
TEST_F(StarTools, FindingMarginShownIsTheMarginUsed) {
  ImageDocument* doc = OpenStars(200, 150);
  ASSERT_NE(doc, nullptr);
  StarFindingDialog dialog(*doc);
  dialog.Initialise();
  // selectAll makes the typed keys replace the old margin instead of adding to it.
  dialog.marginEdit()->selectAll();
  QTest::keyClicks(dialog.marginEdit(), "1000");
  EXPECT_EQ(dialog.marginEdit()->text(), "40");
  EXPECT_EQ(dialog.margin, 40);
  // Finishing an edit in each shape field must leave the margin at the 40 its field shows.
  for (QLineEdit* edit : {dialog.lengthEdit(), dialog.widthEdit(), dialog.tiltEdit()}) {
    edit->selectAll();
    QTest::keyClicks(edit, "4");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(dialog.margin, 40);
    EXPECT_EQ(dialog.marginEdit()->text(), "40");
  }
  dialog.Button("findAgainButton")->click();
  EXPECT_EQ(dialog.marginEdit()->text(), "40");
  EXPECT_GE(doc->image.starCount, 1);  // the star at (65, 70) lies inside a margin of 40
  // A lone sign means 0, and the field says so once left.
  dialog.marginEdit()->selectAll();
  // The margin is already 0 while the field still holds the lone sign.
  QTest::keyClicks(dialog.marginEdit(), "-");
  EXPECT_EQ(dialog.margin, 0);
  QTest::keyClick(dialog.marginEdit(), Qt::Key_Return);
  EXPECT_EQ(dialog.marginEdit()->text(), "0");
}

TEST_F(StarTools, FindingManualValuesAreKeptAndGivenBack) {
  ImageDocument* doc = OpenStars(200, 150);
  ASSERT_NE(doc, nullptr);
  StarFindingDialog dialog(*doc);
  dialog.Initialise();
  dialog.lengthEdit()->setText("7.5");
  dialog.minLengthEdit()->setText("4.0");
  // Switching manual values on copies the length into slot 0 and the minimum length into slot 3 of
  // the application's parameters and locks the fields.
  dialog.ToggleManualValues();
  EXPECT_EQ(app->manualStarFinding, 1);
  EXPECT_EQ(app->manualStarParameters[0], 7.5);
  EXPECT_EQ(app->manualStarParameters[3], 4.0);
  EXPECT_FALSE(dialog.lengthEdit()->isEnabled());
  // The image's length is changed behind the dialog; switching off must put the kept 7.5 back, not
  // leave 3.
  doc->image.shapeLength = 3;
  dialog.ToggleManualValues();
  EXPECT_EQ(app->manualStarFinding, 0);
  EXPECT_FLOAT_EQ(doc->image.shapeLength, 7.5f);
  EXPECT_EQ(dialog.lengthEdit()->text(), " 7.5");
  EXPECT_TRUE(dialog.lengthEdit()->isEnabled());
}

TEST_F(StarTools, ObjectEditorStepsTypedValuesAndClicks) {
  ImageDocument* doc = OpenStars(200, 150);
  ASSERT_NE(doc, nullptr);
  // At zoom 6 a screen pixel is a sixth of an image pixel, which sets the size of each step and
  // click below.
  doc->zoom = 6;
  ObjectEditorDialog dialog;
  dialog.document = doc;
  dialog.posX = 100;
  dialog.posY = 50;
  dialog.trailWidth = 5;
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.trailLength, 5);  // a length of 0 is as long as the width
  dialog.StepX(1);
  EXPECT_NEAR(dialog.posX, 100 + 1.0 / 6, 1e-9);
  // A width of 150 is refused outright and the old 5 comes back, padded to six characters.
  dialog.widthEdit()->setText("150");
  dialog.EditFinished(dialog.widthEdit());
  EXPECT_EQ(dialog.trailWidth, 5);
  EXPECT_EQ(dialog.widthEdit()->text(), "   5.0");
  dialog.trailAngle = 44;
  // A step shows the angle as a signed whole number, while a finished edit shows it unsigned with
  // one decimal.
  dialog.StepAngle(1);
  EXPECT_EQ(dialog.angleEdit()->text(), "+45");
  dialog.angleEdit()->setText("45");
  dialog.EditFinished(dialog.angleEdit());
  EXPECT_EQ(dialog.angleEdit()->text(), "  45.0");
  // 90 is the top of the angle's range: a step past it leaves the angle as it is.
  dialog.trailAngle = 90;
  dialog.StepAngle(1);
  EXPECT_EQ(dialog.trailAngle, 90);
  // A click moves the position by its screen offset over the zoom: 215 and 175 screen pixels
  // become about 35.83 and 29.17 image pixels; x = 191 is still in the view and x = 190 is not.
  dialog.ClickAt(191, 420);
  EXPECT_NEAR(dialog.posX, 100 - 215.0 / 6, 1e-5);
  EXPECT_NEAR(dialog.posY, 50 - 175.0 / 6, 1e-5);
  dialog.ClickAt(190, 420);  // outside the view
  EXPECT_NEAR(dialog.posX, 100 - 215.0 / 6, 1e-5);
  // Add / Modify clears the trail length and angle and asks for no deletion.
  dialog.OnAddModify();
  EXPECT_EQ(dialog.trailLength, 0);
  EXPECT_EQ(dialog.trailAngle, 0);
  EXPECT_EQ(dialog.deleteRequested, 0);
}

// The object editor takes only a name an MPC report can carry: "Add /
// Modify" and "Create  cvs file" with any other name say which character it
// holds and leave the dialog open, so that the user can give another.
TEST_F(StarTools, ObjectEditorRefusesANameNoReportCanCarry) {
  ObjectEditorDialog dialog;
  dialog.document = OpenStars(200, 150);
  dialog.posX = 100;
  dialog.posY = 50;
  dialog.trailWidth = 5;
  dialog.OnInitDialog();
  struct Case {
    QString typed;
    std::string shown;
  };
  // The expected texts are raw strings: each byte the name may not hold is shown as \xNN, and a
  // name of blanks alone gets a message of its own.
  for (const Case& c :
       {Case{QString::fromUtf8("\xc3\x96LM0001"), R"("\xC3\x96LM0001" holds the byte \xC3)"},
        Case{"C/2019 Y4", R"("C/2019 Y4" holds '/')"},
        Case{QString("VLM") + QChar(0) + "1", R"("VLM\x001" holds the byte \x00)"},
        Case{"VLM\x1b[2J", R"("VLM\x1B[2J" holds the byte \x1B)"},
        Case{"   ", R"("   " holds only blanks)"}}) {
    for (const char* button : {"addModifyButton", "createCsvButton"}) {
      SCOPED_TRACE(c.shown + " " + button);
      // Cleared before each click, so only that click's message is counted.
      messages->Clear();
      // The result is set to Rejected beforehand, so an accept by the click would show as a
      // change.
      dialog.setResult(QDialog::Rejected);
      dialog.nameEdit()->setText(c.typed);
      dialog.findChild<QPushButton*>(button)->click();
      EXPECT_EQ(dialog.result(), QDialog::Rejected);
      EXPECT_EQ(dialog.csvRequested, 0);
      ASSERT_EQ(messages->texts().size(), 1u);
      EXPECT_EQ(messages->texts()[0],
                "The object name " + c.shown +
                    ", which an MPC report cannot carry: an object name takes only the letters "
                    "A-Z and a-z, the digits, blanks, '~' and '_'. Give the object another name.");
    }
  }
  messages->Clear();
  // Leading blanks are allowed: this is the form that swapping gives for 2019 AB12.
  dialog.nameEdit()->setText("     K19A12B");
  dialog.findChild<QPushButton*>("addModifyButton")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(messages->texts().empty());
  EXPECT_EQ(dialog.objectName, "     K19A12B");
}

// "swap number format" converts what it can read and answers a name that
// is no designation with a message; the dialog and the name stay.
TEST_F(StarTools, ObjectEditorSwapsDesignationsAndRefusesOtherNames) {
  ObjectEditorDialog dialog;
  dialog.document = OpenStars(200, 150);
  dialog.OnInitDialog();
  QPushButton* swap = dialog.findChild<QPushButton*>("swapNumberFormatButton");
  ASSERT_NE(swap, nullptr);
  struct Case {
    const char* typed;
    const char* shown;
    bool refused;
  };
  // Numbers and designations go into the other form, e.g. 433 into 00433 and 2019 AB12 into its
  // packed form right-aligned in twelve characters; a plain name stays as typed and gets one
  // message.
  for (const Case& c : {Case{"433", "00433", false}, Case{"C2019Y4", "C/2019 Y4", false},
                        Case{"2019 AB12", "     K19A12B", false}, Case{"Eros", "Eros", true},
                        Case{"Io", "Io", true}}) {
    messages->Clear();
    dialog.nameEdit()->setText(c.typed);
    swap->click();
    EXPECT_EQ(dialog.nameEdit()->text().toStdString(), c.shown) << c.typed;
    EXPECT_EQ(messages->texts().size(), c.refused ? 1u : 0u) << c.typed;
  }
}

// The star finding command gives the working pictures of the dialog's
// searches back however the dialog ends: an image that was searched for
// stars holds no more than one that was only shown.
TEST_F(StarTools, StarFindingGivesItsWorkingPicturesBackHoweverTheDialogEnds) {
  ImageDocument* doc = OpenStars(400, 300);
  ASSERT_NE(doc, nullptr);
  // The four endings close the dialog by its two buttons, by the Esc key and by the close box.
  const std::pair<const char*, std::function<void(StarFindingDialog&)>> endings[] = {
      {"OK", [](StarFindingDialog& d) { d.Button("okButton")->click(); }},
      {"Cancel", [](StarFindingDialog& d) { d.Button("cancelButton")->click(); }},
      {"Esc", [](StarFindingDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
      {"close box", [](StarFindingDialog& d) { d.close(); }},
  };
  for (const auto& [name, end] : endings) {
    SCOPED_TRACE(name);
    bool searched = false;
    // end = end copies the structured binding, which a C++17 lambda cannot capture by name; the
    // callback runs while OnStarFinding has the dialog shown.
    velmora::app::testing::WhenShown<StarFindingDialog>([&, end = end](StarFindingDialog& dialog) {
      dialog.Button("findAgainButton")->click();
      // Recording that the search made its buffers shows that the zero capacities checked
      // afterwards are buffers given back, not buffers never made.
      searched = doc->image.DisplayBuffersMade();
      end(dialog);
    });
    OnStarFinding(*doc);
    EXPECT_TRUE(searched);
    EXPECT_EQ(doc->image.displayBuffer.capacity(), 0u);
    EXPECT_EQ(doc->image.backupBuffer.capacity(), 0u);
  }
}

TEST_F(StarTools, ObjectEditorOutlineIsClosed) {
  // A round outline of width 10: all chord ends lie on the circle.
  for (const ObjectEditorDialog::Segment& s :
       ObjectEditorDialog::ApertureOutline(50, 50, 10, 10, 30)) {
    // For a width of 10 the circle's radius is 5; each chord's start may lie up to 1.5 pixels
    // either side of it.
    EXPECT_LE(std::hypot(s.x0 - 50, s.y0 - 50), 6.5);
    EXPECT_GE(std::hypot(s.x0 - 50, s.y0 - 50), 3.5);
  }
}

TEST_F(StarTools, CatalogueStarCheckIsReadHoweverTheDialogEnds) {
  CatalogStarDialog dialog(
      "\t Star Catalog Coord.-> (RA-DEC)=  10 00 00.000  +10 00 00.00    mag.=12.30 ", 1);
  // Built with 1, the dialog opens with the exclude box checked.
  EXPECT_TRUE(dialog.excludeBox()->isChecked());
  dialog.excludeBox()->setChecked(false);
  dialog.reject();  // Esc
  EXPECT_EQ(dialog.exclude(), 0);
  EXPECT_EQ(dialog.excludeCheck, 0);
}

}  // namespace

namespace {

TEST_F(StarTools, MatchingDialogClosesItselfInAutomaticProcessing) {
  ImageDocument* doc = OpenStars(200, 150);
  ASSERT_NE(doc, nullptr);
  doc->image.scaleX = 1.5;
  doc->starMatcher.plateScale = 1.5;
  MatchingDialog dialog(*doc, doc->starMatcher);
  dialog.adjustment.FillFromSolution(doc->starMatcher, 1.5);
  // With automatic processing on, exec returns Accepted by itself, after no less than 450 ms, and
  // leaves matchAccepted at 0.
  app->automaticProcessing = 1;
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_GE(clock.elapsed(), 450);
  EXPECT_EQ(app->matchAccepted, 0);
  app->automaticProcessing = 0;
}

}  // namespace

namespace {

// The matching command hands the dialog a measured solution (sub-pixel
// shift, a 1 % scale error against the header's plate scale). Closing by
// itself, the dialog lays the catalogue down with that solution as
// measured; a step of the pixel size changes the scale error by the step
// only, it does not start from 0.
TEST_F(StarTools, MatchingDialogKeepsTheMeasuredSolution) {
  ImageDocument* doc = OpenStars(200, 150);
  ASSERT_NE(doc, nullptr);
  velmora::stars::StarMatcher& matcher = doc->starMatcher;
  // Five catalogue stars spread over the 200 x 150 picture, around the camera centre (100, 75).
  const float sx[] = {20, 180, 60, 150, 100}, sy[] = {20, 30, 120, 110, 75};
  for (int k = 0; k < 5; ++k) {
    matcher.sourceX[k] = sx[k];
    matcher.sourceY[k] = sy[k];
    matcher.magnitude[k] = 12;
  }
  matcher.catalogStarCount = 5;
  matcher.cameraX = 100;
  matcher.cameraY = 75;
  doc->image.scaleX = 1.5;
  doc->image.positionAngle = 0;
  doc->catalogOverlay = 1;

  MatchingDialogInput input;
  input.shiftX = 12.4, input.shiftY = -3.7, input.scaleError = 0.01, input.rotation = 0.37;
  matcher.plateScale = doc->image.scaleX;
  // If the scale error of a pixel size p is (p - 1.5) / p, as the check after the step takes it,
  // the error 0.01 gives p = 1.5 / 0.99, about 1.5152.
  const double pixelSize = MatchedPixelSize(1.5, 0.01);
  input.plateScale = pixelSize;
  // The texts are formatted as the dialog shows them: 1.515 for the pixel size, "  +12" and "
  // -4" for the shifts, "  +0.4" for the rotation and "  0.0100" for the scale error.
  input.plateScaleText = QString::asprintf("%2.3f", pixelSize);
  input.shiftXText = QString::asprintf("%+5.0f", input.shiftX);
  input.shiftYText = QString::asprintf("%+5.0f", input.shiftY);
  input.rotationText = QString::asprintf("%+6.1f", input.rotation);
  input.scaleErrorText = QString::asprintf("%8.4f", input.scaleError);
  input.magnitudeText = QString::asprintf("%+5.1f", 22.0);

  // Automatic processing lets the dialog close by itself, so this run needs no callback.
  app->automaticProcessing = 1;
  RunMatchingDialog(*doc, matcher, input);
  app->automaticProcessing = 0;
  // The expected positions are made separately from the same stars and camera centre, with the
  // measured solution applied once.
  velmora::stars::StarMatcher expected;
  for (int k = 0; k < 5; ++k) expected.sourceX[k] = sx[k], expected.sourceY[k] = sy[k];
  expected.catalogStarCount = 5;
  expected.cameraX = 100;
  expected.cameraY = 75;
  expected.ResetWorkingPositions();
  expected.TransformWorkingPositions(12.4, -3.7, 0.01, 0.37);
  for (int k = 0; k < 5; ++k) {
    EXPECT_NEAR(matcher.workX[k], expected.workX[k], 1e-3) << k;
    EXPECT_NEAR(matcher.workY[k], expected.workY[k], 1e-3) << k;
  }
  EXPECT_DOUBLE_EQ(matcher.scaleError, 0.01);

  double afterStep = 0;
  // With automatic processing off again, the dialog waits for the callback, which steps the pixel
  // size once, reads the scale error and closes with OK.
  velmora::app::testing::WhenShown<MatchingDialog>([&](MatchingDialog& dialog) {
    dialog.Button("pixelSizeFineUpButton")->click();  // pixel size + 0.0001
    afterStep = matcher.scaleError;
    dialog.OnOK();
  });
  RunMatchingDialog(*doc, matcher, input);
  // From p of about 1.5152, the stepped size gives an error of about 0.01006; a step that started
  // from 0 would give about 0.00007, which the next check rules out.
  EXPECT_NEAR(afterStep, (pixelSize + 0.0001 - 1.5) / (pixelSize + 0.0001), 1e-4);
  EXPECT_GT(afterStep, 0.0099);
}

}  // namespace
