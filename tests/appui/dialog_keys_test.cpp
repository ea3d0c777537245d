// The dialogs driven with real key presses and mouse clicks, as a user
// drives them: keys that act on the whole dialog whatever has the focus,
// Enter where a dialog must stay open, and text typed into the middle of
// fields that are recomputed while typed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>

#include "app/ui/catalog/catalog_extraction_dialog.h"
#include "app/ui/star_tools/blink_dialog.h"
#include "app/ui/star_tools/matching_dialog.h"
#include "app/ui/star_tools/object_editor_dialog.h"
#include "app/ui/window/application.h"
#include "app/ui/window/image_document.h"
#include "app/ui/window/image_view.h"
#include "app_fixture.h"
#include "test_fits.h"

using namespace velmora::app;
using velmora::testing::TestFitsSpec;
using velmora::testing::WriteTestFits;

using velmora::app::testing::Activate;
using velmora::app::testing::StarFieldSpec;
using velmora::app::testing::WhenShown;

namespace {

// A key pressed on the keyboard reaches the control that has the focus.
void Press(QWidget& dialog, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* focus = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
  QTest::keyClick(focus, key, modifiers);
}

class DialogKeys : public velmora::app::testing::AppFixture {
 protected:
  ImageDocument* OpenField(const std::string& name) {
    TestFitsSpec spec = StarFieldSpec({{30, 30}, {65, 70}, {100, 110}, {135, 30}, {170, 70}});
    spec.cards = {"DATE-OBS= '2023-05-12T21:07:33.50'", "EXPTIME =                 60.0"};
    WriteTestFits(drive.root() / name, spec);
    ImageDocument* doc = app->OpenDocumentFile(QString::fromStdString("C:\\" + name));
    messages->Clear();
    return doc;
  }
};

// --- matching adjustment ------------------------------------------------------------

TEST_F(DialogKeys, MatchingArrowsShiftWhateverControlHasTheFocus) {
  ImageDocument* doc = OpenField("m.fits");
  ASSERT_NE(doc, nullptr);
  doc->image.scaleX = 1.5;
  doc->starMatcher.plateScale = 1.5;
  WhenShown<MatchingDialog>([&doc](MatchingDialog& dialog) {
    Activate(dialog);
    const double rotation = doc->starMatcher.rotation;
    // At opening.
    Press(dialog, Qt::Key_Right);
    EXPECT_EQ(dialog.shiftXEdit()->text(), "+1");
    Press(dialog, Qt::Key_Left);
    Press(dialog, Qt::Key_Left);
    EXPECT_EQ(dialog.shiftXEdit()->text(), "-1");
    // After a button click the button keeps the focus and the arrows still shift.
    QPushButton* up = dialog.Button("rotationUpButton");
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(dialog.focusWidget(), up);
    const double turned = doc->starMatcher.rotation;
    EXPECT_NE(turned, rotation);
    Press(dialog, Qt::Key_Up);
    Press(dialog, Qt::Key_Up);
    EXPECT_EQ(dialog.focusWidget(), up);
    EXPECT_EQ(dialog.shiftYEdit()->text(), "+2");
    EXPECT_EQ(doc->starMatcher.shiftY, 2);
    // A slider with the focus does not turn the catalogue.
    dialog.rotationSlider()->setFocus();
    const int position = dialog.rotationSlider()->value();
    Press(dialog, Qt::Key_Down);
    EXPECT_EQ(dialog.rotationSlider()->value(), position);
    EXPECT_EQ(doc->starMatcher.rotation, turned);
    EXPECT_EQ(dialog.shiftYEdit()->text(), "+1");
    // In an edit field the arrows move the caret.
    dialog.rotationEdit()->setFocus();
    dialog.rotationEdit()->setCursorPosition(0);
    Press(dialog, Qt::Key_Right);
    EXPECT_EQ(dialog.rotationEdit()->cursorPosition(), 1);
    EXPECT_EQ(dialog.shiftXEdit()->text(), "-1");
    dialog.reject();
  });
  MatchingDialog dialog(*doc, doc->starMatcher);
  dialog.adjustment.FillFromSolution(doc->starMatcher, 1.5);
  dialog.exec();
}

TEST_F(DialogKeys, MatchingEnterInAFieldOnlyEndsTheTypingAndTypingIsNeverRewritten) {
  ImageDocument* doc = OpenField("m.fits");
  ASSERT_NE(doc, nullptr);
  doc->image.scaleX = 1.5;
  doc->starMatcher.plateScale = 1.5;
  bool closedByFirstEnter = true;
  WhenShown<MatchingDialog>([&](MatchingDialog& dialog) {
    Activate(dialog);
    // 1200 is out of range: the catalogue is drawn with shift 0 while the
    // field keeps what was typed; leaving it empties it.
    dialog.shiftXEdit()->setFocus();
    dialog.shiftXEdit()->selectAll();
    QTest::keyClicks(dialog.shiftXEdit(), "1200");
    EXPECT_EQ(dialog.shiftXEdit()->text(), "1200");
    EXPECT_EQ(doc->starMatcher.shiftX, 0);
    // A digit typed into the middle of the rotation stays where it was typed.
    dialog.rotationEdit()->setFocus();
    dialog.rotationEdit()->setText("+12.5");
    dialog.rotationEdit()->setCursorPosition(3);
    QTest::keyClick(dialog.rotationEdit(), Qt::Key_3);
    EXPECT_EQ(dialog.shiftXEdit()->text(), "");
    EXPECT_EQ(dialog.rotationEdit()->text(), "+123.5");
    EXPECT_EQ(dialog.rotationEdit()->cursorPosition(), 4);
    EXPECT_NEAR(doc->starMatcher.rotation, 123.5, 1e-9);
    // Enter in the pixel-size field ends the typing; the dialog stays open.
    dialog.pixelSizeEdit()->setFocus();
    dialog.pixelSizeEdit()->selectAll();
    QTest::keyClicks(dialog.pixelSizeEdit(), "1.6");
    Press(dialog, Qt::Key_Return);
    closedByFirstEnter = !dialog.isVisible();
    EXPECT_TRUE(dialog.isVisible());
    Press(dialog, Qt::Key_Return);
  });
  MatchingDialog dialog(*doc, doc->starMatcher);
  dialog.adjustment.FillFromSolution(doc->starMatcher, 1.5);
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_FALSE(closedByFirstEnter);
  EXPECT_EQ(app->matchAccepted, 0);
}

// --- object editor -----------------------------------------------------------------

TEST_F(DialogKeys, ObjectEditorArrowsMoveTheObjectAfterAButtonClick) {
  ImageDocument* doc = OpenField("o.fits");
  ASSERT_NE(doc, nullptr);
  doc->zoom = 2;
  bool openAfterEnter = false;
  WhenShown<ObjectEditorDialog>([&](ObjectEditorDialog& dialog) {
    Activate(dialog);
    auto* widthUp = dialog.findChild<QPushButton*>("widthUpButton");
    QTest::mouseClick(widthUp, Qt::LeftButton);
    EXPECT_NEAR(dialog.trailWidth, 5.5, 1e-9);
    Press(dialog, Qt::Key_Right);
    Press(dialog, Qt::Key_Up);
    EXPECT_EQ(dialog.focusWidget(), widthUp);  // never into an edit field
    EXPECT_NEAR(dialog.posX, 100.5, 1e-9);
    EXPECT_NEAR(dialog.posY, 50.5, 1e-9);
    EXPECT_EQ(dialog.xEdit()->text(), " 100.5");
    // Enter with a button focused does not close the dialog or click it.
    Press(dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NEAR(dialog.trailWidth, 5.5, 1e-9);
    // Enter in an edit moves on and takes the typed value.
    dialog.xEdit()->setFocus();
    dialog.xEdit()->selectAll();
    QTest::keyClicks(dialog.xEdit(), "101");
    Press(dialog, Qt::Key_Left);  // the caret moves, not the object
    EXPECT_NEAR(dialog.posX, 100.5, 1e-9);
    Press(dialog, Qt::Key_Return);
    EXPECT_NE(dialog.focusWidget(), dialog.xEdit());
    EXPECT_NEAR(dialog.posX, 101, 1e-9);
    openAfterEnter = dialog.isVisible();
    QTest::mouseClick(dialog.findChild<QPushButton*>("addModifyButton"), Qt::LeftButton);
  });
  ObjectEditorDialog dialog;
  dialog.document = doc;
  dialog.posX = 100;
  dialog.posY = 50;
  dialog.trailWidth = 5;
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_TRUE(openAfterEnter);
  EXPECT_NEAR(dialog.posX, 101, 1e-9);
}

// A name typed into the object editor becomes the 12 designation columns of
// the reports, where two names alike up to there would be one object: a
// longer one is refused where it is typed and the editor stays open; the
// name that fits is kept as typed, in the list and in its file.
TEST_F(DialogKeys, ObjectEditorRefusesANameLongerThanTheDesignationColumns) {
  ImageDocument* doc = OpenField("n.fits");
  ASSERT_NE(doc, nullptr);
  bool openAfterRefusal = false;
  std::vector<std::string> refusal;
  WhenShown<ObjectEditorDialog>([&](ObjectEditorDialog& dialog) {
    Activate(dialog);
    QLineEdit* name = dialog.nameEdit();
    QPushButton* addModify = dialog.findChild<QPushButton*>("addModifyButton");
    QTest::mouseClick(name, Qt::LeftButton);
    name->selectAll();
    QTest::keyClicks(name, "VLM0001ABCDE1");
    QTest::mouseClick(addModify, Qt::LeftButton);
    openAfterRefusal = dialog.isVisible();
    refusal = messages->texts();
    // The refused name keeps the focus: one key mends it.
    EXPECT_EQ(dialog.focusWidget(), name);
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClick(name, Qt::Key_Backspace);
    QTest::mouseClick(addModify, Qt::LeftButton);
  });
  doc->views().front()->MarkObject(65, 70);
  EXPECT_TRUE(openAfterRefusal);
  EXPECT_EQ(refusal, std::vector<std::string>{
                         "The object name \"VLM0001ABCDE1\" has 13 characters, which an MPC report "
                         "cannot carry: its designation columns hold 12 (blanks in front of a "
                         "name count, blanks after it do not). Give the object another name."});
  ASSERT_EQ(doc->image.markedCount, 1);
  EXPECT_EQ(doc->image.markedName[0], "VLM0001ABCDE");
  EXPECT_EQ(drive.Read("n.xy").rfind("'VLM0001ABCDE' ", 0), 0u) << drive.Read("n.xy");
}

TEST_F(DialogKeys, ObjectEditorOutlineValuesHaveLabelsAndLegendPictures) {
  ObjectEditorDialog dialog;
  for (const auto& [legend, label, edit, text] :
       {std::tuple{"widthLegend", "widthLabel", "widthEdit", "Width"},
        std::tuple{"lengthLegend", "lengthLabel", "lengthEdit", "Length"},
        std::tuple{"angleLegend", "angleLabel", "angleEdit", "Angle"}}) {
    auto* picture = dialog.findChild<QLabel*>(legend);
    ASSERT_NE(picture, nullptr) << legend;
    const QImage drawn = picture->pixmap().toImage();
    ASSERT_FALSE(drawn.isNull()) << legend;
    int inked = 0;
    for (int y = 0; y < drawn.height(); ++y) {
      for (int x = 0; x < drawn.width(); ++x) inked += qAlpha(drawn.pixel(x, y)) > 0;
    }
    EXPECT_GT(inked, 20) << legend;
    auto* name = dialog.findChild<QLabel*>(label);
    ASSERT_NE(name, nullptr) << label;
    EXPECT_EQ(name->text(), text);
    EXPECT_EQ(name->buddy(), dialog.findChild<QLineEdit*>(edit));
    // Picture, name and field stand in one row, left to right.
    EXPECT_LT(picture->geometry().right(), name->geometry().left() + 1) << legend;
    EXPECT_LT(name->geometry().right(), name->buddy()->geometry().left()) << label;
  }
  // The three pictures differ.
  const QImage width = dialog.findChild<QLabel*>("widthLegend")->pixmap().toImage();
  EXPECT_NE(width, dialog.findChild<QLabel*>("lengthLegend")->pixmap().toImage());
  EXPECT_NE(width, dialog.findChild<QLabel*>("angleLegend")->pixmap().toImage());
}

// --- blink comparator --------------------------------------------------------------

TEST_F(DialogKeys, BlinkPlusAndMinusChangeTheSpeedWhenTheImageListHasTheFocus) {
  ImageDocument* a = OpenField("a.fits");
  ASSERT_NE(OpenField("b.fits"), nullptr);
  BlinkDialog dialog(*a);
  ASSERT_TRUE(dialog.OnInitDialog());
  dialog.show();
  Activate(dialog);
  dialog.list()->setFocus();
  const int current = dialog.list()->currentRow();
  const int speed = dialog.speed;
  QTest::keyClick(dialog.list(), Qt::Key_Plus);
  EXPECT_EQ(dialog.speed, speed + 10);
  QTest::keyClick(dialog.list(), Qt::Key_Minus, Qt::KeypadModifier);
  QTest::keyClick(dialog.list(), Qt::Key_Minus);
  EXPECT_EQ(dialog.speed, speed - 10);
  EXPECT_EQ(dialog.speedSlider()->value(), speed - 10);
  // The arrows scroll the view; the list keeps its entry.
  const int scroll = dialog.findChild<QSlider*>("scrollXSlider")->value();
  QTest::keyClick(dialog.list(), Qt::Key_Right);
  EXPECT_EQ(dialog.findChild<QSlider*>("scrollXSlider")->value(), scroll + 1);
  EXPECT_EQ(dialog.list()->currentRow(), current);
  dialog.OnOK();
}

// --- catalogue extraction ----------------------------------------------------------

TEST_F(DialogKeys, CatalogueExtractionFieldsTakeTypingInTheMiddle) {
  ImageDocument* doc = OpenField("c.fits");
  ASSERT_NE(doc, nullptr);
  CatalogExtractionDialog dialog(doc);
  dialog.dateText = "2023-05-12";
  dialog.startTimeText = "21:07:33.50";
  dialog.exposureText = "60.000";
  dialog.OnInitDialog();
  dialog.show();
  Activate(dialog);
  // "2023-05-12" with its year retyped in the middle: 2023 -> 2024.
  dialog.dateEdit->setFocus();
  dialog.dateEdit->setCursorPosition(4);
  QTest::keyClick(dialog.dateEdit, Qt::Key_Backspace);
  QTest::keyClick(dialog.dateEdit, Qt::Key_4);
  EXPECT_EQ(dialog.dateEdit->text(), "2024-05-12");
  EXPECT_EQ(dialog.dateEdit->cursorPosition(), 4);
  EXPECT_EQ(dialog.midExposureText.substr(0, 10), "2024 05 12");
  // The exposure cleared and typed anew: no "0" slips in under the caret.
  dialog.exposureEdit->setFocus();
  dialog.exposureEdit->selectAll();
  QTest::keyClick(dialog.exposureEdit, Qt::Key_Backspace);
  EXPECT_EQ(dialog.exposureEdit->text(), "");
  QTest::keyClicks(dialog.exposureEdit, "120");
  EXPECT_EQ(dialog.exposureEdit->text(), "120");
  EXPECT_EQ(dialog.midExposureText, "2024 05 12.88094329");
  // Out of range: counted as 0 at once, shown as 0 when the field is left.
  dialog.exposureEdit->selectAll();
  QTest::keyClicks(dialog.exposureEdit, "45000");
  EXPECT_EQ(dialog.exposureEdit->text(), "45000");
  EXPECT_EQ(dialog.midExposureText, "2024 05 12.88024884");
  dialog.magMinEdit->setFocus();
  EXPECT_EQ(dialog.exposureEdit->text(), "0");
  dialog.reject();
}

}  // namespace
