// The image window's display commands on real windows: levels and
// inversion as they reach the rendered picture, zoom steps and their update
// rules, undo copies, picture effects and the JPEG save.
#include <QAction>
#include <QScrollBar>
#include <QTest>
#include <filesystem>

#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "app/ui/window/image_view.h"
#include "app_fixture.h"

namespace fs = std::filesystem;
using velmora::testing::TestFitsSpec;
using velmora::testing::WriteTestFits;

namespace velmora::app::testing {
namespace {

// Adds OpenRamp to the shared application fixture; each test opens its own ramp through the
// application, so documents, views and the frame are real.
class DisplayCommands : public AppFixture {
 protected:
  // A picture with every grey index present: columns run through the range.
  ImageDocument* OpenRamp(const std::string& name = "ramp.fit", int width = 256, int height = 64) {
    // Column c holds 100 + 200 * c in every row: with width 256 that runs from 100 to 51100, which
    // fits 16 bits once BZERO 32768 is taken off (51100 - 32768 = 18332).
    TestFitsSpec spec;
    spec.width = width;
    spec.height = height;
    spec.bitpix = 16;
    spec.bzero = 32768;
    for (int i = 0; i < width * height; ++i) spec.values.push_back(100 + (i % width) * 200);
    WriteTestFits(drive.root() / name, spec);
    ImageDocument* doc = app->OpenDocumentFile(QString::fromStdString("C:\\" + name));
    // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_NE(doc, nullptr);
    return doc;
  }
};

TEST_F(DisplayCommands, LevelsDecideTheRenderedGreys) {
  ImageDocument* doc = OpenRamp();
  ImageView* view = doc->views().front();
  // With the overlay off, the grabbed pixels come from the palette alone.
  app->orientationOverlay = 0;
  doc->image.blackLevel = 100;
  doc->image.whiteLevel = 150;
  doc->image.displayInverted = 0;
  // The levels were written straight into the image, so the palette has to be rebuilt before the
  // grab.
  doc->ApplyDisplayPalette();
  const QImage shot = view->viewport()->grab().toImage();
  // Image column x shows at viewport column x - s.x().
  const QPoint s = view->scrollPosition();
  int seen = 0;
  for (int x = 0; x < 200 && x - s.x() < shot.width(); ++x) {
    // The bitmap is stored bottom up: the top row of the grab is buffer row height - 1 - s.y(),
    // for example row 63 of 64 when not scrolled.
    const int index = doc->displayBitmap->At(x, doc->displayBitmap->height() - 1 - s.y());
    // Indices 253 and up keep fixed colours whatever the levels, as the inversion and JPEG tests
    // show for 253 and 255.
    if (index > 252 || x < s.x()) continue;
    // Black below the black level, white from the white level up, and a
    // ramp of 253 / 50 = 5 grey steps per index in between.
    const int grey = index < 100 ? 0 : index >= 150 ? 255 : 5 * (index - 99);
    // Example: index 120 gives 5 * 21 = 105, index 99 gives 0 and index 150 gives 255.
    EXPECT_EQ(shot.pixel(x - s.x(), 0), qRgb(grey, grey, grey)) << "index " << index;
    ++seen;
  }
  // Guards against a loop that skipped every column and so checked nothing.
  EXPECT_GT(seen, 20);
}

TEST_F(DisplayCommands, InvertingTwiceRestoresThePaletteAndInvertAllFollowsTheActiveImage) {
  ImageDocument* a = OpenRamp("a.fit");
  ImageDocument* b = OpenRamp("b.fit");
  ImageDocument* c = OpenRamp("c.fit");
  const QList<QRgb> before = c->picture().colorTable();
  c->OnInvert();
  // The application keeps the state of the last inversion as well.
  EXPECT_EQ(app->displayInverted, 1);
  EXPECT_NE(c->picture().colorTable(), before);
  // Index 253 is not a grey: inverted, it reads cyan.
  EXPECT_EQ(c->picture().colorTable()[253], qRgb(0, 255, 255));
  c->OnInvert();
  EXPECT_EQ(c->picture().colorTable(), before);
  // c is back to normal here; afterwards a and b, never inverted before, are inverted along with
  // c.
  c->OnInvertAll();
  for (ImageDocument* doc : {a, b, c}) EXPECT_EQ(doc->image.displayInverted, 1);
  EXPECT_EQ(app->displayInverted, 1);
}

TEST_F(DisplayCommands, LevelCommandsKeepTheLevelsApart) {
  ImageDocument* doc = OpenRamp();
  // A command given as a member pointer, the inversion flag and the levels before and after it.
  struct Case {
    void (ImageDocument::*command)();
    int inverted, black, white, newBlack, newWhite;
  };
  // Gaps of 2 or 3 stay as they are, while 100/110 closes by 2 on each side to 102/108; at the top
  // Darken moves only black, 248 to 250; near 0 Lighten stops black at 0. With inversion on,
  // Lighten and Darken swap these roles.
  const Case cases[] = {
      {&ImageDocument::OnMoreContrast, 0, 100, 102, 100, 102},
      {&ImageDocument::OnMoreContrast, 0, 100, 103, 100, 103},
      {&ImageDocument::OnMoreContrast, 0, 100, 110, 102, 108},
      {&ImageDocument::OnDarken, 0, 248, 253, 250, 253},
      {&ImageDocument::OnLessContrast, 0, 0, 253, 0, 253},
      {&ImageDocument::OnLighten, 0, 3, 200, 0, 200},
      {&ImageDocument::OnLighten, 1, 248, 253, 250, 253},
      {&ImageDocument::OnDarken, 1, 3, 200, 0, 200},
  };
  for (const Case& c : cases) {
    doc->image.displayInverted = static_cast<uint8_t>(c.inverted);
    doc->image.blackLevel = c.black;
    doc->image.whiteLevel = c.white;
    (doc->*c.command)();
    EXPECT_EQ(doc->image.blackLevel, c.newBlack) << c.black << "/" << c.white;
    EXPECT_EQ(doc->image.whiteLevel, c.newWhite) << c.black << "/" << c.white;
  }
}

TEST_F(DisplayCommands, EqualLevelsStillGiveAPicture) {
  ImageDocument* doc = OpenRamp();
  doc->image.blackLevel = doc->image.whiteLevel = 120;
  doc->ApplyDisplayPalette();  // would divide by zero
  EXPECT_FALSE(doc->picture().isNull());
  // With both levels at 120, the palette jumps from black below the level to white above it.
  EXPECT_EQ(doc->picture().colorTable()[0], qRgb(0, 0, 0));
  EXPECT_EQ(doc->picture().colorTable()[200], qRgb(255, 255, 255));
}

TEST_F(DisplayCommands, ZoomStepsAndTheirUpdateRules) {
  ImageDocument* doc = OpenRamp();
  QAction* in = frame().Action(kCmdZoomIn);
  QAction* out = frame().Action(kCmdZoomOut);
  QAction* one = frame().Action(kCmdZoomNormal);
  // Enabled states are read only after UpdateCommandStates; at zoom 1, Normal Size is off.
  frame().UpdateCommandStates();
  EXPECT_FALSE(one->isEnabled());
  // Down from 1: tenths to 0.3, then just under 0.2, then halving once.
  const float down[] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.19999993f, 0.09999996f};
  // The tolerance takes in the float error that builds up over repeated tenth steps.
  for (float expected : down) {
    doc->OnZoomOut();
    EXPECT_NEAR(doc->zoom, expected, 2e-7f);
  }
  // Below 100 % the pane uses %4.1f, so 0.09999996 shows as "Zoom=10.0 %".
  EXPECT_EQ(frame().PaneText(2), QString::asprintf("Zoom=%4.1f %%", doc->zoom * 100));
  // At the lowest step a further zoom out leaves the zoom unchanged, and Zoom Out turns disabled.
  doc->OnZoomOut();
  EXPECT_NEAR(doc->zoom, 0.09999996f, 2e-7f);
  frame().UpdateCommandStates();
  EXPECT_FALSE(out->isEnabled());
  EXPECT_TRUE(one->isEnabled());
  one->trigger();
  EXPECT_EQ(doc->zoom, 1.0f);
  // Up: ten tenths to 2, then doubling to 16, where it stops.
  for (int i = 0; i < 10; ++i) in->trigger();
  // Ten float additions of 0.1 end at 2.0000002, not at exactly 2.
  EXPECT_FLOAT_EQ(doc->zoom, 2.0000002f);
  // At 200 % the pane shows the percentage with no decimal.
  EXPECT_EQ(frame().PaneText(2), "Zoom= 200 %");
  for (float expected : {4.0000005f, 8.000001f, 16.000002f}) {
    in->trigger();
    EXPECT_FLOAT_EQ(doc->zoom, expected);
  }
  // At 16 the action is disabled, and a direct OnZoomIn also leaves the zoom where it is.
  EXPECT_FALSE(in->isEnabled());
  doc->OnZoomIn();
  EXPECT_FLOAT_EQ(doc->zoom, 16.000002f);
  ImageView* view = doc->views().front();
  // Scroll range plus viewport width equals the scaled width: 256 * 16.000002 truncates to 4096.
  EXPECT_EQ(view->horizontalScrollBar()->maximum() + view->viewport()->width(),
            static_cast<int>(256 * doc->zoom));
}

TEST_F(DisplayCommands, ToolCommandsAreCheckedByTheirTool) {
  ImageDocument* doc = OpenRamp();
  // Each tool command checks itself alone; Move, triggered last, also becomes the document's tool.
  for (int id : {kCmdToolZoom, kCmdToolSelect, kCmdToolMove}) {
    frame().Action(id)->trigger();
    for (int other : {kCmdToolMove, kCmdToolZoom, kCmdToolSelect}) {
      EXPECT_EQ(frame().Action(other)->isChecked(), other == id);
    }
  }
  EXPECT_EQ(doc->tool, kToolMove);
}

TEST_F(DisplayCommands, UndoBringsBackThePreviousPictureAndRedoTheLaterOne) {
  ImageDocument* doc = OpenRamp();
  // The picture shows the bitmap's own pixels: a snapshot is a copy.
  const QImage original = doc->picture().copy();
  // While the effect runs, picture commands such as the flip are disabled.
  doc->StartWorkerEffect(kCmdEdge);
  EXPECT_TRUE(doc->workerRunning());
  frame().UpdateCommandStates();
  EXPECT_FALSE(frame().Action(kCmdVerticalFlip)->isEnabled());
  // The effect ends by itself and hands its picture back through the event loop.
  for (int i = 0; i < 200 && doc->workerRunning(); ++i) QTest::qWait(10);
  ASSERT_FALSE(doc->workerRunning());
  const QImage edged = doc->picture().copy();
  EXPECT_NE(edged, original);
  frame().UpdateCommandStates();
  EXPECT_TRUE(frame().Action(kCmdVerticalFlip)->isEnabled());
  EXPECT_TRUE(frame().Action(kCmdLessContrast)->isEnabled());
  QAction* undo = frame().Action(kCmdEditUndo);
  // The undo text carries how many copies are kept: one after one effect.
  EXPECT_EQ(undo->text(), "Undo (1)\tCtrl+Z");
  ASSERT_TRUE(undo->isEnabled());
  undo->trigger();
  EXPECT_EQ(doc->picture(), original);
  EXPECT_EQ(undo->text(), "Undo (0)\tCtrl+Z");
  ASSERT_TRUE(frame().Action(kCmdEditRedo)->isEnabled());
  frame().Action(kCmdEditRedo)->trigger();
  EXPECT_EQ(doc->picture(), edged);
}

TEST_F(DisplayCommands, TheNinthCopyDropsTheOldestAndAPushForgetsRedo) {
  ImageDocument* doc = OpenRamp();
  std::vector<uint8_t> firstBits;
  // Each push is tagged by its loop index in the first bitmap byte.
  for (int i = 0; i < 9; ++i) {
    doc->displayBitmap->bits()[0] = static_cast<uint8_t>(i);
    doc->PushUndoImage();
  }
  // Only 8 copies are kept: the push tagged 0 is dropped.
  EXPECT_EQ(doc->undoCount(), 8);
  for (int i = 0; i < 8; ++i) doc->OnUndo();
  // The oldest kept copy is the second push.
  EXPECT_EQ(doc->displayBitmap->bits()[0], 1);
  EXPECT_FALSE(doc->CanUndo());
  EXPECT_TRUE(doc->CanRedo());
  // A new push drops the redo copies.
  doc->PushUndoImage();
  EXPECT_FALSE(doc->CanRedo());
}

TEST_F(DisplayCommands, PictureEffectsKeepTheOverlayColours) {
  ImageDocument* doc = OpenRamp();
  for (int id : {kCmdBlur, kCmdSharpen, kCmdRoot, kCmdStretch1}) {
    // Index 255 is an overlay colour; each effect has to leave it in place.
    doc->displayBitmap->SetIndex(10, 10, 255);
    doc->StartWorkerEffect(id);
    // Finishing straight away applies the result without waiting on the event loop.
    doc->FinishWorkerEffect();
    EXPECT_EQ(doc->displayBitmap->At(10, 10), 255) << id;
  }
}

TEST_F(DisplayCommands, JpegSaveLeavesTheLivePictureInColour) {
  ImageDocument* doc = OpenRamp();
  const QImage before = doc->picture().copy();
  // "C:\" names the fixture's drive root, where the file is looked for below.
  EXPECT_TRUE(doc->OnSaveDocument("C:\\shot.jpg"));
  EXPECT_TRUE(fs::exists(drive.root() / "shot.jpg"));
  // Saving as JPEG leaves the live picture and its red overlay index as they were.
  EXPECT_EQ(doc->picture(), before);
  EXPECT_EQ(doc->picture().colorTable()[255], qRgb(255, 0, 0));
}

TEST_F(DisplayCommands, FlipsTwiceRestoreThePixelsAndForgetTheStars) {
  ImageDocument* doc = OpenRamp("flip.fit", 40, 30);
  // A marker value, so that the flip shows in the pixels.
  doc->image.pixels[3] = 7777;
  const std::vector<float> before(doc->image.pixels.begin(), doc->image.pixels.end());
  // Found stars and the catalogue overlay are set so the flip can be seen to clear them.
  doc->image.starCount = 12;
  doc->catalogOverlay = 1;
  frame().Action(kCmdVerticalFlip)->trigger();
  // Pane 3 names the orientation: "Flip", "----" once flipped back, "R180" after the turn.
  EXPECT_EQ(frame().PaneText(3), "Flip");
  EXPECT_NE(doc->image.pixels[3], 7777);
  EXPECT_EQ(doc->image.starCount, 0);
  EXPECT_EQ(doc->catalogOverlay, 0);
  frame().Action(kCmdVerticalFlip)->trigger();
  EXPECT_EQ(frame().PaneText(3), "----");
  EXPECT_EQ(std::vector<float>(doc->image.pixels.begin(), doc->image.pixels.end()), before);
  // The rotation keeps the found stars where they are.
  doc->image.starCount = 5;
  frame().Action(kCmdRotate180)->trigger();
  EXPECT_EQ(frame().PaneText(3), "R180");
  EXPECT_EQ(doc->image.starCount, 5);
}

TEST_F(DisplayCommands, BinningWritesTheHalfSizeCopyAndOpensIt) {
  TestFitsSpec spec;
  spec.width = 32;
  spec.height = 24;
  // Default pixel values; only the size matters, 32 x 24 binned to 16 x 12.
  WriteTestFits(drive.root() / "d" / "a.fits", spec);
  ASSERT_NE(app->OpenDocumentFile("C:\\d\\a.fits"), nullptr);
  frame().Action(kCmdBinning2x2)->trigger();
  EXPECT_TRUE(fs::exists(drive.root() / "d" / "a_2x2.fits"));
  ASSERT_EQ(app->CountOpenImages(), 2);
  // The binned copy opens next to the source and becomes the active document.
  EXPECT_EQ(app->ActiveDocument()->title(), "a_2x2.fits");
  EXPECT_EQ(app->ActiveDocument()->image.width, 16);
}

TEST_F(DisplayCommands, HotPixelsCleansEveryOpenImage) {
  std::vector<ImageDocument*> docs;
  for (const char* name : {"h1.fit", "h2.fit", "h3.fit"}) {
    TestFitsSpec spec;
    spec.width = spec.height = 16;
    spec.bitpix = 16;
    spec.bzero = 32768;
    // Index 8 * 16 + 8 = 136 is column 8 of row 8: one hot pixel of 9000 on a background of 100.
    for (int i = 0; i < 256; ++i) spec.values.push_back(i == 8 * 16 + 8 ? 9000 : 100);
    WriteTestFits(drive.root() / name, spec);
    docs.push_back(app->OpenDocumentFile(QString("C:\\") + name));
    ASSERT_NE(docs.back(), nullptr);
  }
  frame().Action(kCmdHotPixels)->trigger();
  // After the single command each of the three images reads 100 at the hot pixel.
  for (ImageDocument* doc : docs) EXPECT_FLOAT_EQ(doc->image.PixelValueAt(8, 8), 100);
}

}  // namespace
}  // namespace velmora::app::testing
