/*
 * Builds the main frame around the workspace of image windows: the menus, three toolbars and the
 * status panes, each command a QAction kept in actions_ under its command id. AddCommand wraps
 * each handler so that UpdateCommandStates, the enable and check rules, runs after it; the same
 * rules also run on a 250 ms timer and each time a menu opens. The frame restores and saves its
 * outer rectangle in the profile's Screen group, switches full screen, and keeps the recent-file
 * and window lists. instance() returns the frame set by the constructor until its destructor
 * clears it.
 */
#include "app/ui/window/main_window.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <cstring>
#include <memory>

#include "app/ui/catalog/catalog_commands.h"
#include "app/ui/chain/chain_commands.h"
#include "app/ui/chain/delete_files_dialog.h"
#include "app/ui/settings/metadata_commands.h"
#include "app/ui/settings/setup_dialog.h"
#include "app/ui/star_tools/star_tool_commands.h"
#include "app/ui/window/application.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "app/ui/window/print_preview.h"
#include "app/ui/window/profile_reader.h"
#include "app/ui/window/status_panes.h"
#include "app/ui/window/toolbar_icons.h"
#include "app/ui/window/workspace.h"
#include "image/display_bitmap.h"
#include "pipeline/batch_files.h"
#include "platform/message_service.h"
#include "platform/win_path.h"

namespace velmora::app {
namespace {

MainWindow* theFrame = nullptr;
// AddRecentFile trims the list to this many entries, so every entry gets a single-digit
// accelerator.
constexpr int kRecentFileCount = 9;
// How long the window system is given to answer a request for a window state.
constexpr int kWindowSystemDelayMs = 400;

}  // namespace

MainWindow* MainWindow::instance() { return theFrame; }

// Returns the pipeline's result. The folder is turned into a Windows path ending in exactly one
// backslash; an empty or missing folder gives 0.
int MainWindow::DeleteOwnBatchFiles(const QString& nativeFolder) {
  // A start folder that cannot be read (it was deleted) has no batch files;
  // no other folder stands in for it.
  if (nativeFolder.isEmpty() || !QDir(nativeFolder).exists()) return 0;
  std::string folder = platform::ToWindows(nativeFolder.toStdString());
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return pipeline::DeleteOwnBatchFiles(folder);
}

MainWindow::MainWindow() {
  // Set first, so instance() already answers while the menus, bars and placement are built.
  theFrame = this;
  // Left-over batch files of an earlier run would start stale steps.
  DeleteOwnBatchFiles(QDir::currentPath());
  setWindowTitle("Velmora");
  workspace_ = new Workspace(this);
  workspace_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  workspace_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(workspace_);
  setAcceptDrops(true);
  BuildMenus();
  BuildToolBars();
  BuildStatusBar();
  // Each activation applies the rules for the new active window and lets its document write its
  // status texts.
  connect(workspace_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) {
    UpdateCommandStates();
    if (ImageDocument* doc = Application::instance()->ActiveDocument()) {
      doc->UpdateStatusTexts();
    }
  });
  fullScreen_ = false;
  RestorePlacement();
  UpdateCommandStates();
  // The update rules are asked again whenever the program is idle enough to
  // redraw a toolbar, as a menu opens and after each command.
  auto* rules = new QTimer(this);
  connect(rules, &QTimer::timeout, this, &MainWindow::UpdateCommandStates);
  rules->start(250);
  for (QMenu* menu : menuBar()->findChildren<QMenu*>()) {
    connect(menu, &QMenu::aboutToShow, this, &MainWindow::UpdateCommandStates);
  }
  connect(contextMenu_, &QMenu::aboutToShow, this, &MainWindow::UpdateCommandStates);
}

MainWindow::~MainWindow() {
  // Closing the image windows below must not reach the half-destroyed frame.
  disconnect(workspace_, nullptr, this, nullptr);
  // Cleared only when this frame is the one registered, so instance() never returns a destroyed
  // frame.
  if (theFrame == this) theFrame = nullptr;
}

// The id goes into the action's data and into actions_, where Action and the toolbars find it.
// After the handler, the rules run only while this frame is still the one instance() returns.
QAction* MainWindow::AddCommand(QMenu* menu, int id, const QString& text,
                                std::function<void()> handler, const QKeySequence& shortcut) {
  QAction* action = menu->addAction(text);
  action->setData(id);
  if (!shortcut.isEmpty()) action->setShortcut(shortcut);
  connect(action, &QAction::triggered, this, [this, handler]() {
    handler();
    if (theFrame == this) UpdateCommandStates();
  });
  actions_.insert(id, action);
  return action;
}

void MainWindow::BuildMenus() {
  Application* app = Application::instance();
  QMenu* file = menuBar()->addMenu("&File");
  AddCommand(
      file, kCmdFileOpen, "&Open...", [app] { app->OnOpenImages(); }, QKeySequence::Open);
  AddCommand(
      file, kCmdEditPaste, "&Paste image", [this] { PasteClipboardImage(); }, QKeySequence::Paste);
  file->addSeparator();
  AddCommand(
      file, kCmdFileSave, "&Save",
      [app] {
        // Save passes the document's path, and Save As passes an empty one.
        if (auto* doc = app->ActiveDocument()) doc->DoSave(doc->pathName(), true);
      },
      QKeySequence::Save);
  AddCommand(file, kCmdFileSaveAs, "Save &As...", [app] {
    if (auto* doc = app->ActiveDocument()) doc->DoSave(QString(), true);
  });
  AddCommand(file, kCmdSaveAllImages, "Save All files", [app] { app->OnSaveAllImages(); });
  AddCommand(file, kCmdOriginalReload, "Original Reload", [app] {
    if (auto* doc = app->ActiveDocument()) doc->ReloadFromFile();
  });
  AddCommand(file, kCmdCloseAllImages, "Close all images", [app] { app->OnCloseAllImages(); });
  AddCommand(file, kCmdDarkAndFlat, "Dark and Flat", [app] { app->OnDarkAndFlat(); });
  file->addSeparator();
  AddCommand(
      file, kCmdPrint, "&Print...",
      [app] {
        if (auto* doc = app->ActiveDocument()) doc->Print();
      },
      QKeySequence::Print);
  AddCommand(file, kCmdPrintPreview, "Print Pre&view", [app] {
    // The preview is built from the document's first view.
    if (auto* doc = app->ActiveDocument(); doc && !doc->views().empty()) {
      ShowPrintPreview(*doc->views().front(), MainWindow::instance());
    }
  });
  file->addSeparator();
  recentMenu_ = file->addMenu("Recent Files");
  file->addSeparator();
  AddCommand(file, kCmdExit, "E&xit", [this] { close(); });

  QMenu* view = menuBar()->addMenu("&View");
  QAction* full = AddCommand(view, kCmdFullScreen, "Full Screen (F11)", [this] { OnFullScreen(); });
  full->setCheckable(true);
  view->addSeparator();
  // Turns a member of ImageDocument into a handler that looks up the active document when
  // triggered and does nothing without one.
  auto onDoc = [app](void (ImageDocument::*method)()) {
    return [app, method] {
      if (auto* doc = app->ActiveDocument()) (doc->*method)();
    };
  };
  auto setTool = [app](int tool) {
    return [app, tool] {
      if (auto* doc = app->ActiveDocument()) doc->tool = tool;
    };
  };
  // The keypad shortcuts; keyPressEvent takes the same keys where these shortcuts are not matched.
  AddCommand(view, kCmdZoomIn, "Zoom In\t+", onDoc(&ImageDocument::OnZoomIn),
             QKeySequence(Qt::KeypadModifier | Qt::Key_Plus));
  AddCommand(view, kCmdZoomOut, "Zoom Out\t-", onDoc(&ImageDocument::OnZoomOut),
             QKeySequence(Qt::KeypadModifier | Qt::Key_Minus));
  AddCommand(view, kCmdZoomNormal, "Zoom (1:1)\t/", onDoc(&ImageDocument::OnZoomOneToOne),
             QKeySequence(Qt::KeypadModifier | Qt::Key_Slash));
  view->addSeparator();
  AddCommand(view, kCmdToolMove, "Move", setTool(kToolMove))->setCheckable(true);
  AddCommand(view, kCmdToolZoom, "Zoom", setTool(kToolZoom))->setCheckable(true);
  AddCommand(view, kCmdToolSelect, "Select Area", setTool(kToolSelect))->setCheckable(true);
  AddCommand(view, kCmdRemoveSelection, "Remove Selection",
             onDoc(&ImageDocument::OnRemoveSelection));
  view->addSeparator();
  AddCommand(view, kCmdVerticalFlip, "Vertical Flip", onDoc(&ImageDocument::OnVerticalFlip));
  AddCommand(view, kCmdMirror, "Mirror", onDoc(&ImageDocument::OnMirror));
  AddCommand(view, kCmdRotate180, "Rotate 180\u00B0", onDoc(&ImageDocument::OnRotate180));
  AddCommand(view, kCmdViewOrientation, "View Orientation on/off",
             onDoc(&ImageDocument::OnViewOrientation));
  AddCommand(view, kCmdViewObjectCross, "View Object Cross on/off",
             onDoc(&ImageDocument::OnViewObjectCross));
  // Commands without a menu entry of their own: the outline tool and the
  // undo pair of the image window's context menu.
  actions_.insert(kCmdToolOutline, new QAction("Outline", this));
  connect(actions_.value(kCmdToolOutline), &QAction::triggered, this, setTool(kToolUnnamed));
  QAction* undo = new QAction("&Undo\tCtrl+Z", this);
  undo->setData(static_cast<int>(kCmdEditUndo));
  // Added to the frame itself, so its shortcuts work although the action is shown only in the
  // context menu.
  undo->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Backspace), QKeySequence::Undo});
  connect(undo, &QAction::triggered, this, onDoc(&ImageDocument::OnUndo));
  actions_.insert(kCmdEditUndo, undo);
  addAction(undo);
  QAction* redo = new QAction("Redo", this);
  redo->setData(static_cast<int>(kCmdEditRedo));
  connect(redo, &QAction::triggered, this, onDoc(&ImageDocument::OnRedo));
  actions_.insert(kCmdEditRedo, redo);

  QMenu* colors = menuBar()->addMenu("&Colors");
  AddCommand(colors, kCmdInvert, "Invert", onDoc(&ImageDocument::OnInvert));
  AddCommand(colors, kCmdInvertAll, "Invert All", onDoc(&ImageDocument::OnInvertAll));
  AddCommand(colors, kCmdLighten, "Lighten", onDoc(&ImageDocument::OnLighten));
  AddCommand(colors, kCmdDarken, "Darken", onDoc(&ImageDocument::OnDarken));
  AddCommand(colors, kCmdMoreContrast, "More Contrast", onDoc(&ImageDocument::OnMoreContrast));
  AddCommand(colors, kCmdLessContrast, "Less Contrast", onDoc(&ImageDocument::OnLessContrast));

  // The image window's context menu.
  contextMenu_ = new QMenu(this);
  contextMenu_->addAction(undo);
  contextMenu_->addAction(redo);
  contextMenu_->addSeparator();
  QAction* negative = contextMenu_->addAction("Negative");
  // Negative runs the same operation as Invert but is an action of its own, kept out of actions_,
  // so the rules never disable it.
  connect(negative, &QAction::triggered, this, onDoc(&ImageDocument::OnInvert));
  for (int id : {kCmdLighten, kCmdDarken, kCmdMoreContrast, kCmdLessContrast}) {
    // These are the Colors menu's own actions, so their enabled state is the same in both places.
    contextMenu_->addAction(Action(id));
  }
  QAction* grey = contextMenu_->addAction("Gray Scale");
  grey->setData(static_cast<int>(kCmdGrayScale));
  // Gray Scale applies the display palette again.
  connect(grey, &QAction::triggered, this, onDoc(&ImageDocument::ApplyDisplayPalette));
  contextMenu_->addSeparator();
  const std::pair<int, const char*> effects[] = {{kCmdBlur, "Blur"},
                                                 {kCmdSharpen, "Sharpen"},
                                                 {kCmdEdge, "Edge"},
                                                 {kCmdRoot, "Root"},
                                                 {kCmdMoreSaturationHsl, "More Saturation (hsl)"},
                                                 {kCmdMoreSaturationYuv, "More Saturation (yuv)"},
                                                 {kCmdStretch1, "Stretch1 Tresh.=0.5%"},
                                                 {kCmdStretch2, "Stretch2 Tresh.=0.5%"}};
  for (const auto& [id, text] : effects) {
    const int command = id;
    AddCommand(contextMenu_, command, text, [app, command] {
      // The effect is started on the document that is active when the command is chosen.
      if (auto* doc = app->ActiveDocument()) doc->StartWorkerEffect(command);
    });
  }
  imageMenus_ = {};

  QMenu* utility = menuBar()->addMenu("&Utility");
  AddCommand(utility, kCmdBinning2x2, "Binning 2x2", onDoc(&ImageDocument::OnBinning2x2));
  AddCommand(utility, kCmdGradient, "Gradient", [] { ImageDocument::OnGradient(); });
  AddCommand(utility, kCmdAutoFlat, "AutoFlat", [] { ImageDocument::OnAutoFlat(); });
  AddCommand(utility, kCmdHotPixels, "Hot Pixels", [] { ImageDocument::OnHotPixels(); });
  AddCommand(utility, kCmdStatistics, "Statistics", onDoc(&ImageDocument::OnStatistics));
  utility->addSeparator();
  AddCommand(utility, kCmdDeleteAstrometricFiles, "Delete Astrometric Files",
             [this] { OnDeleteAstrometricFiles(); });

  // Menus of the command groups kept in files of their own.
  // -- catalogue and online-service menus --
  AddCatalogMenus(menuBar(),
                  [this](QMenu* m, int id, const QString& text, std::function<void()> h) {
                    return AddCommand(m, id, text, std::move(h));
                  });

  // Reprocess All Images goes into every top-level menu named Matching made by the catalogue
  // group; without one it is not added.
  for (QAction* menu : menuBar()->actions()) {
    if (menu->menu() && menu->text() == "Matching") {
      AddCommand(menu->menu(), kCmdReprocessAllImages, "Reprocess All Images",
                 [this] { OnReprocessAllImages(); });
    }
  }

  // -- star tool menus --
  AddStarToolMenus(menuBar(), [this](QMenu* m, int id, const QString& t, std::function<void()> h) {
    return AddCommand(m, id, t, std::move(h));
  });

  // -- pipeline menus --
  AddPipelineMenus(menuBar(), file,
                   [this](QMenu* menu, int id, const QString& text, std::function<void()> handler) {
                     return AddCommand(menu, id, text, std::move(handler));
                   });

  // -- settings and metadata menus --
  AddSetupMenuItems(file, view, AddCommand(utility, kCmdSetup, "Setup", [] { OnSetup(); }));
  AddMetadataCommands(
      view, colors, utility,
      [this](QMenu* menu, int id, const QString& text, std::function<void()> handler) {
        return AddCommand(menu, id, text, std::move(handler));
      });

  windowMenu_ = menuBar()->addMenu("&Window");
  QAction* cascade = windowMenu_->addAction("&Cascade");
  connect(cascade, &QAction::triggered, workspace_, &QMdiArea::cascadeSubWindows);
  QAction* tile = windowMenu_->addAction("&Tile");
  connect(tile, &QAction::triggered, workspace_, &QMdiArea::tileSubWindows);
  // The list of windows is made anew each time the menu opens.
  connect(windowMenu_, &QMenu::aboutToShow, this, &MainWindow::RebuildWindowList);
  RebuildRecentMenu();
}

namespace {

// The buttons of the two toolbars, in order; 0 marks a separator.
constexpr int kMainToolBar[] = {kCmdFileOpen,
                                kCmdOpenAndProcess,
                                kCmdFileSaveAs,
                                kCmdDarkAndFlat,
                                0,
                                kCmdSetup,
                                0,
                                kCmdEditDateTime,
                                0,
                                kCmdZoomIn,
                                kCmdZoomNormal,
                                kCmdZoomOut,
                                0,
                                kCmdViewOrientation,
                                0,
                                kCmdViewObjectCross,
                                0,
                                kCmdStatistics,
                                kCmdToolZoom,
                                kCmdToolMove,
                                kCmdToolSelect,
                                kCmdRemoveSelection,
                                0,
                                kCmdCloseAllImages,
                                kCmdDeleteAstrometricFiles};
// Both arrays are read by AddToolBarOf, which adds a separator for each 0.
constexpr int kSecondToolBar[] = {kCmdMirror,
                                  kCmdVerticalFlip,
                                  kCmdRotate180,
                                  kCmdOriginalReload,
                                  0,
                                  kCmdInvert,
                                  kCmdInvertAll,
                                  0,
                                  kCmdLighten,
                                  kCmdDarken,
                                  kCmdMoreContrast,
                                  kCmdLessContrast,
                                  0,
                                  kCmdHistogram,
                                  0,
                                  kCmdGradient,
                                  kCmdAutoFlat,
                                  kCmdHotPixels};
// The measuring commands continue the second bar on a row of their own.
constexpr int kMeasureToolBar[] = {kCmdBlinkAll,
                                   0,
                                   kCmdAlignAll,
                                   kCmdStarFinding,
                                   0,
                                   kCmdCatalogGaia,
                                   kCmdMatching,
                                   kCmdFindKnownObject,
                                   kCmdDigitalSkySurvey,
                                   0,
                                   kCmdCentroidStep1,
                                   kCmdRecentroidStep2,
                                   kCmdAstrometricSolution,
                                   kCmdCentroidAndAstrometry,
                                   kCmdStacking,
                                   kCmdEditMpcFiles};

// A button's tip: the command's menu text without its accelerator marks.
QString ToolTipOf(const QString& text) {
  // For example "Save &As...\tCtrl+S" becomes "Save As", and "Zoom In\t+" becomes "Zoom In".
  QString tip = text.section('\t', 0, 0);
  tip.remove('&');
  if (tip.endsWith("...")) tip.chop(3);
  return tip.trimmed();
}

}  // namespace

// Ids with no action in actions_ are skipped without a button. An action keeps any icon it already
// has, and only otherwise gets the command's own.
QToolBar* MainWindow::AddToolBarOf(const QString& title, const char* name, const int* ids,
                                   std::size_t count) {
  QToolBar* bar = addToolBar(title);
  bar->setObjectName(name);
  bar->setIconSize(QSize(16, 16));
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  for (std::size_t i = 0; i < count; ++i) {
    if (ids[i] == 0) {
      bar->addSeparator();
    } else if (QAction* action = Action(ids[i])) {
      if (action->icon().isNull()) action->setIcon(CommandIcon(ids[i]));
      action->setToolTip(ToolTipOf(action->text()));
      bar->addAction(action);
    }
  }
  return bar;
}

void MainWindow::BuildToolBars() {
  // Each bar has a row of its own, so every button shows at the usual
  // width, even on a small screen.
  mainToolBar_ = AddToolBarOf("Standard", "mainToolBar", kMainToolBar, std::size(kMainToolBar));
  addToolBarBreak();
  secondToolBar_ =
      AddToolBarOf("Image", "secondToolBar", kSecondToolBar, std::size(kSecondToolBar));
  addToolBarBreak();
  measureToolBar_ =
      AddToolBarOf("Measure", "measureToolBar", kMeasureToolBar, std::size(kMeasureToolBar));
}

void MainWindow::BuildStatusBar() {
  panes_ = new StatusPanes(this);
  statusBar()->addWidget(panes_, 1);
}

void MainWindow::SetPaneText(int pane, const QString& text) { panes_->SetText(pane, text); }

void MainWindow::ClearImageStatusTexts() {
  // Panes 0, 2, 3 and 4 are cleared, and pane 1 keeps its text.
  for (int pane : {0, 2, 3, 4}) SetPaneText(pane, QString());
}

QString MainWindow::PaneText(int pane) const { return panes_->Text(pane); }

// Each coordinate is read within plus or minus 65536 with its own default, and values out of that
// range are reported. When the rectangle fails the checks below, a 1920 by 1080 screen gives the
// place (80, 40) to (1880, 1000).
void MainWindow::RestorePlacement() {
  QSettings profile = Application::Profile();
  ProfileReader read(profile);
  profile.beginGroup("Screen");
  constexpr long long kFarthest = 1 << 16;  // pixels, on any screen
  int left = static_cast<int>(read.Number("left", -kFarthest, kFarthest, 0));
  int top = static_cast<int>(read.Number("top", -kFarthest, kFarthest, 0));
  int right = static_cast<int>(read.Number("right", -kFarthest, kFarthest, 850));
  int bottom = static_cast<int>(read.Number("bottom", -kFarthest, kFarthest, 650));
  profile.endGroup();
  read.ReportOutOfRange();
  QRect screen(0, 0, 1024, 768);
  if (QScreen* primary = QGuiApplication::primaryScreen()) screen = primary->geometry();
  // Off the screen, or no window at all (right of its right edge, below its
  // bottom): the window gets the usual place.
  if (left < 0 || top < 0 || right > screen.width() || bottom > screen.height() || right <= left ||
      bottom <= top) {
    left = 80;
    top = 40;
    right = screen.width() - 40;
    bottom = screen.height() - 80;
  }
  // The stored rectangle is the window's outer one, title bar and borders
  // included; the window's own size is what is left inside them.
  storedFrame_ = QRect(QPoint(left, top), QSize(right - left, bottom - top));
  // An invalid size never equals a real decoration, so the next FitToStoredFrame always fits once,
  // even when the decoration is zero.
  decorationFitted_ = QSize();
  FitToStoredFrame();
}

// Called from the show and move events until the decoration stops changing. For a stored frame of
// 850 by 650 with a 20 by 40 decoration, the window becomes 830 by 610 at the stored corner. An
// empty stored frame, as after full screen or close, ends the fitting.
void MainWindow::FitToStoredFrame() {
  if (storedFrame_.isNull() || isMaximized() || isMinimized() || fullScreen_) return;
  // The decoration is known once the window manager has framed the window;
  // until then it counts as none.
  const QSize decoration = isVisible() ? frameGeometry().size() - size() : QSize(0, 0);
  if (decoration == decorationFitted_) return;
  decorationFitted_ = decoration;
  resize(storedFrame_.size() - decoration);
  move(storedFrame_.topLeft());
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  FitToStoredFrame();
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  FitToStoredFrame();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Cleared first, so moves during the close no longer refit the window.
  storedFrame_ = QRect();
  QSettings profile = Application::Profile();
  profile.beginGroup("Screen");
  // In full screen the maximized state saved is the one from before full screen.
  profile.setValue("maximized", (fullScreen_ ? wasMaximized_ : isMaximized()) ? 1 : 0);
  // In full screen the placement is the one it had before, kept as it was.
  if (!isMaximized() && !isMinimized() && !fullScreen_) {
    QRect screen(0, 0, 1024, 768);
    if (QScreen* primary = QGuiApplication::primaryScreen()) screen = primary->geometry();
    const QRect frame = frameGeometry();
    // Left and top are kept at least 100 pixels inside the screen: a left edge of 1900 on a
    // 1920-wide screen is saved as 1820. Right and bottom are saved one past the last pixel of the
    // frame.
    profile.setValue("left", std::min(frame.left(), screen.width() - 100));
    profile.setValue("top", std::min(frame.top(), screen.height() - 100));
    profile.setValue("right", frame.right() + 1);
    profile.setValue("bottom", frame.bottom() + 1);
  }
  profile.endGroup();
  // The program ends only once the images are closed: changes not saved
  // are dropped only when the user says so.
  if (!Application::instance()->OnCloseAllImages()) {
    event->ignore();
    return;
  }
  event->accept();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F11) {
    OnFullScreen();
    event->accept();
    return;
  }
  // The number pad's zoom keys. Shortcuts bound with the keypad modifier
  // are not matched on every window system (never on X11), so the keys
  // that reach the frame are taken here; where the shortcut does fire, the
  // key never gets this far.
  if (event->modifiers() & Qt::KeypadModifier) {
    const int command = event->key() == Qt::Key_Plus    ? kCmdZoomIn
                        : event->key() == Qt::Key_Minus ? kCmdZoomOut
                        : event->key() == Qt::Key_Slash ? kCmdZoomNormal
                                                        : 0;
    if (command != 0) {
      // The rules run first, so the enabled check sees the present zoom: at zoom 16 the keypad
      // plus does nothing.
      UpdateCommandStates();
      if (QAction* action = Action(command); action && action->isEnabled()) action->trigger();
      event->accept();
      return;
    }
  }
  QMainWindow::keyPressEvent(event);
}

void MainWindow::OnFullScreen() {
  QMdiSubWindow* active = workspace_->activeSubWindow();
  // The window system's own full-screen state takes the title bar and the
  // borders away and gives them back with the window where it was. Taking
  // them away by hand makes a new native window, which loses the request to
  // fill the screen and comes back where its inside had been, a title bar
  // lower.
  if (fullScreen_) {
    if (wasMaximized_) {
      showMaximized();
    } else {
      showNormal();
      // Without a window manager nothing puts the window back: it is put
      // back here (with one, it is there already and this changes nothing).
      const QRect before = geometryBeforeFullScreen_;
      QTimer::singleShot(kWindowSystemDelayMs, this, [this, before] {
        if (!fullScreen_ && !isMaximized() && geometry() != before) setGeometry(before);
      });
    }
    if (active) active->showNormal();
    mainToolBar_->show();
    secondToolBar_->show();
    measureToolBar_->show();
    statusBar()->show();
  } else {
    // Once full screen has been entered, FitToStoredFrame no longer moves the window.
    storedFrame_ = QRect();  // the placement is the user's from now on
    wasMaximized_ = isMaximized();
    geometryBeforeFullScreen_ = geometry();
    showFullScreen();
    // Without a window manager the request goes unanswered: the window
    // then covers its screen by itself.
    QTimer::singleShot(kWindowSystemDelayMs, this, [this] {
      const QScreen* shown = screen();
      if (fullScreen_ && shown && geometry() != shown->geometry()) setGeometry(shown->geometry());
    });
    if (active) active->showMaximized();
    mainToolBar_->hide();
    secondToolBar_->hide();
    measureToolBar_->hide();
    statusBar()->hide();
  }
  // The flag changes only after both branches, so the queued checks read the new state when they
  // run.
  fullScreen_ = !fullScreen_;
  if (QAction* action = Action(kCmdFullScreen)) action->setChecked(fullScreen_);
}

void MainWindow::OnDeleteAstrometricFiles() { RunDeleteTemporaryFiles(*Application::instance()); }

ImageDocument* MainWindow::PasteClipboardImage() {
  Application* app = Application::instance();
  // A document is made, and the counter raised, even when the clipboard holds no image; it then
  // opens empty.
  ImageDocument* doc =
      app->NewDocument(QString::asprintf("Clipboard Image %d", app->newImageCounter++));
  // Only the standard image formats of the clipboard are taken, decoded by
  // Qt; the picture is shown in grey like every image of the program.
  const QImage pasted = QGuiApplication::clipboard()->image();
  if (!pasted.isNull()) {
    const QImage grey = pasted.convertToFormat(QImage::Format_Grayscale8);
    auto bitmap = std::make_unique<image::IndexedBitmap>();
    bitmap->Resize(grey.width(), grey.height());
    // Copied row by row because a QImage's scan lines can be padded past the width, while the
    // bitmap's rows are exactly width bytes.
    for (int y = 0; y < grey.height(); ++y) {
      std::memcpy(bitmap->bits().data() + static_cast<size_t>(y) * grey.width(),
                  grey.constScanLine(y), static_cast<size_t>(grey.width()));
    }
    bitmap->palette() = image::FalseColourPalette::GreyRamp();
    doc->displayBitmap = std::move(bitmap);
    doc->RebuildPicture();
  }
  doc->UpdateAllViews(kHintImageChanged);
  doc->UpdateStatusTexts();
  return doc;
}

void MainWindow::OnReprocessAllImages() {
  platform::ShowMessage(" function currently disabled   ");
}

void MainWindow::RunCommand(int id) {
  // An unknown id does nothing; a command made by AddCommand runs its handler and then the rules.
  if (QAction* action = Action(id)) action->trigger();
}

// The commands in the first list are enabled only while there is an active document. The zoom
// commands also respect the limits of 16 and 0.125, and the tool commands are checked to match the
// document's tool. The Undo text shows the number of undo steps.
void MainWindow::UpdateCommandStates() {
  Application* app = Application::instance();
  if (!app) return;
  ImageDocument* doc = app->ActiveDocument();
  const bool hasImage = doc != nullptr;
  // Commands that work on the active image, or on the open images, do
  // nothing without one: they are shown disabled.
  for (int id : {kCmdFileSave,
                 kCmdFileSaveAs,
                 kCmdOriginalReload,
                 kCmdPrint,
                 kCmdPrintPreview,
                 kCmdCentroidStep1,
                 kCmdRecentroidStep2,
                 kCmdAstrometricSolution,
                 kCmdCentroidAndAstrometry,
                 kCmdEditMpcFiles,
                 kCmdSaveAllImages,
                 kCmdCloseAllImages,
                 kCmdDeleteAstrometricFiles,
                 kCmdCatalogGaia,
                 kCmdStarFinding,
                 kCmdMatching,
                 kCmdFindKnownObject,
                 kCmdDigitalSkySurvey,
                 kCmdBlinkAll,
                 kCmdAlignAll,
                 kCmdStacking,
                 kCmdHistogram,
                 kCmdFileHeader,
                 kCmdCcdPixelSize,
                 kCmdEditDateTime,
                 kCmdToolMove,
                 kCmdToolZoom,
                 kCmdToolSelect,
                 kCmdToolText,
                 kCmdToolOutline}) {
    if (QAction* action = Action(id)) action->setEnabled(hasImage);
  }
  auto enable = [this](int id, bool on) {
    if (QAction* action = Action(id)) action->setEnabled(on);
  };
  auto check = [this](int id, bool on) {
    if (QAction* action = Action(id)) action->setChecked(on);
  };
  const bool bitmap = doc && doc->hasBitmap();
  // Idle needs a bitmap and no worker running. Only Remove Selection, Vertical Flip, Less Contrast
  // and the two saturation commands wait for it; the other image commands need only an active
  // document.
  const bool idle = bitmap && !doc->workerRunning();
  enable(kCmdZoomIn, hasImage && doc->zoom < 16);
  enable(kCmdZoomOut, hasImage && doc->zoom > 0.125f);
  enable(kCmdZoomNormal, hasImage && doc->zoom != 1.0f);
  check(kCmdToolMove, hasImage && doc->tool == kToolMove);
  check(kCmdToolZoom, hasImage && doc->tool == kToolZoom);
  check(kCmdToolSelect, hasImage && doc->tool == kToolSelect);
  check(kCmdToolText, hasImage && doc->tool == kToolText);
  enable(kCmdRemoveSelection, idle && doc->HasSelection());
  enable(kCmdEditUndo, doc && doc->CanUndo());
  enable(kCmdEditRedo, doc && doc->CanRedo());
  if (QAction* undo = Action(kCmdEditUndo)) {
    undo->setText(doc ? QString::asprintf("Undo (%d)\tCtrl+Z", doc->undoCount()) : "&Undo\tCtrl+Z");
  }
  for (int id :
       {kCmdVerticalFlip, kCmdLessContrast, kCmdMoreSaturationHsl, kCmdMoreSaturationYuv}) {
    enable(id, idle);
  }
  for (int id : {kCmdMirror,          kCmdRotate180,    kCmdViewOrientation,
                 kCmdViewObjectCross, kCmdBinning2x2,   kCmdGradient,
                 kCmdAutoFlat,        kCmdHotPixels,    kCmdStatistics,
                 kCmdInvert,          kCmdInvertAll,    kCmdLighten,
                 kCmdDarken,          kCmdMoreContrast, kCmdBlur,
                 kCmdSharpen,         kCmdEdge,         kCmdRoot,
                 kCmdStretch1,        kCmdStretch2}) {
    enable(id, hasImage);
  }
}

void MainWindow::RebuildWindowList() {
  // The old entries are taken out of the menu and deleted later, not at once.
  for (QAction* entry : windowEntries_) {
    windowMenu_->removeAction(entry);
    entry->deleteLater();
  }
  windowEntries_.clear();
  const QList<QMdiSubWindow*> windows = workspace_->subWindowList();
  if (windows.isEmpty()) return;
  QMdiSubWindow* active = workspace_->activeSubWindow();
  if (!active) active = workspace_->currentSubWindow();
  windowEntries_.append(windowMenu_->addSeparator());
  int number = 1;
  for (QMdiSubWindow* window : windows) {
    QString title = window->windowTitle();
    // Ampersands are doubled so that the title shows as written and does not make an accelerator.
    title.replace('&', "&&");
    // The first nine are reached by their digit, as in every program
    // with several documents.
    const QString text = number <= 9 ? QString("&%1 %2").arg(number).arg(title)
                                     : QString("%1 %2").arg(number).arg(title);
    QAction* entry = windowMenu_->addAction(text);
    entry->setCheckable(true);
    entry->setChecked(window == active);
    // A QPointer, so the entry of a window closed since then does nothing; ShowImageWindow also
    // checks that the window is still in the workspace.
    const QPointer<QMdiSubWindow> target(window);
    connect(entry, &QAction::triggered, this, [this, target] { ShowImageWindow(target); });
    windowEntries_.append(entry);
    ++number;
  }
}

void MainWindow::ShowImageWindow(QMdiSubWindow* window) {
  if (!window || !workspace_->subWindowList().contains(window)) return;
  if (window->isMinimized()) window->showNormal();
  workspace_->setActiveSubWindow(window);
  if (QWidget* inside = window->widget()) inside->setFocus();
}

void MainWindow::AddRecentFile(const QString& windowsPath) {
  QSettings profile = Application::Profile();
  QStringList files = profile.value("Recent File List").toStringList();
  // A path is kept once, at the front: opening B when the list is A, B, C gives B, A, C.
  files.removeAll(windowsPath);
  files.prepend(windowsPath);
  while (files.size() > kRecentFileCount) files.removeLast();
  profile.setValue("Recent File List", files);
  RebuildRecentMenu();
}

QStringList MainWindow::RecentFiles() const {
  return Application::Profile().value("Recent File List").toStringList();
}

void MainWindow::RebuildRecentMenu() {
  if (!recentMenu_) return;
  recentMenu_->clear();
  int number = 1;
  for (const QString& path : RecentFiles()) {
    QAction* action = recentMenu_->addAction(QString("&%1 %2").arg(number++).arg(path));
    connect(action, &QAction::triggered, this,
            [path] { Application::instance()->OpenDocumentFile(path); });
  }
  // An empty list leaves the Recent Files submenu disabled.
  recentMenu_->setEnabled(!recentMenu_->isEmpty());
}

namespace {

// The local files among dropped items, as Windows paths.
std::vector<std::string> DroppedFiles(const QMimeData* data) {
  std::vector<std::string> paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    // Only local files are kept; other URLs in the drop are ignored.
    if (url.isLocalFile()) paths.push_back(platform::ToWindows(url.toLocalFile().toStdString()));
  }
  return paths;
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // A drag is accepted only when it carries at least one local file.
  if (!DroppedFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const std::vector<std::string> paths = DroppedFiles(event->mimeData());
  if (paths.empty()) return;
  event->acceptProposedAction();
  // Opened once the drop has ended, so the dragging program is not held by
  // the messages an open may show.
  QTimer::singleShot(0, this, [paths] {
    if (Application* app = Application::instance()) app->OpenImageFiles(paths);
  });
}

}  // namespace velmora::app
