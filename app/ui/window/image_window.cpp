#include "app/ui/window/image_window.h"

#include <QCloseEvent>

#include "app/ui/window/application.h"
#include "app/ui/window/image_document.h"
#include "app/ui/window/image_view.h"
#include "app/ui/window/main_window.h"
#include "platform/message_service.h"

namespace velmora::app {

ImageWindow::ImageWindow(ImageDocument* document, QWidget* parent)
    : QMdiSubWindow(parent), document_(document) {
  setAttribute(Qt::WA_DeleteOnClose);
  // The document lives as long as its only window.
  document->setParent(this);
  view_ = new ImageView(document, this);
  setWidget(view_);
  setWindowTitle(document->title());
  connect(document, &ImageDocument::titleChanged, this, &QWidget::setWindowTitle);
}

ImageWindow::~ImageWindow() = default;

void ImageWindow::CloseWithoutAsking() {
  askBeforeClosing_ = false;
  close();
  askBeforeClosing_ = true;
}

void ImageWindow::closeEvent(QCloseEvent* event) {
  if (askBeforeClosing_ && document_->modified() &&
      !platform::ConfirmDroppingWork(
          document_->title().toStdString() +
          " has changes that are not saved.\n\nClose it without saving ?")) {
    event->ignore();
    return;
  }
  QMdiSubWindow::closeEvent(event);
  // Out of the open-document list at once, so "all images" commands run
  // right after a close no longer see it; the window deletes it with itself.
  if (event->isAccepted()) {
    if (auto* app = Application::instance()) {
      app->UnregisterDocument(document_);
      // The status bar no longer speaks of an image.
      if (app->CountOpenImages() == 0 && app->mainWindow()) {
        app->mainWindow()->ClearImageStatusTexts();
      }
    }
  }
}

}  // namespace velmora::app
