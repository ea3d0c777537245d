/*
 * Provides the Blink and Astrometry menu commands: align all, blink all images and stacking, each
 * run as a modal dialog. AddStarToolMenus registers them through the caller's add callback.
 * Blinking sets the application's overlay-suppression flag for as long as its dialog exists.
 */
#include "app/ui/star_tool_commands.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "app/ui/command_ids.h"
#include "app/ui/corvalence_app.h"
#include "app/ui/corvalence_doc.h"
#include "app/ui/dlg_allinea_tutte.h"
#include "app/ui/dlg_blink_all.h"
#include "app/ui/dlg_staching.h"

namespace velmora::app {

void OnAlignAll() {
  Dlg_allinea_tutte dialog;
  dialog.exec();
}

void OnBlinkAllImages(CCorvalenceDoc& document) {
  // Without a display bitmap, there is nothing to compare.
  if (!document.displayBitmap) return;
  CCorvalenceApp& app = *CCorvalenceApp::instance();
  document.RefreshAllDocuments();
  // While the comparator is on screen the zoom commands leave the overlays alone.
  app.overlayRefreshSuppressed = 1;
  {
    Dlg_blink_all dialog(document);
    dialog.exec();
  }
  app.overlayRefreshSuppressed = 0;
}

void OnStacking() {
  Dlg_staching dialog;
  dialog.exec();
}

namespace {

QMenu* MenuNamed(QMenuBar* bar, const QString& title) {
  // Matches an existing top-level menu by its exact text, ampersand included, and otherwise
  // appends a new menu with that title.
  for (QAction* action : bar->actions()) {
    if (action->menu() && action->text() == title) return action->menu();
  }
  return bar->addMenu(title);
}

}  // namespace

void AddStarToolMenus(QMenuBar* bar, const AddStarToolCommand& add) {
  QMenu* blink = MenuNamed(bar, "&Blink");
  add(blink, kCmdAlignAll, "&Align All", [] { OnAlignAll(); });
  add(blink, kCmdBlinkAll, "Blink All Images", [] {
    if (CCorvalenceDoc* doc = CCorvalenceApp::instance()->ActiveDocument()) OnBlinkAllImages(*doc);
  });
  QMenu* astrometry = MenuNamed(bar, "&Astrometry");
  add(astrometry, kCmdStacking, "Statching All Image", [] { OnStacking(); });
}

}  // namespace velmora::app
