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

#include "app/ui/corvalence_app.h"
#include "app/ui/corvalence_doc.h"
#include "app/ui/dlg_finding.h"
#include "app/ui/dlg_matching.h"
#include "app/ui/dlg_obj.h"
#include "app/ui/edit_star.h"
#include "app/ui/star_dialog_hooks.h"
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

class StarTools : public velmora::app::testing::AppFixture {
 protected:
  // A sky of 1000 with a few round stars.
  CCorvalenceDoc* OpenStars(int width, int height) {
    TestFitsSpec spec;
    spec.width = width;
    spec.height = height;
    spec.bitpix = 16;
    spec.bzero = 32768;
    for (int r = 0; r < height; ++r) {
      for (int c = 0; c < width; ++c) {
        double v = 1000 + ((c * 7 + r * 13) % 11);
        for (int s = 0; s < 5; ++s) {
          const double x = 30 + s * 35, y = 30 + (s % 3) * 40;
          const double d2 = (c - x) * (c - x) + (r - y) * (r - y);
          v += 20000 * std::exp(-d2 / 4.0);
        }
        spec.values.push_back(static_cast<int>(v));
      }
    }
    spec.cards = {"DATE-OBS= '2024-03-01T21:30:00'", "EXPTIME =                 60.0"};
    WriteTestFits(drive.root() / "img.fits", spec);
    return app->OpenDocumentFile("C:\\img.fits");
  }
};

TEST_F(StarTools, FindingClampsTypedShapeValuesAndIgnoresStepsPastTheLimits) {
  CCorvalenceDoc* doc = OpenStars(200, 150);
  ASSERT_NE(doc, nullptr);
  Dlg_finding dialog(*doc);
  dialog.Initialise();
  EXPECT_TRUE(dialog.Edit(1000)->text().startsWith(" found "));
  struct Case {
    int id;
    const char* typed;
    const char* shown;
  };
  for (const Case& c :
       {Case{1064, "700", "500.0"}, Case{1065, "1", " 2.0"}, Case{1066, "100", "-80.0"}}) {
    dialog.Edit(c.id)->setText(c.typed);
    if (c.id == 1064) dialog.LengthEdited();
    if (c.id == 1065) dialog.WidthEdited();
    if (c.id == 1066) dialog.TiltEdited();
    EXPECT_EQ(dialog.Edit(c.id)->text(), c.shown) << c.typed;
  }
  doc->image.shapeLength = 2.5f;
  dialog.StepLength(-0.5);
  EXPECT_FLOAT_EQ(doc->image.shapeLength, 2.5f);
  doc->image.shapeWidth = 2.5f;
  dialog.StepWidth(-0.5);
  EXPECT_FLOAT_EQ(doc->image.shapeWidth, 2.0f);
}

TEST_F(StarTools, FindingMarginIsBoundedByTheImageWidthAndCancelEmptiesTheList) {
  CCorvalenceDoc* doc = OpenStars(200, 150);
  ASSERT_NE(doc, nullptr);
  Dlg_finding dialog(*doc);
  dialog.Initialise();
  dialog.Edit(1145)->setText("1000");
  EXPECT_EQ(dialog.margin, 40);  // 200 / 5
  dialog.Edit(1145)->setText("-3");
  EXPECT_EQ(dialog.margin, 0);
  dialog.Edit(1145)->setText("3");
  dialog.FindAllStars();
  EXPECT_EQ(doc->image.starCount, doc->image.starCountBeforeFilter);
  dialog.OnCancelButton();
  EXPECT_EQ(doc->image.starCount, 0);
}

TEST_F(StarTools, FindingManualValuesAreKeptAndGivenBack) {
  CCorvalenceDoc* doc = OpenStars(200, 150);
  ASSERT_NE(doc, nullptr);
  Dlg_finding dialog(*doc);
  dialog.Initialise();
  dialog.Edit(1064)->setText("7.5");
  dialog.Edit(1083)->setText("4.0");
  dialog.ToggleManualValues();
  EXPECT_EQ(app->manualStarFinding, 1);
  EXPECT_EQ(app->manualStarParameters[0], 7.5);
  EXPECT_EQ(app->manualStarParameters[3], 4.0);
  EXPECT_FALSE(dialog.Edit(1064)->isEnabled());
  doc->image.shapeLength = 3;
  dialog.ToggleManualValues();
  EXPECT_EQ(app->manualStarFinding, 0);
  EXPECT_FLOAT_EQ(doc->image.shapeLength, 7.5f);
  EXPECT_EQ(dialog.Edit(1064)->text(), " 7.5");
  EXPECT_TRUE(dialog.Edit(1064)->isEnabled());
}

TEST_F(StarTools, ObjectEditorStepsTypedValuesAndClicks) {
  CCorvalenceDoc* doc = OpenStars(200, 150);
  ASSERT_NE(doc, nullptr);
  doc->zoom = 6;
  Dlg_obj dialog;
  dialog.document = doc;
  dialog.posX = 100;
  dialog.posY = 50;
  dialog.trailWidth = 5;
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.trailLength, 5);  // a length of 0 is as long as the width
  dialog.StepX(1);
  EXPECT_NEAR(dialog.posX, 100 + 1.0 / 6, 1e-9);
  dialog.Edit(1065)->setText("150");
  dialog.EditFinished(1065);
  EXPECT_EQ(dialog.trailWidth, 5);
  EXPECT_EQ(dialog.Edit(1065)->text(), "   5.0");
  dialog.trailAngle = 44;
  dialog.StepAngle(1);
  EXPECT_EQ(dialog.Edit(1183)->text(), "+45");
  dialog.Edit(1183)->setText("45");
  dialog.EditFinished(1183);
  EXPECT_EQ(dialog.Edit(1183)->text(), "  45.0");
  dialog.trailAngle = 90;
  dialog.StepAngle(1);
  EXPECT_EQ(dialog.trailAngle, 90);
  dialog.ClickAt(191, 420);
  EXPECT_NEAR(dialog.posX, 100 - 215.0 / 6, 1e-5);
  EXPECT_NEAR(dialog.posY, 50 - 175.0 / 6, 1e-5);
  dialog.ClickAt(190, 420);  // outside the view
  EXPECT_NEAR(dialog.posX, 100 - 215.0 / 6, 1e-5);
  dialog.OnAddModify();
  EXPECT_EQ(dialog.trailLength, 0);
  EXPECT_EQ(dialog.trailAngle, 0);
  EXPECT_EQ(dialog.deleteRequested, 0);
}

TEST_F(StarTools, ObjectEditorOutlineIsClosed) {
  // A round outline of width 10: all chord ends lie on the circle.
  for (const Dlg_obj::Segment& s : Dlg_obj::ApertureOutline(50, 50, 10, 10, 30)) {
    EXPECT_LE(std::hypot(s.x0 - 50, s.y0 - 50), 6.5);
    EXPECT_GE(std::hypot(s.x0 - 50, s.y0 - 50), 3.5);
  }
}

TEST_F(StarTools, CatalogueStarCheckIsReadHoweverTheDialogEnds) {
  edit_star dialog("\t Star Catalog Coord.-> (RA-DEC)=  10 00 00.000  +10 00 00.00    mag.=12.30 ",
                   1);
  EXPECT_TRUE(dialog.excludeBox()->isChecked());
  dialog.excludeBox()->setChecked(false);
  dialog.reject();  // Esc
  EXPECT_EQ(dialog.exclude(), 0);
  EXPECT_EQ(dialog.excludeCheck, 0);
}

}  // namespace

namespace {

TEST_F(StarTools, MatchingDialogClosesItselfInAutomaticProcessing) {
  CCorvalenceDoc* doc = OpenStars(200, 150);
  ASSERT_NE(doc, nullptr);
  doc->image.scaleX = 1.5;
  doc->starMatcher.plateScale = 1.5;
  Dlg_matching dialog(*doc, doc->starMatcher);
  dialog.adjustment.FillFromSolution(doc->starMatcher, 1.5);
  app->automaticProcessing = 1;
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_GE(clock.elapsed(), 450);
  EXPECT_EQ(app->matchAccepted, 0);
  app->automaticProcessing = 0;
}

TEST_F(StarTools, MatchingDialogEnterInAFieldOnlyEndsTheTyping) {
  CCorvalenceDoc* doc = OpenStars(200, 150);
  ASSERT_NE(doc, nullptr);
  doc->starMatcher.plateScale = 1.5;
  Dlg_matching dialog(*doc, doc->starMatcher);
  dialog.adjustment.FillFromSolution(doc->starMatcher, 1.5);
  dialog.Initialise();
  EXPECT_EQ(app->matchAccepted, 1);  // the opening applied the adjustment once
  dialog.Edit(1000)->setText("1200");
  EXPECT_EQ(dialog.Edit(1000)->text(), "");
  EXPECT_EQ(doc->starMatcher.shiftX, 0);
  dialog.editHasFocus = 1;
  dialog.OnOK();
  EXPECT_FALSE(dialog.result() == QDialog::Accepted);
  EXPECT_EQ(dialog.editHasFocus, 0);
  dialog.OnOK();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(app->matchAccepted, 0);
}

}  // namespace

namespace {

// The matching command hands the dialog a measured solution (sub-pixel
// shift, a 1 % scale error against the header's plate scale). Closing by
// itself, the dialog lays the catalogue down with that solution as
// measured; a step of the pixel size changes the scale error by the step
// only, it does not start from 0.
TEST_F(StarTools, MatchingDialogKeepsTheMeasuredSolution) {
  CCorvalenceDoc* doc = OpenStars(200, 150);
  ASSERT_NE(doc, nullptr);
  velmora::stars::StarMatcher& matcher = doc->starMatcher;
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
  const double pixelSize = MatchedPixelSize(1.5, 0.01);
  input.plateScale = pixelSize;
  input.plateScaleText = QString::asprintf("%2.3f", pixelSize);
  input.shiftXText = QString::asprintf("%+5.0f", input.shiftX);
  input.shiftYText = QString::asprintf("%+5.0f", input.shiftY);
  input.rotationText = QString::asprintf("%+6.1f", input.rotation);
  input.scaleErrorText = QString::asprintf("%8.4f", input.scaleError);
  input.magnitudeText = QString::asprintf("%+5.1f", 22.0);

  app->automaticProcessing = 1;
  RunMatchingDialog(*doc, matcher, input);
  app->automaticProcessing = 0;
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
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [&, poll] {
    auto* dialog = qobject_cast<Dlg_matching*>(QApplication::activeModalWidget());
    if (!dialog) {
      QTimer::singleShot(10, *poll);
      return;
    }
    dialog->Button(1158)->click();  // pixel size + 0.0001
    afterStep = matcher.scaleError;
    dialog->OnOK();
  };
  QTimer::singleShot(0, *poll);
  RunMatchingDialog(*doc, matcher, input);
  EXPECT_NEAR(afterStep, (pixelSize + 0.0001 - 1.5) / (pixelSize + 0.0001), 1e-4);
  EXPECT_GT(afterStep, 0.0099);
}

}  // namespace
