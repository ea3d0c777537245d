#include "app/ui/window/image_view.h"

#include <QContextMenuEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QStyle>

#include "app/ui/window/application.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "app/ui/window/main_window.h"
#include "app/ui/window/view_geometry.h"

namespace velmora::app {

ImageView::ImageView(ImageDocument* document, QWidget* parent)
    : QAbstractScrollArea(parent), document_(document) {
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  horizontalScrollBar()->setSingleStep(10);
  verticalScrollBar()->setSingleStep(10);
  document_->AddView(this);
}

ImageView::~ImageView() {
  if (document_) document_->RemoveView(this);
}

QPoint ImageView::scrollPosition() const {
  return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void ImageView::SetScrollPosition(const QPoint& position) {
  horizontalScrollBar()->setValue(position.x());
  verticalScrollBar()->setValue(position.y());
}

void ImageView::UpdateScrollRanges() {
  const QImage& picture = document_->picture();
  const int w = picture.isNull() ? 0 : ZoomedExtent(picture.width(), document_->zoom);
  const int h = picture.isNull() ? 0 : ZoomedExtent(picture.height(), document_->zoom);
  // The room the picture has once the scroll bars it needs are in: a bar
  // comes only when the picture does not fit beside the other one.
  const QSize room = maximumViewportSize();
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  bool across = w > room.width(), down = h > room.height();
  across = across || (down && w > room.width() - bar);
  down = down || (across && h > room.height() - bar);
  const QSize client(room.width() - (down ? bar : 0), room.height() - (across ? bar : 0));
  horizontalScrollBar()->setRange(0, std::max(0, w - client.width()));
  verticalScrollBar()->setRange(0, std::max(0, h - client.height()));
  horizontalScrollBar()->setPageStep(std::max(1, w / 10));
  verticalScrollBar()->setPageStep(std::max(1, h / 10));
  horizontalScrollBar()->setSingleStep(std::max(1, w / 100));
  verticalScrollBar()->setSingleStep(std::max(1, h / 100));
}

void ImageView::OnUpdate(int hint) {
  const QImage& picture = document_->picture();
  // The pixels or their sky may have changed (a turn, a calibration): the
  // next readout is made anew even on the pixel the last one was made on.
  readoutPos_ = QPoint(-1, -1);
  if (hint == kHintImageChanged) {
    // The selection is held in image pixels, so it stays exact through a
    // zoom or a new picture; only an outline without points stops animating.
    if (document_->selectionPointCount < 3) outlineTimer_.stop();
    if (!picture.isNull()) {
      const QPoint old = scrollPosition();
      const int oldTotalX = horizontalScrollBar()->maximum() + viewport()->width();
      const int oldTotalY = verticalScrollBar()->maximum() + viewport()->height();
      const bool hadSize =
          horizontalScrollBar()->maximum() > 0 || verticalScrollBar()->maximum() > 0;
      UpdateScrollRanges();
      const int w = ZoomedExtent(picture.width(), document_->zoom);
      const int h = ZoomedExtent(picture.height(), document_->zoom);
      if (hadSize) {
        SetScrollPosition({ProportionalScroll(old.x(), oldTotalX, w, viewport()->width()),
                           ProportionalScroll(old.y(), oldTotalY, h, viewport()->height())});
      }
      FitFrameToPicture();
    }
  } else if (!picture.isNull()) {
    UpdateScrollRanges();
  }
  viewport()->update();
}

QSize ImageView::WantedFrameSize() const {
  const auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
  const QImage& picture = document_->picture();
  // The frame around the picture: title bar and borders, and this view's
  // own border; scroll bars come in only when the picture does not fit.
  const QSize chrome = frame->size() - size() + QSize(2 * frameWidth(), 2 * frameWidth());
  const QSize whole(ZoomedExtent(picture.width(), document_->zoom) + 4 + chrome.width(),
                    ZoomedExtent(picture.height(), document_->zoom) + 4 + chrome.height());
  // A picture of a few pixels still gets a window whose title bar holds its
  // buttons (the frame's smallest usable size); the picture then lies in
  // its corner.
  return whole.expandedTo(frame->minimumSizeHint());
}

QRect ImageView::FrameGeometry(const std::function<FrameSpan(bool across, int wanted)>& fit) const {
  QSize wanted = WantedFrameSize();
  FrameSpan across = fit(true, wanted.width());
  FrameSpan down = fit(false, wanted.height());
  // A picture cut off along one axis brings in that axis's scroll bar,
  // which takes room from the other one: the window is widened (or made
  // taller) by the bar where the workspace has room for it.
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  if (down.size < wanted.height() && across.size == wanted.width()) {
    across = fit(true, wanted.width() + bar);
  } else if (across.size < wanted.width() && down.size == wanted.height()) {
    down = fit(false, wanted.height() + bar);
  }
  return QRect(across.position, down.position, across.size, down.size);
}

void ImageView::FitFrameToPicture() {
  auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
  if (!frame || frame->isMinimized() || frame->isMaximized()) return;
  QWidget* area = frame->parentWidget();
  if (!area) return;
  frame->setGeometry(FrameGeometry([frame, area](bool across, int wanted) {
    return across ? FitFrameSpan(frame->x(), wanted, area->width())
                  : FitFrameSpan(frame->y(), wanted, area->height());
  }));
  UpdateScrollRanges();
}

void ImageView::RefitToWorkspace(const QSize& oldArea) {
  auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
  if (!frame || frame->isMinimized() || frame->isMaximized()) return;
  QWidget* area = frame->parentWidget();
  if (!area || document_->picture().isNull()) return;
  const QRect fitted = FrameGeometry([frame, area, oldArea](bool across, int wanted) {
    return across
               ? RefitFrameSpan(frame->x(), frame->width(), wanted, oldArea.width(), area->width())
               : RefitFrameSpan(frame->y(), frame->height(), wanted, oldArea.height(),
                                area->height());
  });
  if (fitted == frame->geometry()) return;
  frame->setGeometry(fitted);
  UpdateScrollRanges();
}

void ImageView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollRanges();
}

void ImageView::scrollContentsBy(int, int) {
  viewport()->update();
  UpdateImageSelection();
}

void ImageView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  document_->UpdateStatusTexts();
}

void ImageView::contextMenuEvent(QContextMenuEvent* event) {
  // The right button marks objects (and zooms out with the Zoom tool); the
  // menu comes with the Text tool, whose right button is free, or from the
  // keyboard.
  const bool fromKeyboard = event->reason() == QContextMenuEvent::Keyboard;
  if (!fromKeyboard && document_->tool != kToolText) return;
  MainWindow* frame = MainWindow::instance();
  if (frame && frame->ContextMenu()) frame->ContextMenu()->exec(event->globalPos());
}

QRect ImageView::trackerRect() const {
  if (selection_.isNull()) return QRect();
  const QPoint s = scrollPosition();
  const float z = document_->zoom;
  const ImagePoint a = ImageToWindow(selection_.left(), selection_.top(), s.x(), s.y(), z);
  const ImagePoint b =
      ImageToWindow(selection_.right() + 1, selection_.bottom() + 1, s.x(), s.y(), z);
  return QRect(QPoint(a.x, a.y), QPoint(b.x - 1, b.y - 1));
}

void ImageView::ShowTrackerCursor(const QPoint& point) {
  Qt::CursorShape shape = Qt::ArrowCursor;
  switch (HitTestTracker(ToClientRect(trackerRect()), point.x(), point.y())) {
    case TrackerPart::TopLeft:
    case TrackerPart::BottomRight:
      shape = Qt::SizeFDiagCursor;
      break;
    case TrackerPart::TopRight:
    case TrackerPart::BottomLeft:
      shape = Qt::SizeBDiagCursor;
      break;
    case TrackerPart::Top:
    case TrackerPart::Bottom:
      shape = Qt::SizeVerCursor;
      break;
    case TrackerPart::Left:
    case TrackerPart::Right:
      shape = Qt::SizeHorCursor;
      break;
    case TrackerPart::Inside:
      shape = Qt::SizeAllCursor;
      break;
    case TrackerPart::None:
      viewport()->unsetCursor();
      return;
  }
  viewport()->setCursor(shape);
}

QRect ImageView::TrackerOnScreen() const {
  if (!selecting_) return trackerRect();
  const QPoint delta = selectNow_ - selectStart_;
  if (resizingPart_ != TrackerPart::None) {
    return FromClientRect(
        DragTracker(ToClientRect(trackerAtPress_), resizingPart_, delta.x(), delta.y()));
  }
  if (movingSelection_) return trackerAtPress_.translated(delta);
  return QRect(selectStart_, selectNow_).normalized();
}

void ImageView::SetTrackerRect(const QRect& rect) {
  const QImage& picture = document_->picture();
  if (rect.isEmpty() || picture.isNull()) {
    selection_ = QRect();
  } else {
    const QPoint s = scrollPosition();
    const SelectionBox box = SelectionFromClientRect(
        rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height(), s.x(),
        s.y(), document_->zoom, picture.width(), picture.height());
    const int h = picture.height();
    selection_ = QRect(QPoint(box.left, h - 1 - box.bottom), QPoint(box.right, h - 1 - box.top));
  }
  UpdateImageSelection();
  viewport()->update();
}

void ImageView::ClearSelection() {
  selection_ = QRect();
  outlineTimer_.stop();
  dashPhase_ = 0;
  viewport()->update();
}

void ImageView::UpdateImageSelection() {
  const QImage& picture = document_->picture();
  if (picture.isNull()) return;
  image::FitsImage& img = document_->image;
  if (selection_.isNull()) {
    img.selectionLeft = img.selectionBottom = img.selectionRight = img.selectionTop = 0;
    return;
  }
  const int h = picture.height();
  img.selectionLeft = selection_.left();
  img.selectionRight = selection_.right();
  img.selectionBottom = h - 1 - selection_.top();
  img.selectionTop = h - 1 - selection_.bottom();
}

void ImageView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QPoint s = scrollPosition();
  // The hatch is anchored to the image origin so it does not swim while scrolling.
  QBrush hatch(QColor(0xBF, 0xBF, 0xBF), Qt::DiagCrossPattern);
  painter.setBrushOrigin(-s.x() % 8, -s.y() % 8);
  painter.fillRect(event->rect(), Qt::white);
  painter.fillRect(event->rect(), hatch);
  const QImage& picture = document_->picture();
  if (!picture.isNull()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (document_->zoom == 1.0f) {
      painter.drawImage(QPoint(-s.x(), -s.y()), picture);
    } else {
      QRect target(-s.x(), -s.y(), ZoomedExtent(picture.width(), document_->zoom),
                   ZoomedExtent(picture.height(), document_->zoom));
      painter.drawImage(target, picture);
    }
    const QRect tracker = TrackerOnScreen();
    if (tracker.width() > 0 && tracker.height() > 0) {
      QPen pen(Qt::black, 1, Qt::DotLine);
      painter.setPen(pen);
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(tracker);
      // The resize handles, outside the outline.
      const ClientRect box = ToClientRect(tracker);
      painter.setPen(Qt::white);
      painter.setBrush(Qt::black);
      for (TrackerPart part : kTrackerHandles) {
        const ClientRect h = TrackerHandle(box, part);
        painter.drawRect(QRect(h.left, h.top, h.right - h.left - 1, h.bottom - h.top - 1));
      }
    }
    DrawSelectionOutline(painter);
  }
  if (Application::instance() && Application::instance()->orientationOverlay) {
    const OverlaySizes sizes = OrientationOverlaySizes(document_->zoom);
    DrawOrientationOverlay(painter, QPoint(sizes.offset, sizes.offset));
  }
}

void ImageView::DrawOrientationOverlay(QPainter& painter, const QPoint& origin) {
  const float z = document_->zoom;
  const OverlaySizes sizes = OrientationOverlaySizes(z);
  painter.setPen(QPen(QColor(0, 255, 0), sizes.penWidth));
  const image::FitsImage& img = document_->image;
  const int L = sizes.length, H = sizes.head;
  auto arrow = [&](double angle) {
    QPoint tip(ArrowEndX(origin.x(), L, angle), ArrowEndY(origin.y(), L, angle));
    painter.drawLine(origin, tip);
    painter.drawLine(
        tip, QPoint(ArrowEndX(tip.x(), H, angle - 135), ArrowEndY(tip.y(), H, angle - 135)));
    painter.drawLine(
        tip, QPoint(ArrowEndX(tip.x(), H, angle + 135), ArrowEndY(tip.y(), H, angle + 135)));
    return tip;
  };
  const double east = EastArrowAngle(img.rotation, img.drawFlipX, img.drawFlipY);
  QPoint t = arrow(east);
  // The letters sit by the arrows as the image's own flags turn them.
  int a = ArrowEndX(t.x(), img.drawFlipY == 1 ? 10 : 15, east);
  int b = ArrowEndY(t.y(), 10, east);
  painter.drawLine(a, b, a + 5, b);
  painter.drawLine(a, b + 5, a + 5, b + 5);
  painter.drawLine(a, b - 5, a + 5, b - 5);
  painter.drawLine(a, z > 1 ? b - 6 : b - 5, a, b + 5);
  const double north = NorthArrowAngle(east, img.drawFlipX, img.drawFlipY);
  QPoint u = arrow(north);
  a = ArrowEndX(u.x(), 15, north);
  b = ArrowEndY(u.y(), img.drawFlipX == 1 ? 18 : 10, north);
  painter.drawLine(a, b, a, b - 10);
  painter.drawLine(a - 6, b, a - 6, b - 10);
  painter.drawLine(a, b, a - 6, b - 10);
}

void ImageView::OnProgress(int percent) {
  if (MainWindow* frame = MainWindow::instance()) {
    frame->SetPaneText(2, QString::asprintf("%d %%", percent));
  }
}

void ImageView::PrintTo(QPrinter& printer) {
  QPainter painter(&printer);
  // The painter starts at the corner of what the printer can print.
  const QRect printable(QPoint(0, 0),
                        printer.pageLayout().paintRectPixels(printer.resolution()).size());
  PaintPage(painter, printable, printer.logicalDpiX(), printer.logicalDpiY());
}

void ImageView::PaintPage(QPainter& painter, const QRect& printable, int dpiX, int dpiY) {
  const QImage& picture = document_->picture();
  // The picture at its own resolution (96 pixels per inch when it has
  // none), made smaller as a whole when that would not fit the page.
  QSizeF size(picture.width(), picture.height());
  if (!picture.isNull()) {
    const double rx = picture.dotsPerMeterX() > 0 ? picture.dotsPerMeterX() * 0.0254 : 96.0;
    const double ry = picture.dotsPerMeterY() > 0 ? picture.dotsPerMeterY() * 0.0254 : 96.0;
    size = QSizeF(dpiX * picture.width() / rx, dpiY * picture.height() / ry);
    const double fit =
        std::min({1.0, printable.width() / size.width(), printable.height() / size.height()});
    size *= fit;
  }
  const QRectF target(printable.topLeft(), size);
  if (!picture.isNull()) painter.drawImage(target, picture);
  if (Application::instance() && Application::instance()->orientationOverlay) {
    // The compass where the window shows it, near the picture's corner, and
    // in the picture's scale: as long against the frame as on the screen.
    painter.save();
    painter.translate(target.topLeft());
    if (!picture.isNull())
      painter.scale(size.width() / picture.width(), size.height() / picture.height());
    const OverlaySizes sizes = OrientationOverlaySizes(document_->zoom);
    DrawOrientationOverlay(painter, QPoint(sizes.offset, sizes.offset));
    painter.restore();
  }
}

}  // namespace velmora::app
