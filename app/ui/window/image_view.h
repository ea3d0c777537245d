// The view of an image window: the document's display bitmap at the
// document's zoom over a hatched background, the selection rectangle and the
// north/east orientation overlay; scrolling, printing and the progress text.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPointer>
#include <QRect>
#include <functional>
#include <string>

#include "app/ui/window/view_geometry.h"

class QPainter;
class QPrinter;

namespace velmora::app {

class ImageDocument;

// The selection rectangle between Qt's form and the view rules' form.
inline ClientRect ToClientRect(const QRect& r) {
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}
inline QRect FromClientRect(const ClientRect& r) {
  return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

class ImageView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit ImageView(ImageDocument* document, QWidget* parent = nullptr);
  ~ImageView() override;

  ImageDocument* GetDocument() const { return document_; }

  // A document update: hint 1025 refits the scroll sizes and the window to
  // the picture; any other hint only repaints.
  void OnUpdate(int hint);
  // The workspace around the window changed from oldArea to its present
  // size: the window fits its picture there again (RefitFrameSpan).
  void RefitToWorkspace(const QSize& oldArea);
  // The percentage of a running image operation, shown in the status bar.
  void OnProgress(int percent);

  // The selection rectangle of the Select tool, in client coordinates. It
  // is kept in image pixels, so scrolling and zooming move it with the picture.
  QRect trackerRect() const;
  void SetTrackerRect(const QRect& rect);
  // Writes the selection rectangle into the image's selection box.
  void UpdateImageSelection();
  // Forgets the rectangle and the outline animation (Remove Selection).
  void ClearSelection();

  // Marks or edits the moving object at image column a, buffer row b.
  void MarkObject(int a, int b);
  // The wheel: black level up (delta > 0) or down by 5.
  void StepBlackLevel(int delta);
  const std::string& readoutText() const { return readoutText_; }
  int dashPhase() const { return dashPhase_; }
  bool outlineAnimating() const { return outlineTimer_.isActive(); }

  QPoint scrollPosition() const;
  void SetScrollPosition(const QPoint& position);
  // Prints the picture with its compass on one page (also for the preview).
  void PrintTo(QPrinter& printer);
  // The printed page: the picture at its own resolution in the printable
  // rectangle, made smaller to fit it, and the compass in the picture's scale.
  void PaintPage(QPainter& painter, const QRect& printable, int dpiX, int dpiY);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void focusInEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void UpdateScrollRanges();
  void DrawOrientationOverlay(QPainter& painter, const QPoint& origin);
  void FitFrameToPicture();
  // The window's size with the whole picture in it: picture, margin, frame.
  QSize WantedFrameSize() const;
  // The frame's place and size as fit lays out each axis (across: the
  // horizontal one) for the size wanted along it.
  QRect FrameGeometry(const std::function<FrameSpan(bool across, int wanted)>& fit) const;
  // The selection rectangle as the screen shows it, a drag in progress included.
  QRect TrackerOnScreen() const;
  // The cursor over the selection rectangle: its handles' and its inside's.
  void ShowTrackerCursor(const QPoint& point);

  void DrawSelectionOutline(QPainter& painter);
  void DrawTextTool(int x, int y);
  void MarkAtPress(int x, int r);
  void ShowCatalogStar(int x, int r);
  // The catalogue star the last press switched over (-1: none): a double
  // click begins with that press.
  int pressToggledStar_ = -1;
  bool InsideBitmap(int x, int y) const;

  QPointer<ImageDocument> document_;
  // Selection rectangle: image columns and screen rows, both ends included.
  QRect selection_;
  // Rubber band of a running Select drag (client coordinates).
  bool selecting_ = false;
  bool movingSelection_ = false;
  TrackerPart resizingPart_ = TrackerPart::None;  // the handle being dragged
  QRect trackerAtPress_;
  QPoint selectStart_, selectNow_;
  QRect selectionAtPress_;
  int selectionIsRectangle_ = 0;
  QPoint downPoint_, downScroll_;
  QPoint readoutPos_{-1, -1};
  std::string readoutText_;
  int dashPhase_ = 0;
  QBasicTimer outlineTimer_;
};

}  // namespace velmora::app
