/*
 * Document commands that open the histogram, file header, CCD pixel size and image date/time
 * dialogs and that pick the text tool. AddMetadataCommands places these commands in the View,
 * Colors and Utility menus. Each menu entry looks up the application's active document when it is
 * chosen and calls its method. If there is no application or no active document, the entry does
 * nothing.
 */
#include "app/ui/metadata_commands.h"

#include "app/ui/command_ids.h"
#include "app/ui/corvalence_app.h"
#include "app/ui/corvalence_doc.h"
#include "app/ui/dlg_ccd_size.h"
#include "app/ui/dlg_date_time.h"
#include "app/ui/dlg_header.h"
#include "app/ui/dlg_histogram.h"
#include "app/ui/dlg_text.h"
#include "app/ui/main_frame.h"

namespace velmora::app {

void CCorvalenceDoc::OnHistogram() {
  RunHistogramDialog(*this, CMainFrame::instance());
  RefreshViews();
  // The known object's marker is drawn again over the new picture.
  if (image.knownObjectShown == 1) {
    // The flag is cleared before OnViewObjectCross runs, so that call starts as if no marker were
    // shown.
    image.knownObjectShown = 0;
    OnViewObjectCross();
  }
}

void CCorvalenceDoc::OnFileHeader() { RunFileHeaderDialog(image, CMainFrame::instance()); }

void CCorvalenceDoc::OnCcdPixelSize() { RunCcdPixelSizeDialog(image, CMainFrame::instance()); }

void CCorvalenceDoc::OnEditDateTime() { RunEditDateTimeDialog(image, CMainFrame::instance()); }

void CCorvalenceDoc::SelectTextTool() {
  // With no display bitmap the dialog is not opened and the current tool stays as it is.
  if (!displayBitmap) return;
  CCorvalenceApp* app = CCorvalenceApp::instance();
  // The tool changes only when the dialog answers true; the application may be absent, and then
  // nothing happens.
  if (app && RunTextToolDialog(app->textTool, CMainFrame::instance())) tool = kToolText;
}

void AddMetadataCommands(QMenu* view, QMenu* colors, QMenu* utility,
                         const AddCommandFunction& addCommand) {
  // Wraps a member function in an action that finds the active document each time it runs, not
  // when the menu is built.
  const auto onDoc = [](void (CCorvalenceDoc::*method)()) {
    return [method] {
      CCorvalenceApp* app = CCorvalenceApp::instance();
      if (CCorvalenceDoc* doc = app ? app->ActiveDocument() : nullptr) (doc->*method)();
    };
  };
  addCommand(colors, kCmdHistogram, "Histogram", onDoc(&CCorvalenceDoc::OnHistogram));
  utility->addSeparator();
  addCommand(utility, kCmdFileHeader, "File Header", onDoc(&CCorvalenceDoc::OnFileHeader));
  addCommand(utility, kCmdCcdPixelSize, "CCD Pixel Size", onDoc(&CCorvalenceDoc::OnCcdPixelSize));
  addCommand(utility, kCmdEditDateTime, "Edit Image Date/Time",
             onDoc(&CCorvalenceDoc::OnEditDateTime));
  // The text tool sits with the other mouse tools.
  addCommand(view, kCmdToolText, "Text", onDoc(&CCorvalenceDoc::SelectTextTool))
      ->setCheckable(true);
}

}  // namespace velmora::app
