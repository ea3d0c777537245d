// The main window as a user meets it: its toolbars, which commands can be
// chosen without an image, the placement kept from one start to the next,
// image windows that fit the workspace, the workspace picture, the
// selection's handles and the print preview.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <map>
#include <set>

#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "app/ui/window/image_view.h"
#include "app/ui/window/workspace.h"
#include "app_fixture.h"

using velmora::testing::TestFitsSpec;
using velmora::testing::WriteTestFits;

namespace velmora::app::testing {
namespace {

class MainWindowTest : public AppFixture {
 protected:
  ImageDocument* OpenImage(const std::string& name, int width, int height) {
    TestFitsSpec spec;
    spec.width = width;
    spec.height = height;
    spec.bitpix = 16;
    spec.bzero = 32768;
    for (int i = 0; i < width * height; ++i) spec.values.push_back(1000 + (i * 37) % 900);
    WriteTestFits(drive.root() / name, spec);
    ImageDocument* doc = app->OpenDocumentFile(QString::fromStdString("C:\\" + name));
    messages->Clear();
    return doc;
  }

  QRect StoredPlacement() {
    QSettings profile = Application::Profile();
    return QRect(QPoint(profile.value("Screen/left").toInt(), profile.value("Screen/top").toInt()),
                 QPoint(profile.value("Screen/right").toInt() - 1,
                        profile.value("Screen/bottom").toInt() - 1));
  }
};

// Every command the toolbars show, in their order.
const std::vector<int> kToolbarCommands = {kCmdFileOpen,
                                           kCmdOpenAndProcess,
                                           kCmdFileSaveAs,
                                           kCmdDarkAndFlat,
                                           kCmdSetup,
                                           kCmdEditDateTime,
                                           kCmdZoomIn,
                                           kCmdZoomNormal,
                                           kCmdZoomOut,
                                           kCmdViewOrientation,
                                           kCmdViewObjectCross,
                                           kCmdStatistics,
                                           kCmdToolZoom,
                                           kCmdToolMove,
                                           kCmdToolSelect,
                                           kCmdRemoveSelection,
                                           kCmdCloseAllImages,
                                           kCmdDeleteAstrometricFiles,
                                           kCmdMirror,
                                           kCmdVerticalFlip,
                                           kCmdRotate180,
                                           kCmdOriginalReload,
                                           kCmdInvert,
                                           kCmdInvertAll,
                                           kCmdLighten,
                                           kCmdDarken,
                                           kCmdMoreContrast,
                                           kCmdLessContrast,
                                           kCmdHistogram,
                                           kCmdGradient,
                                           kCmdAutoFlat,
                                           kCmdHotPixels,
                                           kCmdBlinkAll,
                                           kCmdAlignAll,
                                           kCmdStarFinding,
                                           kCmdCatalogGaia,
                                           kCmdMatching,
                                           kCmdFindKnownObject,
                                           kCmdDigitalSkySurvey,
                                           kCmdCentroidStep1,
                                           kCmdRecentroidStep2,
                                           kCmdAstrometricSolution,
                                           kCmdCentroidAndAstrometry,
                                           kCmdStacking,
                                           kCmdEditMpcFiles};

TEST_F(MainWindowTest, ToolbarsShowEveryButtonAsAPictureWithATipAtTheUsualWidth) {
  QApplication::processEvents();
  std::set<int> shown;
  std::vector<QImage> pictures;
  for (QToolBar* bar : frame().findChildren<QToolBar*>()) {
    ASSERT_TRUE(bar->isVisible()) << bar->objectName().toStdString();
    // Nothing hides behind the overflow arrow.
    for (QToolButton* more : bar->findChildren<QToolButton*>("qt_toolbar_ext_button")) {
      EXPECT_FALSE(more->isVisible()) << bar->objectName().toStdString();
    }
    for (QAction* action : bar->actions()) {
      if (action->isSeparator()) continue;
      const int id = action->data().toInt();
      shown.insert(id);
      QWidget* button = bar->widgetForAction(action);
      ASSERT_NE(button, nullptr) << id;
      EXPECT_TRUE(button->isVisible()) << id;
      EXPECT_TRUE(bar->rect().contains(button->geometry())) << id;
      EXPECT_FALSE(action->icon().isNull()) << id;
      EXPECT_FALSE(action->toolTip().isEmpty()) << id;
      EXPECT_FALSE(action->toolTip().contains('&')) << id;
      EXPECT_FALSE(action->toolTip().contains('\t')) << id;
      pictures.push_back(action->icon().pixmap(16, 16).toImage());
    }
  }
  for (int id : kToolbarCommands) EXPECT_EQ(shown.count(id), 1u) << id;
  // Each picture is drawn, and each is its own.
  for (size_t i = 0; i < pictures.size(); ++i) {
    int inked = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) inked += qAlpha(pictures[i].pixel(x, y)) > 0;
    EXPECT_GT(inked, 10) << i;
    for (size_t j = 0; j < i; ++j) EXPECT_NE(pictures[i], pictures[j]) << i << " " << j;
  }
  EXPECT_EQ(frame().Action(kCmdStarFinding)->toolTip(), "Star Finding");
}

TEST_F(MainWindowTest, ImageCommandsWaitForAnImage) {
  frame().UpdateCommandStates();
  for (int id : {kCmdStarFinding, kCmdMatching, kCmdCatalogGaia, kCmdFindKnownObject,
                 kCmdDigitalSkySurvey, kCmdBlinkAll, kCmdStacking, kCmdHistogram, kCmdCentroidStep1,
                 kCmdEditMpcFiles, kCmdToolSelect, kCmdPrintPreview}) {
    EXPECT_FALSE(frame().Action(id)->isEnabled()) << id;
  }
  for (int id : {kCmdFileOpen, kCmdOpenAndProcess, kCmdSetup, kCmdDarkAndFlat}) {
    EXPECT_TRUE(frame().Action(id)->isEnabled()) << id;
  }
  ASSERT_NE(OpenImage("a.fit", 40, 30), nullptr);
  frame().UpdateCommandStates();
  for (int id : {kCmdStarFinding, kCmdMatching, kCmdCatalogGaia, kCmdToolSelect}) {
    EXPECT_TRUE(frame().Action(id)->isEnabled()) << id;
  }
}

TEST_F(MainWindowTest, ReprocessAllImagesIsInTheMatchingMenu) {
  QAction* reprocess = frame().Action(kCmdReprocessAllImages);
  ASSERT_NE(reprocess, nullptr);
  bool inMatching = false;
  for (QAction* menu : frame().menuBar()->actions()) {
    if (menu->menu() && menu->text() == "Matching") {
      inMatching = menu->menu()->actions().contains(reprocess);
    }
  }
  EXPECT_TRUE(inMatching);
  EXPECT_EQ(reprocess->text(), "Reprocess All Images");
  reprocess->trigger();
  EXPECT_EQ(messages->texts(), std::vector<std::string>{" function currently disabled   "});
}

TEST_F(MainWindowTest, ThePlacementComesBackTheSameAtEveryStart) {
  // The window's outer rectangle, title bar and borders included, is kept;
  // a start that took it for the inner one would grow the window each time.
  QSettings profile = Application::Profile();
  profile.setValue("Screen/left", 60);
  profile.setValue("Screen/top", 50);
  profile.setValue("Screen/right", 660);
  profile.setValue("Screen/bottom", 550);
  profile.sync();
  app.reset();
  for (int start = 0; start < 3; ++start) {
    app = std::make_unique<Application>();
    ASSERT_TRUE(app->InitInstance({}));
    QApplication::processEvents();
    EXPECT_EQ(frame().frameGeometry(), QRect(60, 50, 600, 500)) << start;
    frame().close();
    EXPECT_EQ(StoredPlacement(), QRect(60, 50, 600, 500)) << start;
    app.reset();
  }
  app = std::make_unique<Application>();
  ASSERT_TRUE(app->InitInstance({}));
}

TEST_F(MainWindowTest, ALargeImageOpensInAWindowInsideTheWorkspace) {
  ImageDocument* doc = OpenImage("big.fit", 1024, 1024);
  ASSERT_NE(doc, nullptr);
  QApplication::processEvents();
  auto* window = qobject_cast<QMdiSubWindow*>(doc->views().front()->parentWidget());
  ASSERT_NE(window, nullptr);
  const QRect workspace = frame().workspace()->viewport()->rect();
  EXPECT_TRUE(workspace.contains(window->geometry()))
      << window->geometry().x() << "," << window->geometry().y() << " "
      << window->geometry().width() << "x" << window->geometry().height() << " in "
      << workspace.width() << "x" << workspace.height();
  // The picture does not fit: the scroll bars show, inside the window.
  ImageView* view = doc->views().front();
  EXPECT_TRUE(view->horizontalScrollBar()->isVisible());
  EXPECT_TRUE(view->verticalScrollBar()->isVisible());
  EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
  // A small picture gets a window of its own size.
  ImageDocument* small = OpenImage("small.fit", 120, 80);
  ASSERT_NE(small, nullptr);
  QApplication::processEvents();
  EXPECT_EQ(small->views().front()->viewport()->size(), QSize(124, 84));
}

TEST_F(MainWindowTest, AnImageWindowFollowsTheWorkspaceAsTheMainWindowIsLaidOut) {
  // At start the window system may size the main window after the first
  // image window was fitted into the room it had before.
  frame().resize(500, 400);
  QApplication::processEvents();
  ImageDocument* doc = OpenImage("start.fit", 600, 500);
  ASSERT_NE(doc, nullptr);
  QApplication::processEvents();
  auto* window = qobject_cast<QMdiSubWindow*>(doc->views().front()->parentWidget());
  ASSERT_NE(window, nullptr);
  const QSize cutOff = window->size();
  frame().resize(1000, 900);
  QApplication::processEvents();
  ImageView* view = doc->views().front();
  EXPECT_GT(window->width(), cutOff.width());
  EXPECT_EQ(view->viewport()->size(), QSize(604, 504)) << "the whole picture, no scroll bars";
  // Smaller again: the window stays inside, its close button in sight.
  frame().resize(450, 380);
  QApplication::processEvents();
  EXPECT_TRUE(frame().workspace()->viewport()->rect().contains(window->geometry()));
}

// The right-most column a label draws its text in when nothing cuts it
// short: a label like it, as wide as any text needs, with the text and
// without.
int InkRight(const QLabel& pane) {
  auto drawn = [&pane](const QString& text) {
    QLabel label(text);
    label.setFont(pane.font());
    label.setFrameStyle(pane.frameStyle());
    label.setIndent(pane.indent());
    label.setMargin(pane.margin());
    label.setAlignment(pane.alignment());
    label.setEnabled(pane.isEnabled());
    label.resize(4000, pane.height());
    return label.grab().toImage();
  };
  const QImage with = drawn(pane.text()), without = drawn(QString());
  for (int x = with.width() - 1; x >= 0; --x) {
    for (int y = 0; y < with.height(); ++y) {
      if (with.pixel(x, y) != without.pixel(x, y)) return x;
    }
  }
  return -1;
}

// The status bar at every width of the main window, with an image open and
// text in every pane: no pane lies over another or beyond the bar, no text
// is drawn past its pane, the readout is whole while any small pane shows,
// it gives way a whole field at a time, ending in " …", and the small panes
// give way in their order.
TEST_F(MainWindowTest, StatusPanesNeverDrawOverEachOtherAtAnyWidth) {
  frame().resize(1200, 700);
  QApplication::processEvents();
  ImageDocument* doc = OpenImage("panes.fit", 300, 200);
  ASSERT_NE(doc, nullptr);
  doc->OnVerticalFlip();
  doc->OnZoomIn();
  frame().SetPaneText(1, " ");
  ImageView* view = doc->views().front();
  SendMouse(view->viewport(), QEvent::MouseMove, QPoint(30, 30), Qt::NoButton, Qt::NoButton);
  const QString readout = frame().PaneText(0);
  ASSERT_NE(readout.indexOf("RA,DEC="), -1) << readout.toStdString();
  for (int pane : {2, 3, 4}) ASSERT_FALSE(frame().PaneText(pane).trimmed().isEmpty()) << pane;
  QStatusBar* bar = frame().statusBar();
  std::vector<QLabel*> panes;
  for (int i = 0; i < 8; ++i) {
    panes.push_back(bar->findChild<QLabel*>(QString("pane%1").arg(i)));
    ASSERT_NE(panes.back(), nullptr) << i;
  }
  const int giving[] = {7, 6, 5, 1, 4, 2, 3};  // the order the small panes give way in
  bool sawAllPanes = false, sawReadoutCut = false;
  std::map<std::pair<int, QString>, int> inkRight;  // of each pane's texts
  for (int width = 240; width <= 1600; width += 8) {
    frame().resize(width, 700);
    QApplication::processEvents();
    ASSERT_EQ(frame().width(), width);
    const QRect barRect(bar->mapTo(&frame(), QPoint(0, 0)), bar->size());
    std::vector<std::pair<int, QRect>> shown;
    for (int i = 0; i < 8; ++i) {
      QLabel* pane = panes[static_cast<size_t>(i)];
      if (!pane->isVisible()) continue;
      const QRect rect(pane->mapTo(&frame(), QPoint(0, 0)), pane->size());
      EXPECT_TRUE(barRect.contains(rect)) << "pane " << i << " at width " << width;
      for (const auto& [other, otherRect] : shown) {
        EXPECT_FALSE(rect.intersects(otherRect))
            << "panes " << other << " and " << i << " at width " << width;
      }
      shown.emplace_back(i, rect);
      // The text as the label draws it, tabs and all, ends inside it.
      const auto key = std::make_pair(i, pane->text());
      if (!inkRight.count(key)) inkRight[key] = InkRight(*pane);
      EXPECT_LE(inkRight[key], pane->contentsRect().right())
          << "text of pane " << i << " at width " << width << ": " << pane->text().toStdString();
    }
    ASSERT_TRUE(panes[0]->isVisible()) << width;
    const bool anySmall = shown.size() > 1;
    if (anySmall) {
      EXPECT_EQ(panes[0]->text(), readout) << "the readout gives way last, at width " << width;
    } else if (panes[0]->text() != readout) {
      // Whole fields (up to a tab or two blanks), then " …".
      const QString shown = panes[0]->text();
      if (shown.size() > 1) {
        sawReadoutCut = true;
        ASSERT_TRUE(shown.endsWith(QString(" ") + QChar(0x2026))) << shown.toStdString();
        const QString fields = shown.chopped(2);
        EXPECT_TRUE(readout.startsWith(fields)) << shown.toStdString();
        EXPECT_FALSE(fields.back().isSpace()) << shown.toStdString();
        const QString rest = readout.mid(fields.size());
        EXPECT_TRUE(rest.startsWith('\t') || rest.startsWith("  ") || rest.startsWith(" \t"))
            << "cut inside a field at width " << width << ": " << shown.toStdString();
      }
    }
    for (size_t k = 1; k < std::size(giving); ++k) {
      if (panes[static_cast<size_t>(giving[k - 1])]->isVisible()) {
        EXPECT_TRUE(panes[static_cast<size_t>(giving[k])]->isVisible())
            << "pane " << giving[k] << " gave way before pane " << giving[k - 1] << " at width "
            << width;
      }
    }
    if (shown.size() == 8) sawAllPanes = true;
  }
  EXPECT_TRUE(sawAllPanes);
  EXPECT_TRUE(sawReadoutCut);
  // The texts the program wrote are whole, whatever the panes could show.
  EXPECT_EQ(frame().PaneText(0), readout);
  EXPECT_EQ(frame().PaneText(3), "Flip");
}

TEST_F(MainWindowTest, TheWorkspaceShowsItsPictureAndCaption) {
  EXPECT_TRUE(frame().workspace()->hasLogo());
  frame().resize(700, 500);
  QApplication::processEvents();
  const QImage shown = frame().workspace()->viewport()->grab().toImage();
  std::set<QRgb> colours;
  for (int y = 0; y < shown.height() / 2; y += 3) {
    for (int x = 0; x < shown.width() / 2; x += 3) colours.insert(shown.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 5u);  // stars on the sky, not one flat colour
}

void Drag(ImageView* view, QPoint from, QPoint to) {
  SendMouse(view->viewport(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  SendMouse(view->viewport(), QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
  SendMouse(view->viewport(), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

TEST_F(MainWindowTest, TheSelectionIsResizedByItsHandles) {
  ImageDocument* doc = OpenImage("sel.fit", 200, 150);
  ASSERT_NE(doc, nullptr);
  ImageView* view = doc->views().front();
  frame().Action(kCmdToolSelect)->trigger();
  Drag(view, {20, 30}, {60, 70});
  ASSERT_EQ(view->trackerRect(), QRect(QPoint(20, 30), QPoint(59, 69)));
  // The handles are drawn just outside the outline.
  const QImage shown = view->viewport()->grab().toImage();
  EXPECT_EQ(shown.pixel(60 + 2, 70 + 2), qRgb(0, 0, 0));  // bottom-right handle
  EXPECT_EQ(shown.pixel(40, 30 - 3), qRgb(0, 0, 0));      // top handle
  // The bottom-right handle stretches the rectangle; the top one lowers its top.
  Drag(view, {62, 72}, {82, 92});
  EXPECT_EQ(view->trackerRect(), QRect(QPoint(20, 30), QPoint(79, 89)));
  Drag(view, {49, 27}, {49, 40});
  EXPECT_EQ(view->trackerRect(), QRect(QPoint(20, 43), QPoint(79, 89)));
  const image::FitsImage& img = doc->image;
  EXPECT_EQ(img.selectionLeft, 20);
  EXPECT_EQ(img.selectionRight, 79);
  EXPECT_EQ(img.selectionBottom, 149 - 43);
  EXPECT_EQ(img.selectionTop, 149 - 89);
  // Dragging the inside moves it whole.
  Drag(view, {50, 60}, {40, 50});
  EXPECT_EQ(view->trackerRect(), QRect(QPoint(10, 33), QPoint(69, 79)));
}

TEST_F(MainWindowTest, APrintedFrameFitsThePageWithTheCompassToScale) {
  ImageDocument* doc = OpenImage("wide.fit", 1024, 1024);
  ASSERT_NE(doc, nullptr);
  // An A4 page at 100 pixels per inch, of which a band of 40 is not printable.
  QImage page(827, 1169, QImage::Format_RGB32);
  page.fill(Qt::white);
  const QRect printable(40, 40, 747, 1089);
  {
    QPainter painter(&page);
    doc->views().front()->PaintPage(painter, printable, 100, 100);
  }
  // 1024 pixels at 96 per inch are 10.7 inches: the picture is made as wide
  // as the printable part of the page, and keeps its proportions.
  QRect picture, compass;
  for (int y = 0; y < page.height(); ++y) {
    for (int x = 0; x < page.width(); ++x) {
      const QColor c = page.pixelColor(x, y);
      if (c != Qt::white) picture |= QRect(x, y, 1, 1);
      if (c.green() > 200 && c.red() < 80 && c.blue() < 80) compass |= QRect(x, y, 1, 1);
    }
  }
  EXPECT_TRUE(printable.contains(picture)) << picture.width() << "x" << picture.height();
  EXPECT_NEAR(picture.width(), 747, 2);
  EXPECT_NEAR(picture.height(), 747, 2);
  // The compass as long against the frame as on the screen: arrows of about
  // 55 picture pixels, near the picture's corner.
  const double scale = 747.0 / 1024.0;
  ASSERT_FALSE(compass.isEmpty());
  EXPECT_GT(compass.width(), 50 * scale);
  EXPECT_LT(compass.width(), 90 * scale);
  EXPECT_LT(compass.right(), 40 + 160 * scale);
  EXPECT_LT(compass.bottom(), 40 + 160 * scale);
}

TEST_F(MainWindowTest, PrintPreviewShowsThePage) {
  ASSERT_NE(OpenImage("p.fit", 60, 40), nullptr);
  frame().UpdateCommandStates();
  bool shown = false;
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [&shown, timer] {
    if (auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget())) {
      shown = true;
      timer->stop();
      timer->deleteLater();
      preview->reject();
    }
  });
  timer->start();
  QAction* action = frame().Action(kCmdPrintPreview);
  ASSERT_NE(action, nullptr);
  ASSERT_TRUE(action->isEnabled());
  action->trigger();
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace velmora::app::testing
