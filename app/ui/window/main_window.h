// The main window: the workspace with the image windows, the toolbars, the
// status bar whose panes the documents write, the menus, the window
// placement kept in the profile and the full-screen mode on F11.
#pragma once

#include <QHash>
#include <QMainWindow>
#include <QRect>
#include <functional>

class QAction;
class QMdiSubWindow;
class QMenu;
class QToolBar;

namespace velmora::app {

class Workspace;
class ImageDocument;
class StatusPanes;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow();
  ~MainWindow() override;
  static MainWindow* instance();

  Workspace* workspace() const { return workspace_; }
  // Status-bar panes: 0 readout and messages, 2 zoom and progress,
  // 3 orientation, 4 size. The text is the pane's whole text, also where
  // the pane shows it cut short or not at all for want of room.
  void SetPaneText(int pane, const QString& text);
  QString PaneText(int pane) const;
  StatusPanes* statusPanes() const { return panes_; }
  // Empties the panes that describe an image (readout, zoom, orientation,
  // size): no image is open any more.
  void ClearImageStatusTexts();

  bool fullScreen() const { return fullScreen_; }
  void OnFullScreen();
  void OnDeleteAstrometricFiles();
  void OnReprocessAllImages();
  // A new image window with the picture on the clipboard.
  ImageDocument* PasteClipboardImage();

  // The action of a command id (for tests and toolbars); nullptr when none.
  QAction* Action(int id) const { return actions_.value(id, nullptr); }
  // Runs a command as a menu would.
  void RunCommand(int id);
  // Enables, checks and names the commands by their update rules for the
  // active image.
  void UpdateCommandStates();
  // The recent-file list of the File menu (9 entries).
  void AddRecentFile(const QString& windowsPath);
  QStringList RecentFiles() const;

  // The Window menu's entries of the open image windows, made anew each
  // time the menu opens; choosing one brings that window to the front.
  void RebuildWindowList();
  QList<QAction*> WindowListEntries() const { return windowEntries_; }
  void ShowImageWindow(QMdiSubWindow* window);

  // The image window's context menu.
  QMenu* ContextMenu() const { return contextMenu_; }

  // Deletes the batch files this program writes, in folder (a native path).
  static int DeleteOwnBatchFiles(const QString& nativeFolder);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Files dropped on the window open as File Open opens them.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildMenus();
  void BuildToolBars();
  QToolBar* AddToolBarOf(const QString& title, const char* name, const int* ids, std::size_t count);
  void BuildStatusBar();
  void RestorePlacement();
  // Sizes the window so that, with its title bar and borders, it covers the
  // stored placement exactly (again when the decoration becomes known).
  void FitToStoredFrame();
  void RebuildRecentMenu();
  QAction* AddCommand(QMenu* menu, int id, const QString& text, std::function<void()> handler,
                      const QKeySequence& shortcut = {});

  Workspace* workspace_;
  QToolBar* mainToolBar_ = nullptr;
  QToolBar* secondToolBar_ = nullptr;
  QToolBar* measureToolBar_ = nullptr;
  StatusPanes* panes_ = nullptr;
  bool fullScreen_ = false;
  QRect storedFrame_;          // the placement to take, until the user changes it
  bool wasMaximized_ = false;  // the window's state before full screen
  QRect geometryBeforeFullScreen_;
  QSize decorationFitted_;
  QHash<int, QAction*> actions_;
  QMenu* recentMenu_ = nullptr;
  QMenu* windowMenu_ = nullptr;
  QList<QAction*> windowEntries_;
  QList<QMenu*> imageMenus_;
  QMenu* contextMenu_ = nullptr;
};

}  // namespace velmora::app
