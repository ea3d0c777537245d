// Align all and the blink comparator on open images of one star field.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QSettings>
#include <QTimer>
#include <cmath>
#include <functional>
#include <memory>

#include "app/ui/star_tools/align_all_dialog.h"
#include "app/ui/star_tools/blink_dialog.h"
#include "app/ui/star_tools/star_tool_commands.h"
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

class ComparisonTools : public velmora::app::testing::AppFixture {
 protected:
  // A field of 24 stars on a 300 x 300 sky, moved by (dx, dy).
  ImageDocument* Field(const std::string& name, double dx, double dy) {
    TestFitsSpec spec;
    spec.width = 300;
    spec.height = 300;
    spec.bitpix = 16;
    spec.bzero = 32768;
    spec.values.assign(300 * 300, 0);
    for (int r = 0; r < 300; ++r) {
      for (int c = 0; c < 300; ++c) {
        double v = 1000 + ((c * 7 + r * 13) % 17);
        for (int s = 0; s < 24; ++s) {
          const double x = 40 + (s * 53) % 220 + dx, y = 40 + (s * 37) % 220 + dy;
          const double d2 = (c - x) * (c - x) + (r - y) * (r - y);
          if (d2 < 100) v += (8000 + 700 * s) * std::exp(-d2 / 5.0);
        }
        spec.values[static_cast<size_t>(r) * 300 + c] = static_cast<int>(v);
      }
    }
    spec.cards = {"DATE-OBS= '2024-03-01T21:30:00'", "EXPTIME =                 60.0"};
    WriteTestFits(drive.root() / (name + ".fits"), spec);
    return app->OpenDocumentFile(QString::fromStdString("C:\\" + name + ".fits"));
  }
};

TEST_F(ComparisonTools, AlignAllNeedsTwoImages) {
  ASSERT_NE(Field("a", 0, 0), nullptr);
  AlignAllDialog dialog;
  EXPECT_FALSE(dialog.OnInitDialog());
  EXPECT_EQ(messages->texts().back(), "load  2 or more images ! ");
}

// The image moved by (+7, -3) is moved back by just that, its marked object
// with it; an identical copy of the reference is not moved at all.
TEST_F(ComparisonTools, AlignAllMovesTheImageAndItsMarkedObjects) {
  ImageDocument* a = Field("a", 0, 0);
  ImageDocument* b = Field("b", 7, -3);
  ImageDocument* c = Field("c", 0, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  b->image.markedCount = 2;
  b->image.markedX[0] = 100;
  b->image.markedY[0] = 100;
  b->image.markedX[1] = 0;  // ends the list: what follows stays
  b->image.markedY[1] = 5;
  c->image.markedCount = 1;
  c->image.markedX[0] = 50;
  c->image.markedY[0] = 60;
  const std::vector<float> copyPixels = c->image.pixels;
  const std::string fileBefore = drive.Read("b.fits");
  AlignAllDialog dialog;
  ASSERT_TRUE(dialog.OnInitDialog());
  dialog.OnOK();
  const AlignAllDialog::Entry& e = dialog.entries[1];
  EXPECT_NEAR(e.shiftX, -7, 1e-5);
  EXPECT_NEAR(e.shiftY, 3, 1e-5);
  EXPECT_EQ(e.shiftXInt, -7);
  EXPECT_EQ(e.shiftYInt, 3);
  EXPECT_NEAR(b->image.markedX[0], 93, 1e-5);
  EXPECT_NEAR(b->image.markedY[0], 103, 1e-5);
  EXPECT_DOUBLE_EQ(b->image.markedY[1], 5);
  EXPECT_EQ(b->image.starCount, 0);
  // The star at (40, 40) of the reference is where b's star now is.
  EXPECT_NEAR(b->image.PixelValueAt(40, 40), a->image.PixelValueAt(40, 40),
              0.02 * a->image.PixelValueAt(40, 40));
  EXPECT_EQ(dialog.entries[0].shiftX, 0);
  EXPECT_EQ(dialog.entries[2].shiftX, 0);
  EXPECT_EQ(dialog.entries[2].shiftY, 0);
  EXPECT_EQ(c->image.pixels, copyPixels);
  EXPECT_EQ(c->image.markedX[0], 50);
  EXPECT_EQ(c->image.markedY[0], 60);
  // Memory only: the file is as it was.
  EXPECT_EQ(drive.Read("b.fits"), fileBefore);
  for (const std::string& text : messages->texts())
    EXPECT_EQ(text.find("Alignment failed"), std::string::npos);
}

// "Auto Align" moves each frame by the whole pixels nearest its alignment
// shift; the identical frame stays.
TEST_F(ComparisonTools, BlinkAutoAlignShiftsTheFramesOntoTheCurrentImage) {
  ImageDocument* a = Field("a", 0, 0);
  ASSERT_NE(Field("b", 7, -3), nullptr);
  ASSERT_NE(Field("c", 0, 0), nullptr);
  BlinkDialog dialog(*a);
  ASSERT_TRUE(dialog.OnInitDialog());
  dialog.AutoAlign();
  EXPECT_TRUE(dialog.aligned);
  EXPECT_EQ(dialog.frames[0].shiftX, 0);
  EXPECT_EQ(dialog.frames[1].shiftX, -7);
  EXPECT_EQ(dialog.frames[1].shiftY, 3);
  EXPECT_EQ(dialog.frames[2].shiftX, 0);
  EXPECT_EQ(dialog.frames[2].shiftY, 0);
  for (const std::string& text : messages->texts())
    EXPECT_EQ(text.find("Alignment failed"), std::string::npos);
  dialog.OnOK();
}

TEST_F(ComparisonTools, BlinkSpeedFramesAndShifts) {
  ImageDocument* a = Field("a", 0, 0);
  ASSERT_NE(Field("b", 0, 0), nullptr);
  ASSERT_NE(Field("c", 0, 0), nullptr);
  BlinkDialog dialog(*a);
  ASSERT_TRUE(dialog.OnInitDialog());
  EXPECT_EQ(dialog.BlinkInterval(), 500);
  dialog.SetSpeed(50);
  EXPECT_EQ(dialog.BlinkInterval(), 800);
  dialog.SetSpeed(800);
  EXPECT_EQ(dialog.BlinkInterval(), 50);
  // Frame 0 takes no manual shift; others do, within half the image.
  dialog.shown = 0;
  dialog.ShiftShown(0, -1);
  EXPECT_EQ(dialog.frames[0].shiftY, 0);
  dialog.ShowFrame(1);
  dialog.controlHeld = true;
  dialog.ShiftShown(1, 0);
  EXPECT_EQ(dialog.frames[1].shiftX, 10);
  // ">>" visits only the selected frames.
  dialog.list()->item(1)->setSelected(false);
  dialog.ShowFrame(0);
  dialog.Next();
  EXPECT_EQ(dialog.shown, 2);
  dialog.Previous();
  EXPECT_EQ(dialog.shown, 1);
  // "OK" gives every document its own title and picture back.
  dialog.OnOK();
  EXPECT_EQ(a->title(), "a.fits");
}

}  // namespace

namespace {

// While the blink comparator is on screen the zoom commands leave the
// overlays alone; the switch is back to 0 when it closes.
TEST_F(ComparisonTools, BlinkSuppressesOverlayRefreshWhileOpen) {
  ImageDocument* a = Field("a", 0, 0);
  ASSERT_NE(Field("b", 2, 1), nullptr);
  ASSERT_NE(a, nullptr);
  int seenWhileOpen = -1;
  velmora::app::testing::WhenModal([this, &seenWhileOpen](QWidget* modal) {
    seenWhileOpen = app->overlayRefreshSuppressed;
    modal->close();
  });
  OnBlinkAllImages(*a);
  EXPECT_EQ(seenWhileOpen, 1);
  EXPECT_EQ(app->overlayRefreshSuppressed, 0);
}

}  // namespace
