/*
 * Opens the image-comparison dialogs modally from menu commands and registers those commands.
 * AddStarToolMenus finds or creates the two top-level menus and passes each command to the add
 * function it is given. The blink command acts only on the active document and sets an application
 * flag while its dialog runs.
 */
#include "app/ui/star_tools/star_tool_commands.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "app/ui/star_tools/align_all_dialog.h"
#include "app/ui/star_tools/blink_dialog.h"
#include "app/ui/star_tools/stacking_dialog.h"
#include "app/ui/window/application.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"

namespace velmora::app {

void OnAlignAll() {
  AlignAllDialog dialog;
  dialog.exec();
}

void OnBlinkAllImages(ImageDocument& document) {
  // Without a displayed bitmap nothing opens and the flag is left as it was.
  if (!document.displayBitmap) return;
  Application& app = *Application::instance();
  document.RefreshAllDocuments();
  // While the comparator is on screen the zoom commands leave the overlays alone.
  app.overlayRefreshSuppressed = 1;
  {
    // The inner scope destroys the dialog before the flag is cleared.
    BlinkDialog dialog(document);
    dialog.exec();
  }
  app.overlayRefreshSuppressed = 0;
}

void OnStacking() {
  StackingDialog dialog;
  dialog.exec();
}

namespace {

// The menu text must match exactly, ampersand included. Calling this twice therefore reuses the
// menu instead of adding a second one.
QMenu* MenuNamed(QMenuBar* bar, const QString& title) {
  for (QAction* action : bar->actions()) {
    if (action->menu() && action->text() == title) return action->menu();
  }
  return bar->addMenu(title);
}

}  // namespace

void AddStarToolMenus(QMenuBar* bar, const AddCommandFunction& add) {
  QMenu* blink = MenuNamed(bar, "&Blink");
  add(blink, kCmdAlignAll, "&Align All", [] { OnAlignAll(); });
  add(blink, kCmdBlinkAll, "Blink All Images", [] {
    if (ImageDocument* doc = Application::instance()->ActiveDocument()) OnBlinkAllImages(*doc);
  });
  QMenu* astrometry = MenuNamed(bar, "&Astrometry");
  add(astrometry, kCmdStacking, "Statching All Image", [] { OnStacking(); });
}

}  // namespace velmora::app
