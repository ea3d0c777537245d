// The image window's mouse tools driven with real mouse events: the Select
// rectangle at several zooms and scroll positions, the outline, catalogue
// star picking, object marking and its object list file, the readout and
// the black-level wheel.
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <cmath>
#include <filesystem>

#include "app/ui/star_tools/catalog_star_dialog.h"
#include "app/ui/star_tools/object_editor.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "app/ui/window/image_view.h"
#include "app/ui/window/readout_text.h"
#include "app_fixture.h"

namespace fs = std::filesystem;
using velmora::testing::TestFitsSpec;
using velmora::testing::WriteTestFits;

namespace velmora::app::testing {
namespace {

void Mouse(ImageView* view, QEvent::Type type, QPoint p, Qt::MouseButton button,
           Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  SendMouse(view->viewport(), type, p, button, held, modifiers);
}

void Drag(ImageView* view, QPoint from, QPoint to) {
  Mouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  Mouse(view, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
  Mouse(view, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
  Mouse(view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

class MouseTools : public AppFixture {
 protected:
  // 200 x 150 pixels of sky 1000 with one star at column 40, buffer row 60.
  ImageDocument* OpenStarField() {
    WriteTestFits(drive.root() / "field" / "star.fit", StarFieldSpec({{40, 60}}));
    ImageDocument* doc = app->OpenDocumentFile("C:\\field\\star.fit");
    EXPECT_NE(doc, nullptr);
    return doc;
  }

  // One enabled catalogue star at (100, 70), magnitude 14.25, in the overlay.
  static stars::StarMatcher& OneCatalogStar(ImageDocument* doc) {
    stars::StarMatcher& m = doc->starMatcher;
    m.catalogStarCount = 1;
    m.workX[0] = 100;
    m.workY[0] = 70;
    m.raRad[0] = 150.0 / 57.2957795130823;
    m.decRad[0] = -20.5 / 57.2957795130823;
    m.magnitude[0] = 14.25f;
    m.enabled[0] = 1;
    doc->catalogOverlay = 1;
    return m;
  }

  // The client point of image column x, buffer row r.
  static QPoint ClientOf(ImageDocument* doc, int x, int r) {
    const QPoint s = doc->views().front()->scrollPosition();
    const int screenRow = doc->displayBitmap->height() - 1 - r;
    return {static_cast<int>((x + 0.5) * doc->zoom) - s.x(),
            static_cast<int>((screenRow + 0.5) * doc->zoom) - s.y()};
  }
};

// The pixels whose cells on the screen a client rectangle [a, b) touches.
std::pair<int, int> CoveredCells(int a, int b, int scroll, float zoom, int size) {
  int first = -1, last = -1;
  for (int i = 0; i < size; ++i) {
    const double start = i * static_cast<double>(zoom) - scroll;
    const double end = (i + 1) * static_cast<double>(zoom) - scroll;
    if (start < b && end > a) {
      if (first < 0) first = i;
      last = i;
    }
  }
  return {first, last};
}

TEST_F(MouseTools, ADragSelectsExactlyThePixelsUnderTheRectangle) {
  ImageDocument* doc = OpenStarField();
  ImageView* view = doc->views().front();
  view->parentWidget()->resize(300, 240);
  frame().Action(kCmdToolSelect)->trigger();
  for (float zoom : {0.5f, 1.0f, 4.0f}) {
    doc->OnRemoveSelection();
    doc->zoom = zoom;
    doc->UpdateAllViews(kHintImageChanged);
    view->SetScrollPosition({13, 2});
    const QPoint s = view->scrollPosition();
    if (zoom == 4.0f) {
      ASSERT_EQ(s, QPoint(13, 2));  // the zoomed picture scrolls
    }
    const QPoint from(10, 12), to(37, 29);
    Drag(view, from, to);
    const auto [c0, c1] = CoveredCells(10, 37, s.x(), zoom, 200);
    const auto [y0, y1] = CoveredCells(12, 29, s.y(), zoom, 150);
    const image::FitsImage& img = doc->image;
    EXPECT_EQ(img.selectionLeft, c0) << "zoom " << zoom;
    EXPECT_EQ(img.selectionRight, c1) << "zoom " << zoom;
    EXPECT_EQ(img.selectionBottom, 149 - y0) << "zoom " << zoom;
    EXPECT_EQ(img.selectionTop, 149 - y1) << "zoom " << zoom;
    // Scrolling moves the rectangle with the picture, not the selection.
    const QRect shown = view->trackerRect();
    view->SetScrollPosition(s + QPoint(5, 1));
    const QPoint moved = s - view->scrollPosition();
    EXPECT_EQ(img.selectionLeft, c0);
    EXPECT_EQ(img.selectionTop, 149 - y1);
    EXPECT_EQ(view->trackerRect(), shown.translated(moved));
  }
  frame().UpdateCommandStates();
  ASSERT_TRUE(frame().Action(kCmdRemoveSelection)->isEnabled());
  frame().Action(kCmdRemoveSelection)->trigger();
  EXPECT_EQ(doc->image.selectionLeft + doc->image.selectionRight + doc->image.selectionTop +
                doc->image.selectionBottom,
            0);
  EXPECT_TRUE(view->trackerRect().isNull());
  EXPECT_FALSE(frame().Action(kCmdRemoveSelection)->isEnabled());
}

TEST_F(MouseTools, OutlineClosesAndAnimatesAShiftRectangleStaysAsDrawn) {
  ImageDocument* doc = OpenStarField();
  ImageView* view = doc->views().front();
  doc->tool = kToolUnnamed;
  Mouse(view, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
  for (QPoint p : {QPoint(30, 10), QPoint(30, 30), QPoint(10, 30)}) {
    Mouse(view, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
  }
  Mouse(view, QEvent::MouseButtonRelease, {10, 30}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(doc->selectionPointCount, 4);  // three points and the first again
  EXPECT_EQ(doc->selectionPoints[3], doc->selectionPoints[0]);
  EXPECT_TRUE(view->outlineAnimating());

  Mouse(view, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton,
        Qt::ShiftModifier);
  EXPECT_FALSE(view->outlineAnimating());
  for (QPoint p : {QPoint(10, 10), QPoint(40, 25)}) {
    Mouse(view, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
  }
  Mouse(view, QEvent::MouseButtonRelease, {40, 25}, Qt::LeftButton, Qt::NoButton,
        Qt::ShiftModifier);
  EXPECT_EQ(doc->selectionPointCount, 5);

  // Two points are no outline.
  Mouse(view, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
  Mouse(view, QEvent::MouseMove, {20, 20}, Qt::NoButton, Qt::LeftButton);
  Mouse(view, QEvent::MouseMove, {21, 20}, Qt::NoButton, Qt::LeftButton);
  Mouse(view, QEvent::MouseButtonRelease, {21, 20}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(doc->selectionPointCount, 2);
  EXPECT_FALSE(view->outlineAnimating());
}

TEST_F(MouseTools, MoveAndOutlineToolsToggleACatalogueStar) {
  ImageDocument* doc = OpenStarField();
  ImageView* view = doc->views().front();
  stars::StarMatcher& m = OneCatalogStar(doc);
  const QPoint near = ClientOf(doc, 105, 75);
  for (int tool : {kToolMove, kToolUnnamed}) {
    doc->tool = tool;
    const uint8_t before = m.enabled[0];
    Mouse(view, QEvent::MouseButtonPress, near, Qt::LeftButton, Qt::LeftButton);
    Mouse(view, QEvent::MouseButtonRelease, near, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(m.enabled[0], before ? 0 : 1) << tool;
    EXPECT_TRUE(frame().PaneText(0).endsWith(before ? " (Disabled)" : " (Enabled)"))
        << frame().PaneText(0).toStdString();
    EXPECT_TRUE(frame().PaneText(0).contains("mag.=14.25"));
  }
  // Farther than 20 pixels nothing is picked.
  Mouse(view, QEvent::MouseButtonPress, ClientOf(doc, 130, 70), Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(m.enabled[0], 1);
}

// A double click arrives as a press, a release, the double click and a
// release. It switches an enabled star off once, whether or not its press
// already did (the move tool's press does, the select tool's does not): the
// dialog opens with "Exclude" ticked, the status bar says "Disabled", and
// what the box shows when it closes is what the star is.
TEST_F(MouseTools, DoubleClickShowsTheStarAndTheBoxDecides) {
  ImageDocument* doc = OpenStarField();
  ImageView* view = doc->views().front();
  stars::StarMatcher& m = OneCatalogStar(doc);
  const QPoint at = ClientOf(doc, 104, 70);
  for (int tool : {kToolMove, kToolSelect}) {
    for (bool untick : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "tool " << tool << (untick ? ", unticked" : ""));
      doc->tool = tool;
      m.enabled[0] = 1;
      int shownExclude = -1;
      QString statusWhileShown;
      QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CatalogStarDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shownExclude = dialog->excludeBox()->isChecked() ? 1 : 0;
        statusWhileShown = frame().PaneText(0);
        EXPECT_EQ(m.enabled[0], 0);
        if (untick) dialog->excludeBox()->click();
        dialog->findChild<QPushButton*>("okButton")->click();
      });
      Mouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
      Mouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
      Mouse(view, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
      Mouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
      EXPECT_EQ(shownExclude, 1);
      EXPECT_TRUE(statusWhileShown.endsWith(" (Disabled)")) << statusWhileShown.toStdString();
      EXPECT_EQ(m.enabled[0], untick ? 1 : 0);
      EXPECT_TRUE(frame().PaneText(0).endsWith(untick ? " (Enabled)" : " (Disabled)"))
          << frame().PaneText(0).toStdString();
    }
  }
}

TEST_F(MouseTools, MarkingAnObjectWritesTheObjectListFile) {
  ImageDocument* doc = OpenStarField();
  ImageView* view = doc->views().front();
  std::vector<ObjectEditFields> asked;
  ObjectEditOutcome answer = ObjectEditOutcome::AddModify;
  ObjectEditor kept = CurrentObjectEditor();
  CurrentObjectEditor() = [&](const ObjectEditFields& fields, ImageDocument*) {
    asked.push_back(fields);
    // While the editor is open the picture is enlarged to about 6.
    EXPECT_GT(doc->zoom, 3.9f);
    ObjectEditResult result;
    result.outcome = answer;
    result.fields = fields;
    result.fields.name = "K24A00B";
    return result;
  };
  const float zoom = doc->zoom;
  // A right click a few pixels off the star marks the star.
  Mouse(view, QEvent::MouseButtonPress, ClientOf(doc, 43, 58), Qt::RightButton, Qt::RightButton);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].name, "NoName");
  EXPECT_EQ(asked[0].primary, 1);
  EXPECT_NEAR(asked[0].x, 40.5, 0.2);
  EXPECT_NEAR(asked[0].y, 60.5, 0.2);
  EXPECT_EQ(doc->zoom, zoom);
  const image::FitsImage& img = doc->image;
  ASSERT_EQ(img.markedCount, 1);
  EXPECT_EQ(img.markedName[0], "K24A00B");
  const std::string list = drive.Read("field/star.xy");
  EXPECT_NE(list.find("K24A00B"), std::string::npos) << list;

  // A second click on it edits that row; Delete empties the list and the file.
  answer = ObjectEditOutcome::Delete;
  Mouse(view, QEvent::MouseButtonPress, ClientOf(doc, 40, 60), Qt::RightButton, Qt::RightButton);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].name, "K24A00B");
  EXPECT_EQ(img.markedCount, 0);
  EXPECT_EQ(drive.Read("field/star.xy"), "");
  CurrentObjectEditor() = kept;
}

TEST_F(MouseTools, TheMarkedObjectStaysInViewWhateverTheEditorAnswers) {
  // A frame larger than its window, with a star far from the middle.
  const TestFitsSpec spec = StarFieldSpec({{900, 300}}, 1200, 1000);
  WriteTestFits(drive.root() / "field" / "wide.fit", spec);
  frame().resize(800, 700);
  ImageDocument* doc = app->OpenDocumentFile("C:\\field\\wide.fit");
  ASSERT_NE(doc, nullptr);
  QApplication::processEvents();
  ImageView* view = doc->views().front();
  const QRect client = view->viewport()->rect();
  // The user scrolls to the star and right-clicks it.
  view->SetScrollPosition({900 - client.width() / 3, (1000 - 1 - 300) - client.height() / 3});
  const QPoint before = view->scrollPosition();
  ASSERT_TRUE(client.contains(ClientOf(doc, 900, 300)));
  ObjectEditor kept = CurrentObjectEditor();
  for (ObjectEditOutcome answer : {ObjectEditOutcome::Abort, ObjectEditOutcome::AddModify}) {
    QPoint starWhileEditing;
    CurrentObjectEditor() = [&](const ObjectEditFields& fields, ImageDocument*) {
      starWhileEditing = ClientOf(doc, 900, 300);
      ObjectEditResult result;
      result.outcome = answer;
      result.fields = fields;
      return result;
    };
    Mouse(view, QEvent::MouseButtonPress, ClientOf(doc, 900, 300), Qt::RightButton,
          Qt::RightButton);
    // Enlarged, the star is in the middle of the window while it is edited,
    QPoint offCentre = starWhileEditing - client.center();
    EXPECT_LT(offCentre.manhattanLength(), 20) << static_cast<int>(answer);
    // and afterwards the window shows what it showed before, the star included.
    EXPECT_EQ(view->scrollPosition(), before) << static_cast<int>(answer);
    EXPECT_TRUE(client.contains(ClientOf(doc, 900, 300))) << static_cast<int>(answer);
  }
  EXPECT_EQ(doc->image.markedCount, 1);
  CurrentObjectEditor() = kept;
}

TEST_F(MouseTools, TheHundredAndFirstObjectIsRefused) {
  ImageDocument* doc = OpenStarField();
  image::FitsImage& img = doc->image;
  for (int i = 0; i < 100; ++i) {
    img.markedX[i] = 150 + (i % 10) * 0.1;
    img.markedY[i] = 20;
    img.markedName[i] = "X";
  }
  img.markedCount = 100;
  int editorRuns = 0;
  ObjectEditor kept = CurrentObjectEditor();
  CurrentObjectEditor() = [&](const ObjectEditFields&, ImageDocument*) {
    ++editorRuns;
    return ObjectEditResult{};
  };
  doc->views().front()->MarkObject(40, 60);
  EXPECT_EQ(editorRuns, 0);
  EXPECT_EQ(messages->texts().back(), "Max 100 asteroid !!");
  EXPECT_EQ(img.markedCount, 100);
  CurrentObjectEditor() = kept;
}

TEST_F(MouseTools, ReadoutShowsThePixelAndItsSkyPosition) {
  ImageDocument* doc = OpenStarField();
  ImageView* view = doc->views().front();
  image::FitsImage& img = doc->image;
  img.raDeg = 0.001;  // just east of 0h: the pixels to the west have RA below 0
  img.decDeg = 30;
  img.scaleX = img.scaleY = 10;
  img.centreX = 100;
  img.centreY = 75;
  img.rotation = 0;
  img.matchShiftX = img.matchShiftY = img.matchScaleError = 0;
  img.flipX = img.flipY = 0;
  img.pixels[60 * 200 + 120] = 1200.5f;
  Mouse(view, QEvent::MouseMove, ClientOf(doc, 120, 60), Qt::NoButton, Qt::NoButton);
  const QString text = frame().PaneText(0);
  EXPECT_TRUE(text.startsWith("(x=120,y=60)= 1200.5000 \t  RA,DEC= 23 59 ")) << text.toStdString();
  EXPECT_EQ(view->readoutText(), text.toStdString());
}

TEST(ReadoutText, SkyTexts) {
  struct Case {
    float ra, dec;
    const char* text;
  };
  for (const Case& c : {Case{150.0f, -20.5f, "10 00 00.00  -20 30 00.0 "},
                        Case{0.0f, 0.0f, "00 00 00.00  +00 00 00.0 "},
                        Case{-15.0f, 45.25f, "23 00 00.00  +45 15 00.0 "},
                        Case{-0.25f, -0.5f, "23 59 00.00  -00 30 00.0 "}}) {
    EXPECT_EQ(FormatRaDecText(c.ra, c.dec), c.text) << c.ra << " " << c.dec;
  }
  // The centre pixel reads the centre, as the reader and the catalogue
  // overlay place it; a step along a row goes west, one up a column north.
  image::FitsImage img;
  img.raDeg = 150;
  img.decDeg = 20;
  img.scaleX = img.scaleY = 2;
  img.centreX = 50;
  img.centreY = 40;
  SkyPosition p = PixelToSky(img, 50, 40);
  EXPECT_NEAR(p.dec, 20, 1e-12);
  EXPECT_NEAR(p.ra, 150, 1e-12);
  p = PixelToSky(img, 51, 40);
  EXPECT_NEAR(p.dec, 20, 1e-9);
  EXPECT_NEAR((p.ra - 150) * std::cos(20 * M_PI / 180) * 3600, -2, 1e-6);
  p = PixelToSky(img, 50, 41);
  EXPECT_NEAR((p.dec - 20) * 3600, 2, 1e-6);
  EXPECT_NEAR(p.ra, 150, 1e-12);
}

TEST_F(MouseTools, TheTextToolWritesIntoThePictureAndCanBeUndone) {
  ImageDocument* doc = OpenStarField();
  ImageView* view = doc->views().front();
  app->textTool.text = "K24A00B";
  app->textTool.opaque = 1;
  doc->tool = kToolText;
  const std::vector<uint8_t> before = doc->displayBitmap->bits();
  Mouse(view, QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(doc->undoCount(), 1);
  EXPECT_NE(doc->displayBitmap->bits(), before);
  doc->OnUndo();
  EXPECT_EQ(doc->displayBitmap->bits(), before);
}

TEST_F(MouseTools, WheelStepsTheBlackLevelWithinTheWhiteLevel) {
  ImageDocument* doc = OpenStarField();
  ImageView* view = doc->views().front();
  struct Case {
    int delta, black, white, expected;
  };
  for (const Case& c : {Case{120, 250, 253, 252}, Case{-120, 3, 253, 0}, Case{120, 40, 250, 45}}) {
    doc->image.blackLevel = c.black;
    doc->image.whiteLevel = c.white;
    view->StepBlackLevel(c.delta);
    EXPECT_EQ(doc->image.blackLevel, c.expected);
  }
}

}  // namespace
}  // namespace velmora::app::testing
