#include "app/ui/child_frame.h"

#include <QCloseEvent>

#include "app/ui/corvalence_app.h"
#include "app/ui/corvalence_doc.h"
#include "app/ui/corvalence_view.h"

namespace velmora::app {

CChildFrame::CChildFrame(CCorvalenceDoc* document, QWidget* parent)
    : QMdiSubWindow(parent), document_(document) {
  setAttribute(Qt::WA_DeleteOnClose);
  // The document lives as long as its only window.
  document->setParent(this);
  view_ = new CCorvalenceView(document, this);
  setWidget(view_);
  setWindowTitle(document->title());
  connect(document, &CCorvalenceDoc::titleChanged, this, &QWidget::setWindowTitle);
}

CChildFrame::~CChildFrame() = default;

void CChildFrame::closeEvent(QCloseEvent* event) {
  QMdiSubWindow::closeEvent(event);
  // Out of the open-document list at once, so "all images" commands run
  // right after a close no longer see it; the window deletes it with itself.
  if (event->isAccepted()) {
    if (auto* app = CCorvalenceApp::instance()) app->UnregisterDocument(document_);
  }
}

}  // namespace velmora::app
