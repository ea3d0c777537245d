/*
 * Shows a modal Qt print preview for an image view: the dialog lays out its pages on a
 * high-resolution printer, and each time it needs them it has the view print onto that printer.
 */
#include "app/ui/window/print_preview.h"

#include <QPrintPreviewDialog>
#include <QPrinter>

#include "app/ui/window/image_document.h"
#include "app/ui/window/image_view.h"
#include "platform/qt/windows_path_print_dialog.h"

namespace velmora::app {

void ShowPrintPreview(ImageView& view, QWidget* parent) {
  QPrinter printer(QPrinter::HighResolution);
  QPrintPreviewDialog preview(&printer, parent);
  preview.setObjectName("printPreview");
  QObject::connect(&preview, &QPrintPreviewDialog::paintRequested,
                   [&view](QPrinter* page) { view.PrintTo(*page); });
  platform::WindowsPathPrintDialog::ServePreview(preview, printer);
  // The lambda holds view by reference, which holds because exec() returns only once the dialog is
  // closed.
  preview.exec();
}

}  // namespace velmora::app
