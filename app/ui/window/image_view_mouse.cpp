// What the mouse and a few keys do in an image window: the tools (Move,
// outline, Zoom, Text, Select), the pixel and sky readout, catalogue-star
// picking, the black-level wheel, the moving dashed outline and the marking
// of moving objects.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QTimerEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/ui/star_tools/object_editor.h"
#include "app/ui/window/application.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "app/ui/window/image_view.h"
#include "app/ui/window/main_window.h"
#include "app/ui/window/readout_text.h"
#include "app/ui/window/text_tool_drawing.h"
#include "app/ui/window/view_geometry.h"
#include "platform/message_service.h"
#include "stars/local_centroid.h"

namespace velmora::app {
namespace {

constexpr int kOutlineTimerMs = 333;
constexpr int kMaxOutlinePoints = 7998;
constexpr int kMaxMarked = 100;

// Refines the position around (column, row) with stars::LocalCentroid in a box of the given half
// size, using the background that EstimateLocalBackground gives at that point; MarkAtPress and
// MarkObject read the result from the image's marker fields.
bool Centroid(image::FitsImage& img, int column, int row, int halfSize) {
  return stars::LocalCentroid(img, column, row, halfSize,
                              img.EstimateLocalBackground(column, row, 8));
}

}  // namespace

// True only when a display bitmap exists and (x, y) lies inside it; y is counted from the top, as
// WindowToImage gives it, so callers turn it into a buffer row with height - 1 - y.
bool ImageView::InsideBitmap(int x, int y) const {
  const auto& bitmap = document_->displayBitmap;
  return bitmap && x >= 0 && y >= 0 && x < bitmap->width() && y < bitmap->height();
}

// The press is turned into image coordinates once. Every left press, whatever the tool, also stops
// the outline animation and empties the outline's points, so each drag starts from nothing. A
// right press zooms out with the Zoom tool, does nothing with the Text tool, and marks a moving
// object otherwise.
void ImageView::mousePressEvent(QMouseEvent* event) {
  ImageDocument* doc = document_;
  if (!doc) return;
  const QPoint p = event->position().toPoint();
  const QPoint s = scrollPosition();
  const ImagePoint ip = WindowToImage(p.x(), p.y(), s.x(), s.y(), doc->zoom);
  // Reset on every press, so ShowCatalogStar only sees a switch made by the press of the same
  // double click.
  pressToggledStar_ = -1;
  if (event->button() == Qt::LeftButton) {
    switch (doc->tool) {
      case kToolMove:
      case kToolUnnamed:
        selectionIsRectangle_ = (event->modifiers() & Qt::ShiftModifier) ? 1 : 0;
        if (doc->displayBitmap) {
          // The scroll position and the point at the press are the anchor that the Move drag in
          // mouseMoveEvent measures from.
          downScroll_ = s;
          downPoint_ = p;
          // A click on a catalogue star takes it out of the solution or
          // back in; the star match file follows at once.
          if (doc->catalogOverlay == 1 && doc->HasCatalogStars()) {
            // Image rows are flipped against the screen: with a bitmap 480 high, screen row 0 is
            // buffer row 479.
            pressToggledStar_ =
                doc->ToggleCatalogStarAt(ip.x, doc->displayBitmap->height() - 1 - ip.y);
          }
        }
        break;
      case kToolZoom:
        // Queued with a zero delay, so the zoom and its refit run after this handler returns; with
        // doc as the context object, the call is dropped if the document is destroyed first.
        QTimer::singleShot(0, doc, [doc] { doc->OnZoomIn(); });
        break;
      case kToolText:
        if (doc->displayBitmap) {
          // The undo image is taken before the text goes into the display bitmap, so Undo removes
          // the text again.
          doc->PushUndoImage();
          DrawTextTool(ip.x, ip.y);
          viewport()->update();
        }
        break;
      case kToolSelect: {
        selecting_ = true;
        // The rectangle at the press is kept: on release, a handle drag applies the whole
        // displacement since selectStart_ to it in one step.
        trackerAtPress_ = trackerRect();
        // A handle resizes the rectangle, its inside moves it, elsewhere a
        // new one is drawn.
        const TrackerPart part = HitTestTracker(ToClientRect(trackerAtPress_), p.x(), p.y());
        movingSelection_ = part == TrackerPart::Inside;
        // None here, with movingSelection_ false, means the press was outside the rectangle and a
        // new one is drawn.
        resizingPart_ = movingSelection_ ? TrackerPart::None : part;
        selectStart_ = selectNow_ = p;
        selectionAtPress_ = selection_;
        break;
      }
      default:
        break;
    }
    outlineTimer_.stop();
    doc->selectionPointCount = 0;
    dashPhase_ = 0;
    viewport()->update();
  } else if (event->button() == Qt::RightButton) {
    if (!doc->displayBitmap) return;
    if (doc->tool == kToolZoom) {
      // A right click with the Zoom tool zooms out, queued like the zoom in.
      QTimer::singleShot(0, doc, [doc] { doc->OnZoomOut(); });
      return;
    }
    if (doc->tool == kToolText) return;
    MarkAtPress(ip.x, doc->displayBitmap->height() - 1 - ip.y);
  }
}

// The status pane shows the readout of the pixel under the pointer, or a single space outside the
// bitmap. The readout text is built again only when the pointer reaches another image pixel, so
// moves inside one enlarged pixel reuse readoutText_.
void ImageView::mouseMoveEvent(QMouseEvent* event) {
  ImageDocument* doc = document_;
  if (!doc || !doc->displayBitmap) return;
  const QPoint p = event->position().toPoint();
  const QPoint s = scrollPosition();
  const ImagePoint ip = WindowToImage(p.x(), p.y(), s.x(), s.y(), doc->zoom);
  std::string status = " ";
  if (InsideBitmap(ip.x, ip.y)) {
    const int h = doc->displayBitmap->height();
    const int r = h - 1 - ip.y;
    image::FitsImage& img = doc->image;
    if (QPoint(ip.x, ip.y) != readoutPos_) {
      readoutPos_ = QPoint(ip.x, ip.y);
      // The display bitmap can extend past the image buffers; pixels outside the buffers get a
      // blank readout.
      const bool hasPixel = img.HasBuffers() && ip.x < img.width && r < img.height;
      readoutText_ = hasPixel ? ReadoutText(img, ip.x, r) : std::string(" ");
    }
    status = readoutText_;
    if (event->buttons() & Qt::LeftButton) {
      if (doc->tool == kToolMove) {
        viewport()->setCursor(Qt::SizeAllCursor);
        const int totalW = ZoomedExtent(doc->displayBitmap->width(), doc->zoom);
        const int totalH = ZoomedExtent(h, doc->zoom);
        // The scroll position is the position at the press plus the press point minus the pointer,
        // so dragging the picture 30 pixels left scrolls 30 pixels right; an axis that fits in the
        // viewport stays at 0.
        const int hx = totalW > viewport()->width() ? downScroll_.x() + downPoint_.x() - p.x() : 0;
        const int vy = totalH > viewport()->height() ? downScroll_.y() + downPoint_.y() - p.y() : 0;
        SetScrollPosition({hx, vy});
        viewport()->update();
      } else if (doc->tool == kToolUnnamed) {
        viewport()->setCursor(Qt::CrossCursor);
        auto& points = doc->selectionPoints;
        int& count = doc->selectionPointCount;
        // With Shift, the first point is the anchor and each move rewrites the other three corners
        // and the closing point, so count stays at 5: a closed rectangle from the anchor to the
        // pointer.
        if (event->modifiers() & Qt::ShiftModifier) {
          selectionIsRectangle_ = 1;
          if (count == 0) {
            points[0] = {ip.x, ip.y};
            count = 1;
          } else {
            const auto [x0, y0] = points[0];
            points[1] = {ip.x, y0};
            points[2] = {ip.x, ip.y};
            points[3] = {x0, ip.y};
            points[4] = {x0, y0};
            count = 5;
          }
        } else {
          points[count] = {ip.x, ip.y};
          // At the cap the count stops growing, so every later point overwrites the slot just past
          // the last counted one.
          if (count < kMaxOutlinePoints) ++count;
        }
        viewport()->update();
      }
    }
  }
  // The rubber band follows the pointer even outside the bitmap; with no button down, the Select
  // tool only updates the cursor over the rectangle.
  if (selecting_) {
    selectNow_ = p;
    viewport()->update();
  } else if (doc->tool == kToolSelect && event->buttons() == Qt::NoButton) {
    ShowTrackerCursor(p);
  }
  if (MainWindow* frame = MainWindow::instance())
    frame->SetPaneText(0, QString::fromStdString(status));
}

void ImageView::mouseReleaseEvent(QMouseEvent* event) {
  ImageDocument* doc = document_;
  if (!doc || event->button() != Qt::LeftButton) return;
  viewport()->unsetCursor();
  if (selecting_) {
    selecting_ = false;
    const QPoint end = event->position().toPoint();
    // DragTracker gets the rectangle saved at the press and the full displacement since then, not
    // the small steps of each move.
    if (resizingPart_ != TrackerPart::None) {
      const QPoint delta = end - selectStart_;
      SetTrackerRect(FromClientRect(
          DragTracker(ToClientRect(trackerAtPress_), resizingPart_, delta.x(), delta.y())));
      resizingPart_ = TrackerPart::None;
    } else if (movingSelection_) {
      if (!selectionAtPress_.isNull()) {
        // Moved in whole image pixels, so the box keeps its size exactly.
        const QPoint delta = end - selectStart_;
        // The displacement is rounded to image pixels: at zoom 2 a drag of 7 client pixels moves
        // the box lround(3.5) = 4 pixels.
        const float z = doc->zoom;
        selection_ = selectionAtPress_.translated(static_cast<int>(std::lround(delta.x() / z)),
                                                  static_cast<int>(std::lround(delta.y() / z)));
        UpdateImageSelection();
      }
    } else {
      // Right and bottom edges are exclusive: a drag from a to b covers the
      // client pixels from min(a, b) up to, not including, max(a, b).
      const QRect rect(
          QPoint(std::min(selectStart_.x(), end.x()), std::min(selectStart_.y(), end.y())),
          QSize(std::abs(end.x() - selectStart_.x()), std::abs(end.y() - selectStart_.y())));
      SetTrackerRect(rect);
    }
    // Each of the three kinds of Select drag ends with a repaint (hint 0) and the rectangle
    // written into the image's selection box.
    OnUpdate(0);
    UpdateImageSelection();
    return;
  }
  if (doc->tool == kToolUnnamed && doc->displayBitmap) {
    int& count = doc->selectionPointCount;
    // Fewer than three points make no outline, and the release only repaints. A freehand outline
    // is closed by repeating its first point; the Shift rectangle already ends on it.
    if (count >= 3) {
      if (selectionIsRectangle_ == 0) {
        doc->selectionPoints[count] = doc->selectionPoints[0];
        ++count;
      }
      // The dashes start to move only once an outline is finished, and the status texts are
      // updated for the new selection.
      outlineTimer_.start(kOutlineTimerMs, this);
      doc->UpdateStatusTexts();
    }
    viewport()->update();
  }
}

// The first press of a double click has already run mousePressEvent; here only the catalogue star
// dialog is added, and only when catalogOverlay is 1 and there are catalogue stars.
void ImageView::mouseDoubleClickEvent(QMouseEvent* event) {
  ImageDocument* doc = document_;
  if (!doc || event->button() != Qt::LeftButton) return;
  selectionIsRectangle_ = (event->modifiers() & Qt::ShiftModifier) ? 1 : 0;
  if (!doc->displayBitmap) return;
  const QPoint p = event->position().toPoint();
  const QPoint s = scrollPosition();
  downScroll_ = s;
  downPoint_ = p;
  const ImagePoint ip = WindowToImage(p.x(), p.y(), s.x(), s.y(), doc->zoom);
  if (doc->catalogOverlay == 1 && doc->HasCatalogStars()) {
    ShowCatalogStar(ip.x, doc->displayBitmap->height() - 1 - ip.y);
  }
}

void ImageView::ShowCatalogStar(int x, int r) {
  ImageDocument* doc = document_;
  const int i = doc->FindCatalogStarNear(x, r);
  // No catalogue star near the point: nothing happens and no dialog opens.
  if (i < 0) return;
  // The double click switches the star over once: when its first press
  // already did (the move and outline tools), that stands.
  const bool switched = pressToggledStar_ == i;
  pressToggledStar_ = -1;
  if (!switched) {
    uint8_t& enabled = doc->starMatcher.enabled[i];
    enabled = enabled ? 0 : 1;
    doc->ShowCatalogStarState(i);
    doc->CatalogStarsChanged();
  }
  // The dialog opens on the state the double click has made, which the
  // picture, the status bar and the star match file already show, and its
  // check decides.
  CatalogStarDialog dialog(doc->FormatCatalogStarText(i), doc->starMatcher.enabled[i] ? 0 : 1,
                           this);
  dialog.exec();
  // An exclude value of 1 disables the star and any other value enables it; the picture and the
  // star match file are updated again even when the state stays the same.
  doc->starMatcher.enabled[i] = dialog.exclude() == 1 ? 0 : 1;
  doc->ShowCatalogStarState(i);
  doc->CatalogStarsChanged();
}

// Only the vertical angle delta counts, and only its sign: each wheel event moves the black level
// by one step of 5.
void ImageView::wheelEvent(QWheelEvent* event) {
  viewport()->update();
  StepBlackLevel(event->angleDelta().y());
  event->accept();
}

void ImageView::StepBlackLevel(int delta) {
  ImageDocument* doc = document_;
  if (!doc) return;
  int& b = doc->image.blackLevel;
  // Up stays below the white level: with black 248 and white 250, min(253, 249) gives 249. Down
  // stops at 0, and a zero delta, as from a horizontal-only wheel, counts as down.
  b = delta > 0 ? std::min(b + 5, doc->image.whiteLevel - 1) : std::max(b - 5, 0);
  doc->ApplyDisplayPalette();
}

void ImageView::keyPressEvent(QKeyEvent* event) {
  // Escape leaves full screen through the frame, queued until this handler returns; the key is
  // taken even when the frame is not full screen, and other keys go to the scroll area.
  if (event->key() == Qt::Key_Escape) {
    MainWindow* frame = MainWindow::instance();
    if (frame && frame->fullScreen())
      QTimer::singleShot(0, frame, [frame] { frame->OnFullScreen(); });
    event->accept();
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void ImageView::timerEvent(QTimerEvent* event) {
  if (event->timerId() == outlineTimer_.timerId()) {
    // The phase cycles 0 to 7, one step per tick, matching the eight pixels of the dash pattern.
    dashPhase_ = dashPhase_ >= 7 ? 0 : dashPhase_ + 1;
    viewport()->update();
    return;
  }
  QAbstractScrollArea::timerEvent(event);
}

// The points are kept in image coordinates and converted on each paint, so the outline follows
// scrolling and zoom; two points or fewer draw nothing.
void ImageView::DrawSelectionOutline(QPainter& painter) {
  ImageDocument* doc = document_;
  const int count = doc->selectionPointCount;
  if (count <= 2) return;
  const QPoint s = scrollPosition();
  const float z = doc->zoom;
  // The count starts at the phase, so each tick shifts the whole pattern one pixel along the
  // outline.
  int counter = dashPhase_;
  auto client = [&](const std::pair<int, int>& p) {
    return ImageToWindow(p.first, p.second, s.x(), s.y(), z);
  };
  // Four white and four black pixels along the outline; the phase moves them.
  for (int i = 1; i < count; ++i) {
    const ImagePoint a = client(doc->selectionPoints[i - 1]);
    const ImagePoint b = client(doc->selectionPoints[i]);
    const int dx = b.x - a.x, dy = b.y - a.y;
    // One point per pixel along the longer axis: from (0, 0) to (4, 2) it draws (0, 0), (1, 1),
    // (2, 1) and (3, 2). A segment of zero length draws nothing.
    const int steps = std::max(std::abs(dx), std::abs(dy));
    for (int k = 0; k < steps; ++k) {  // the end point belongs to the next segment
      const int x = a.x + static_cast<int>(std::lround(static_cast<double>(dx) * k / steps));
      const int y = a.y + static_cast<int>(std::lround(static_cast<double>(dy) * k / steps));
      ++counter;
      // After the increment the count runs 1 to 8: 1 to 4 are white, 5 to 8 black, and it goes
      // back to 0 at 8.
      painter.setPen(counter <= 4 ? Qt::white : Qt::black);
      painter.drawPoint(x, y);
      if (counter == 8) counter = 0;
    }
  }
}

void ImageView::DrawTextTool(int x, int y) {
  // The text goes into the display bitmap itself, and the picture is then rebuilt from it.
  DrawToolText(*document_->displayBitmap, Application::instance()->textTool, x, y);
  document_->RebuildPicture();
}

void ImageView::MarkAtPress(int x, int r) {
  ImageDocument* doc = document_;
  image::FitsImage& img = doc->image;
  // The brightest display value around the click; the last of equals wins.
  int column = x, row = r, best = 0;
  for (int c = x - 5; c <= x + 5; ++c) {
    for (int rr = r - 5; rr <= r + 5; ++rr) {
      const int v = img.DisplayValueAt(c, rr);
      if (v >= best) {
        best = v;
        column = c;
        row = rr;
      }
    }
  }
  // The marker position in the image is kept and put back afterwards, so only MarkObject's own
  // centroid leaves a new marker.
  const double keptX = img.markerX, keptY = img.markerY;
  if (Centroid(img, column, row, 2)) {
    // Half a pixel is taken off before truncating: a marker of 100.7 becomes column 100. When the
    // centroid fails, the brightest pixel stands.
    column = static_cast<int>(img.markerX - 0.5);
    row = static_cast<int>(img.markerY - 0.5);
  }
  img.markerX = keptX;
  img.markerY = keptY;
  MarkObject(column, row);
}

// The object is centroided, then matched against the marked rows. The editor opens with the
// picture enlarged around the object; afterwards the zoom and scroll position are restored and the
// result is applied to the list.
void ImageView::MarkObject(int a, int b) {
  ImageDocument* doc = document_;
  if (!doc || !doc->displayBitmap) return;
  Application* app = Application::instance();
  image::FitsImage& img = doc->image;
  img.blobPixelCount = 0;
  Centroid(img, a, b, 3);

  // A name of one character or none counts as no name.
  std::string name = img.objectName.size() > 1 ? img.objectName : "NoName";
  double u = a, v = b;
  int newSlot = -1, d = 0, c = 0;
  if (img.markedCount == 0) {
    // The first object of an image takes the name the application last kept for a primary object.
    if (app->currentObjectName.size() > 1) name = app->currentObjectName;
  } else {
    bool matched = false;
    // The loop does not stop at the first hit: the last row within 8 pixels on both axes is the
    // one edited. c = -1 marks an existing row; its old position and name are kept for Abort.
    for (int i = 0; i < img.markedCount; ++i) {
      if (std::fabs(img.markedX[i] - img.markerX) < 8 &&
          std::fabs(img.markedY[i] - img.markerY) < 8) {
        d = i;
        name = img.markedName[i];
        u = img.markedX[i];
        v = img.markedY[i];
        c = -1;
        matched = true;
      }
    }
    if (!matched) {
      if (img.markedCount >= kMaxMarked) {
        platform::ShowMessage("Max 100 asteroid !!");
        return;
      }
      // A new object goes into the next free row d, and newSlot is the count once it is added.
      c = img.markedCount + 1;
      newSlot = img.markedCount + 1;
      d = img.markedCount;
    }
  }

  ObjectEditFields fields;
  fields.name = QString::fromStdString(name);
  // Row 0 is the primary object, so the editor shows the primary mark set and locked for it.
  if (img.markedCount == 0 || d == 0) {
    fields.primary = 1;
    fields.primaryLocked = 1;
  }
  fields.x = img.markerX;
  fields.y = img.markerY;
  fields.width = img.sbigCamera == 1 ? 4.0 : img.shapeWidth;
  // An existing row opens with its stored position, length, width and angle, not those of the new
  // centroid.
  if (c < 0) {
    fields.x = img.markedX[d];
    fields.y = img.markedY[d];
    fields.length = img.markedLength[d];
    fields.width = img.markedWidth[d];
    fields.angle = img.markedAngle[d];
  }

  // The object boxes vanish and the picture is enlarged while the editor is open.
  doc->markedObjectsShown = 0;
  doc->BuildDisplayBitmap(1);
  const float keptZoom = doc->zoom;
  // The window comes back to the place it showed, where the user clicked
  // the object, however the editor ends.
  struct ScrollKeeper {
    ImageView* view;
    QPoint position;
    ~ScrollKeeper() { view->SetScrollPosition(position); }
  } keeper{this, scrollPosition()};
  // Zooms by the document's own steps while the condition holds, and stops when a step leaves the
  // zoom unchanged, so a limit cannot keep it looping.
  auto stepWhile = [doc](bool in, auto condition) {
    while (condition()) {
      const float before = doc->zoom;
      in ? doc->OnZoomIn() : doc->OnZoomOut();
      if (doc->zoom == before) break;
    }
  };
  // First up until the zoom reaches 6 or more, then down until it is 6 or less, so it ends at 6 or
  // at the first step below it.
  stepWhile(true, [doc] { return doc->zoom < 6; });
  stepWhile(false, [doc] { return doc->zoom > 6; });
  // The enlarged picture shows the object in the middle of the window.
  const float z = doc->zoom;
  const double screenRow = doc->displayBitmap->height() - img.markerY;
  // The marker's y counts from the bottom. At zoom 6 with the marker at (200, 100), a bitmap 480
  // high and a 600 by 400 viewport, the scroll is (1200 - 300, 380 * 6 - 200) = (900, 2080).
  SetScrollPosition({static_cast<int>(img.markerX * z) - viewport()->width() / 2,
                     static_cast<int>(screenRow * z) - viewport()->height() / 2});

  const ObjectEditResult result = CurrentObjectEditor()(fields, doc);

  doc->markedObjectsShown = 1;
  doc->BuildDisplayBitmap(1);
  // Down first, then up, toward the zoom the window had before the editor.
  stepWhile(false, [doc, keptZoom] { return doc->zoom > keptZoom; });
  stepWhile(true, [doc, keptZoom] { return doc->zoom < keptZoom; });
  if (doc->zoom != keptZoom) {
    // The steps do not retrace exactly in single precision; the window
    // returns to the zoom it had.
    doc->zoom = keptZoom;
    doc->UpdateAllViews(kHintImageChanged);
  }

  const ObjectEditFields& out = result.fields;
  auto writeRow = [&img](int row, const std::string& rowName, const ObjectEditFields& f) {
    img.markedName[row] = rowName;
    img.markedX[row] = f.x;
    img.markedY[row] = f.y;
    img.markedWidth[row] = f.width;
    img.markedLength[row] = f.length;
    img.markedAngle[row] = f.angle;
  };
  switch (result.outcome) {
    case ObjectEditOutcome::Abort:
      // For an existing row this puts back the position and name it had before; markedCount does
      // not change.
      img.markedX[d] = u;
      img.markedY[d] = v;
      img.markedName[d] = name;
      break;
    case ObjectEditOutcome::Delete:
      // There is nothing to delete in an empty list, nor for a new object in a row above 0; this
      // returns before the backup and the files are written. Otherwise the rows after d move up
      // one place, so deleting row 1 of 3 moves row 2 into row 1.
      if (img.markedCount == 0 || (c > 0 && d > 0)) return;
      for (int k = d + 1; k < kMaxMarked; ++k) {
        img.markedName[k - 1] = img.markedName[k];
        img.markedX[k - 1] = img.markedX[k];
        img.markedY[k - 1] = img.markedY[k];
        img.markedLength[k - 1] = img.markedLength[k];
        img.markedWidth[k - 1] = img.markedWidth[k];
        img.markedAngle[k - 1] = img.markedAngle[k];
      }
      --img.markedCount;
      break;
    case ObjectEditOutcome::AddModify:
    case ObjectEditOutcome::ProfileFile: {
      img.markerX = out.x;
      img.markerY = out.y;
      const std::string newName = out.name.toStdString();
      img.objectName = newName;
      // Row 0's name becomes the application's current name, which the first mark in another image
      // takes.
      if (d == 0) app->currentObjectName = newName;
      if (img.markedCount == 0 && d == 0) {
        writeRow(0, newName, out);
        img.markedCount = 1;
      } else {
        // Only a new object raises the count; an existing row is overwritten where it stands.
        if (newSlot > 0) img.markedCount = newSlot;
        writeRow(d, newName, out);
        if (out.primary == 1 && d > 0) {
          // The primary object is always the first row.
          std::swap(img.markedName[0], img.markedName[d]);
          std::swap(img.markedX[0], img.markedX[d]);
          std::swap(img.markedY[0], img.markedY[d]);
          std::swap(img.markedLength[0], img.markedLength[d]);
          std::swap(img.markedWidth[0], img.markedWidth[d]);
          std::swap(img.markedAngle[0], img.markedAngle[d]);
        }
      }
      break;
    }
  }

  img.SaveDisplayToBackup();
  // Abort leaves the list as it was, in the picture and on disk.
  if (result.outcome == ObjectEditOutcome::Abort) {
    doc->RefreshViews();
    doc->UpdateAllViews(kHintImageChanged);
    return;
  }
  // Every outcome but Abort rewrites the object list file, and ProfileFile also exports the streak
  // profile.
  doc->CatalogStarsChanged();
  img.WriteObjectListFile();
  if (result.outcome == ObjectEditOutcome::ProfileFile) img.ExportStreakProfile();
}

}  // namespace velmora::app
