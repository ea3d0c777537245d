// The view of an image window: the document's display bitmap at the
// document's zoom over a hatched background, the selection rectangle and the
// north/east orientation overlay; scrolling, printing and the progress text.
#pragma once

#include <QAbstractScrollArea>
#include <QPointer>
#include <QRect>

class QPainter;
class QPrinter;

namespace velmora::app {

class CCorvalenceDoc;

class CCorvalenceView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit CCorvalenceView(CCorvalenceDoc* document, QWidget* parent = nullptr);
  ~CCorvalenceView() override;

  CCorvalenceDoc* GetDocument() const { return document_; }

  // A document update: hint 1025 refits the scroll sizes and the window to
  // the picture; any other hint only repaints.
  void OnUpdate(int hint);
  // The percentage of a running image operation, shown in the status bar.
  void OnProgress(int percent);

  // The selection rectangle of the Select tool, in client coordinates.
  QRect trackerRect() const { return tracker_; }
  void SetTrackerRect(const QRect& rect);
  // Writes the tracker rectangle into the image's selection box.
  void UpdateImageSelection();

  QPoint scrollPosition() const;
  void SetScrollPosition(const QPoint& position);
  // Draws what the window shows (without the hatched background) for print.
  void PrintTo(QPrinter& printer);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void focusInEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void UpdateScrollRanges();
  void DrawOrientationOverlay(QPainter& painter, const QPoint& origin);
  void FitFrameToPicture();

  QPointer<CCorvalenceDoc> document_;
  QRect tracker_;
};

}  // namespace velmora::app
