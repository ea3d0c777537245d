// The image windows as a user with several of them meets them: the
// questions that could drop unsaved work answered with Enter and Esc in the
// real message box, the status panes of the active image, the Window menu,
// the recent files after a save under a new name, and frames of a few
// pixels.
#include <QAction>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <filesystem>
#include <memory>

#include "app/ui/settings/histogram_dialog.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "app/ui/window/image_view.h"
#include "app/ui/window/image_window.h"
#include "app/ui/window/workspace.h"
#include "app_fixture.h"
#include "platform/qt/qt_message_service.h"

namespace fs = std::filesystem;
using velmora::testing::WriteTestFits;

namespace velmora::app::testing {
namespace {

class DocumentWindows : public AppFixture {
 protected:
  ImageDocument* Open(const std::string& name, int width = 120, int height = 90) {
    WriteTestFits(drive.root() / name, StarFieldSpec({{width / 2, height / 2}}, width, height));
    ImageDocument* doc = app->OpenDocumentFile(QString::fromStdString("C:\\" + name));
    EXPECT_NE(doc, nullptr) << name;
    return doc;
  }
  ImageWindow* WindowOf(ImageDocument* doc) {
    for (QMdiSubWindow* window : frame().workspace()->subWindowList()) {
      auto* image = qobject_cast<ImageWindow*>(window);
      if (image && image->document() == doc) return image;
    }
    return nullptr;
  }
  QMenu* MenuNamed(const QString& title) {
    for (QAction* action : frame().menuBar()->actions()) {
      if (action->menu() && action->text() == title) return action->menu();
    }
    return nullptr;
  }
};

// The message boxes on the screen (the pickers still from a script),
// answered by keys sent where the window system sends them: to the button
// that has the focus.
class BoxesOnScreen : public platform::ScriptedMessageService {
 public:
  explicit BoxesOnScreen(QWidget* parent) : boxes_(parent) {}
  platform::Answer Show(const std::string& text, platform::Buttons buttons, platform::Icon icon,
                        const std::string& caption,
                        platform::DefaultButton defaultButton) override {
    return boxes_.Show(text, buttons, icon, caption, defaultButton);
  }

 private:
  platform::QtMessageService boxes_;
};

class RealQuestions : public DocumentWindows {
 protected:
  // From here on the boxes are on the screen (the images are opened before,
  // so their header remarks go to the script).
  void ShowBoxesOnScreen() {
    auto service = std::make_unique<BoxesOnScreen>(&frame());
    screen_ = service.get();
    previous_ = platform::InstallMessageService(std::move(service));
  }
  void TearDown() override {
    if (previous_) platform::InstallMessageService(std::move(previous_));
    DocumentWindows::TearDown();
  }
  // The next message box is answered with key; its text is kept.
  void AnswerNextBoxWith(Qt::Key key) {
    WhenShown<QMessageBox>([this, key](QMessageBox& box) {
      asked_.push_back(box.text().toStdString());
      QWidget* focused = box.focusWidget();
      QTest::keyClick(focused ? focused : &box, key);
    });
  }
  std::vector<std::string> asked_;
  BoxesOnScreen* screen_ = nullptr;

 private:
  std::unique_ptr<platform::MessageService> previous_;
};

TEST_F(RealQuestions, EnterAndEscKeepUnsavedWorkAtEveryCloseQuestion) {
  ImageDocument* a = Open("a.fit");
  ImageDocument* b = Open("b.fit");
  a->OnVerticalFlip();
  b->OnMirror();
  ASSERT_TRUE(a->modified());
  ASSERT_TRUE(b->modified());
  ShowBoxesOnScreen();
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    // The image window's close button.
    asked_.clear();
    AnswerNextBoxWith(key);
    EXPECT_FALSE(WindowOf(a)->close());
    EXPECT_EQ(app->CountOpenImages(), 2) << key;
    // Close all images.
    AnswerNextBoxWith(key);
    frame().RunCommand(kCmdCloseAllImages);
    EXPECT_EQ(app->CountOpenImages(), 2) << key;
    // Ending the program (Alt+F4, its close button, File > Exit).
    AnswerNextBoxWith(key);
    EXPECT_FALSE(frame().close());
    EXPECT_EQ(app->CountOpenImages(), 2) << key;
    ASSERT_EQ(asked_.size(), 3u) << key;
    EXPECT_EQ(asked_[0], "a.fit has changes that are not saved.\n\nClose it without saving ?");
    EXPECT_NE(asked_[2].find("Close them without saving ?"), std::string::npos);
  }
  EXPECT_EQ(a->flipped, 1);
  EXPECT_EQ(b->mirrored, 1);
  // Yes, chosen on purpose, still closes them.
  WhenShown<QMessageBox>([](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); });
  frame().RunCommand(kCmdCloseAllImages);
  EXPECT_EQ(app->CountOpenImages(), 0);
}

TEST_F(RealQuestions, EnterKeepsAFileThatASaveWouldReplace) {
  ImageDocument* doc = Open("m3.fit");
  drive.Write("copy.fit", "the user's earlier work");
  ShowBoxesOnScreen();
  // A name typed without its extension: the picker asked about another
  // name, so the save asks about this one.
  screen_->QueueSaveFile("C:\\copy");
  AnswerNextBoxWith(Qt::Key_Return);
  EXPECT_FALSE(doc->DoSave(QString(), true));
  EXPECT_EQ(drive.Read("copy.fit"), "the user's earlier work");
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], "C:\\copy.fit already exists.\nDo you want to replace it?");
}

TEST_F(DocumentWindows, StatusPanesDescribeTheActiveImageAndEmptyWhenNoneIsOpen) {
  ImageDocument* small = Open("small.fit", 120, 90);
  small->OnZoomIn();
  small->OnZoomIn();
  EXPECT_EQ(frame().PaneText(2), "Zoom= 120 %");
  ImageDocument* large = Open("large.fit", 300, 200);
  EXPECT_EQ(frame().PaneText(4), "300x200x16");
  EXPECT_EQ(frame().PaneText(2), "Zoom=100%");
  large->OnVerticalFlip();
  // Back to the first window: its zoom, size and orientation.
  frame().workspace()->setActiveSubWindow(WindowOf(small));
  EXPECT_EQ(frame().PaneText(2), "Zoom= 120 %");
  EXPECT_EQ(frame().PaneText(4), "120x90x16");
  EXPECT_EQ(frame().PaneText(3), "----");
  frame().workspace()->setActiveSubWindow(WindowOf(large));
  EXPECT_EQ(frame().PaneText(2), "Zoom=100%");
  EXPECT_EQ(frame().PaneText(3), "Flip");
  // No image left: no text of one.
  frame().SetPaneText(0, "readout of the last pixel");
  messages->QueueAnswer(platform::Answer::Yes);
  frame().RunCommand(kCmdCloseAllImages);
  EXPECT_EQ(app->CountOpenImages(), 0);
  for (int pane : {0, 2, 3, 4}) EXPECT_EQ(frame().PaneText(pane), "") << pane;
  // Closing the last window by itself does the same.
  Open("single.fit");
  EXPECT_NE(frame().PaneText(4), "");
  WindowOf(app->ActiveDocument())->close();
  for (int pane : {2, 3, 4}) EXPECT_EQ(frame().PaneText(pane), "") << pane;
}

TEST_F(DocumentWindows, TheWindowMenuListsTheOpenImagesAndBringsOneToTheFront) {
  ImageDocument* first = Open("first.fit", 300, 200);
  ImageDocument* second = Open("second.fit", 300, 200);
  ImageDocument* third = Open("third.fit", 300, 200);
  QMenu* menu = MenuNamed("&Window");
  ASSERT_NE(menu, nullptr);
  emit menu->aboutToShow();
  QStringList texts;
  QAction* checked = nullptr;
  for (QAction* entry : frame().WindowListEntries()) {
    if (entry->isSeparator()) continue;
    texts << entry->text();
    if (entry->isChecked()) checked = entry;
  }
  EXPECT_EQ(texts, QStringList({"&1 first.fit", "&2 second.fit", "&3 third.fit"}));
  ASSERT_NE(checked, nullptr);
  EXPECT_EQ(checked->text(), "&3 third.fit");
  EXPECT_TRUE(menu->actions().contains(checked));
  // Choosing the first brings it to the front with its texts.
  for (QAction* entry : frame().WindowListEntries()) {
    if (entry->text() == "&1 first.fit") entry->trigger();
  }
  EXPECT_EQ(app->ActiveDocument(), first);
  EXPECT_EQ(frame().PaneText(4), "300x200x16");
  // The list follows: a closed window goes, the front one is checked.
  WindowOf(second)->close();
  emit menu->aboutToShow();
  texts.clear();
  for (QAction* entry : frame().WindowListEntries()) {
    if (entry->isSeparator()) continue;
    texts << entry->text() + (entry->isChecked() ? " *" : "");
  }
  EXPECT_EQ(texts, QStringList({"&1 first.fit *", "&2 third.fit"}));
  (void)third;
}

TEST_F(DocumentWindows, TheRecentFilesOfferTheNameSavedAndReopenIt) {
  // A frame whose name has no extension, flipped and saved as a FITS file.
  WriteTestFits(drive.root() / "noext", StarFieldSpec({{40, 30}}, 80, 60));
  ImageDocument* doc = app->OpenDocumentFile("C:\\noext");
  ASSERT_NE(doc, nullptr);
  doc->OnVerticalFlip();
  messages->QueueSaveFile("C:\\noext.fit");
  ASSERT_TRUE(doc->DoSave(QString(), true));
  ASSERT_FALSE(frame().RecentFiles().isEmpty());
  EXPECT_EQ(frame().RecentFiles().front(), "C:\\noext.fit");
  // Reopened from the list after closing: the flipped frame as saved.
  WindowOf(doc)->close();
  ASSERT_EQ(app->CountOpenImages(), 0);
  QMenu* file = MenuNamed("&File");
  ASSERT_NE(file, nullptr);
  QAction* entry = nullptr;
  for (QAction* action : file->actions()) {
    if (!action->menu() || action->text() != "Recent Files") continue;
    for (QAction* recent : action->menu()->actions()) {
      if (recent->text() == "&1 C:\\noext.fit") entry = recent;
    }
  }
  ASSERT_NE(entry, nullptr);
  entry->trigger();
  ImageDocument* reopened = app->ActiveDocument();
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->pathName(), "C:\\noext.fit");
  // The star at buffer row 30 of 60 lies at row 29 once flipped.
  const int peakRow = [&] {
    int best = 0;
    for (int r = 0; r < 60; ++r) {
      if (reopened->image.pixels[r * 80 + 40] > reopened->image.pixels[best * 80 + 40]) best = r;
    }
    return best;
  }();
  EXPECT_EQ(peakRow, 29);
}

TEST_F(DocumentWindows, AFrameOfAFewPixelsShowsItsStarsInAUsableWindow) {
  ImageDocument* doc = Open("tiny.fit", 12, 9);
  ImageWindow* window = WindowOf(doc);
  ASSERT_NE(window, nullptr);
  // The title bar has room for its buttons and the start of the name.
  EXPECT_GE(window->width(), window->minimumSizeHint().width());
  EXPECT_GE(window->height(), window->minimumSizeHint().height());
  ImageView* view = doc->views().front();
  app->orientationOverlay = 0;
  // The grey shown at a pixel, the picture scrolled to its top left corner.
  auto shownAt = [&](int x, int bufferRow) {
    view->SetScrollPosition({0, 0});
    const QImage shot = view->viewport()->grab().toImage();
    const QPoint s = view->scrollPosition();
    const float z = doc->zoom;
    const int sx = static_cast<int>((x + 0.5f) * z) - s.x();
    const int sy = static_cast<int>((9 - 1 - bufferRow + 0.5f) * z) - s.y();
    EXPECT_TRUE(shot.valid(sx, sy)) << x << ", " << bufferRow << " not in view";
    return qGray(shot.pixel(sx, sy));
  };
  auto starOnDarkSky = [&](const char* when) {
    doc->RefreshViews();
    EXPECT_GE(shownAt(6, 4), 200) << when;  // the star
    EXPECT_LE(shownAt(0, 8), 100) << when;  // a corner of sky
  };
  starOnDarkSky("opened");
  for (int i = 0; i < 20; ++i) doc->OnZoomIn();
  EXPECT_NEAR(doc->zoom, 16.0f, 1e-3);
  starOnDarkSky("zoomed in");
  doc->OnDarken();
  starOnDarkSky("darkened");
  WhenShown<HistogramDialog>([](HistogramDialog& dialog) {
    dialog.fullRangeButton->click();
    dialog.accept();
  });
  doc->OnHistogram();
  starOnDarkSky("full range");
}

}  // namespace
}  // namespace velmora::app::testing
