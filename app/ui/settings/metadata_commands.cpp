/*
 * Registers the menu items for the histogram, file header, CCD pixel size and date/time dialogs
 * and for the text tool, along with the ImageDocument handlers they call. Each item wraps its
 * handler in a lambda that finds the application's active document when the item is triggered. If
 * there is no application or no active document, the lambda does nothing.
 */
#include "app/ui/settings/metadata_commands.h"

#include "app/ui/settings/ccd_pixel_size_dialog.h"
#include "app/ui/settings/date_time_dialog.h"
#include "app/ui/settings/fits_header_dialog.h"
#include "app/ui/settings/histogram_dialog.h"
#include "app/ui/settings/text_tool_dialog.h"
#include "app/ui/window/application.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "app/ui/window/main_window.h"

namespace velmora::app {

void ImageDocument::OnHistogram() {
  RunHistogramDialog(*this, MainWindow::instance());
  // The new picture with its stars and the known object's marker.
  RefreshViews();
}

void ImageDocument::OnFileHeader() { RunFileHeaderDialog(image, MainWindow::instance()); }

void ImageDocument::OnCcdPixelSize() { RunCcdPixelSizeDialog(image, MainWindow::instance()); }

void ImageDocument::OnEditDateTime() { RunEditDateTimeDialog(image, MainWindow::instance()); }

void ImageDocument::SelectTextTool() {
  // Without a display bitmap the dialog is not opened and the current tool stays as it is.
  if (!displayBitmap) return;
  Application* app = Application::instance();
  // The tool switches to text only when RunTextToolDialog returns true; otherwise the previous
  // tool is kept.
  if (app && RunTextToolDialog(app->textTool, MainWindow::instance())) tool = kToolText;
}

void AddMetadataCommands(QMenu* view, QMenu* colors, QMenu* utility,
                         const AddCommandFunction& addCommand) {
  // Turns a member pointer into a menu callback, so the document is resolved when the command
  // fires, not when the menu is built.
  const auto onDoc = [](void (ImageDocument::*method)()) {
    return [method] {
      Application* app = Application::instance();
      if (ImageDocument* doc = app ? app->ActiveDocument() : nullptr) (doc->*method)();
    };
  };
  addCommand(colors, kCmdHistogram, "Histogram", onDoc(&ImageDocument::OnHistogram));
  utility->addSeparator();
  addCommand(utility, kCmdFileHeader, "File Header", onDoc(&ImageDocument::OnFileHeader));
  addCommand(utility, kCmdCcdPixelSize, "CCD Pixel Size", onDoc(&ImageDocument::OnCcdPixelSize));
  addCommand(utility, kCmdEditDateTime, "Edit Image Date/Time",
             onDoc(&ImageDocument::OnEditDateTime));
  // The text tool sits with the other mouse tools.
  addCommand(view, kCmdToolText, "Text", onDoc(&ImageDocument::SelectTextTool))->setCheckable(true);
}

}  // namespace velmora::app
