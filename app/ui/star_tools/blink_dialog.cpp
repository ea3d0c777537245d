/*
 * Runs the blink comparator. On opening, every open document is listed by title and copied into a
 * Frame: its untouched display bytes, a shifted copy, its palette and its title. Each redraw
 * copies the shown frame's shifted bytes and palette into the current document's display bitmap,
 * then samples that bitmap through the zoom and scroll offsets into the private view, which
 * paintEvent draws right of the controls. Shifts and marks are kept per frame, and shifts are
 * always rebuilt from the untouched bytes. RestoreDocuments, reached through OnOK and also through
 * Esc, rebuilds every document's own display, after which no redraw touches the documents again.
 */
#include "app/ui/star_tools/blink_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <algorithm>

#include "app/core/auto_matching.h"
#include "app/ui/catalog/catalog_commands.h"
#include "app/ui/controls/dialog_keys.h"
#include "app/ui/controls/named_controls.h"
#include "app/ui/window/application.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "platform/message_service.h"
#include "stars/star_alignment.h"

namespace velmora::app {

namespace {
// Fill colour for the whole dialog behind the view picture.
const QColor kBackground(102, 204, 204);
}

BlinkDialog::BlinkDialog(ImageDocument& current, QWidget* parent)
    : QDialog(parent), current_(current) {
  setObjectName("blinkDialog");
  QScreen* screen = QGuiApplication::primaryScreen();
  const QSize size = screen ? screen->size() : QSize(1024, 768);
  // The view takes the screen less room for the controls left of kViewLeft and the vertical
  // slider, but never less than 200 pixels; a 1920x1080 screen gives a 1728x990 view.
  viewWidth = std::max(200, size.width() - 192);
  viewHeight = std::max(200, size.height() - 90);
  resize(size.width(), size.height() - 35);
  // Makes a named 140x25 button in the left column at height y; callers that need another size
  // reset the geometry on the returned pointer.
  auto button = [this](const char* name, const QString& text, int y) {
    QPushButton* b = MakeButton(this, name, text);
    b->setGeometry(10, y, 140, 25);
    return b;
  };
  auto* hint = new QLabel("Select Images to Blink", this);
  hint->setGeometry(10, 5, 140, 20);
  list_ = new QListWidget(this);
  list_->setObjectName("imageList");
  list_->setSelectionMode(QAbstractItemView::MultiSelection);
  list_->setGeometry(10, 25, 140, 120);
  button("lightenButton", "Lighten", 150);
  button("darkenButton", "Darken", 178);
  button("moreContrastButton", "More Contrast", 206);
  button("lessContrastButton", "Less Contrast", 234);
  button("zoomInButton", "Zoom In", 262);
  button("zoomOutButton", "Zoom Out", 290);
  applyAll_ = new QCheckBox("Apply to All", this);
  applyAll_->setObjectName("applyToAllCheck");
  applyAll_->setGeometry(10, 318, 140, 22);
  applyAll_->setChecked(true);
  button("autoAlignButton", "Auto Align", 344);
  button("blinkButton", "Blink", 372);
  button("previousButton", "<<", 400)->setGeometry(10, 400, 68, 25);
  button("nextButton", ">>", 400)->setGeometry(82, 400, 68, 25);
  (new QLabel(" Ctrl+Cursor Key= 1 Blink step", this))->setGeometry(10, 428, 150, 18);
  speed_ = MakeSlider(this, "speedSlider");
  speed_->setGeometry(10, 450, 140, 22);
  // The slider holds the speed, not the interval: BlinkInterval turns 50..800 into 800..50 ms.
  speed_->setRange(50, 800);
  speed_->setValue(speed);
  (new QLabel("    Blink Frequency", this))->setGeometry(10, 474, 140, 18);
  button("shiftUpButton", "^", 500)->setGeometry(55, 500, 40, 25);
  button("shiftLeftButton", "<", 528)->setGeometry(10, 528, 40, 25);
  button("shiftRightButton", ">", 528)->setGeometry(100, 528, 40, 25);
  button("shiftDownButton", "v", 556)->setGeometry(55, 556, 40, 25);
  (new QLabel("             Manual Shift", this))->setGeometry(10, 584, 150, 18);
  button("removeCrossesButton", "Remove all red crosses", std::max(610, size.height() - 145));
  auto* ok = button("okButton", "OK", std::max(640, viewHeight - 25));
  ok->setDefault(true);
  scrollX_ = MakeSlider(this, "scrollXSlider");
  // Both scroll sliders run 0..400 and start at 200, the image centre; RedrawBlinkView turns a
  // position into a pixel offset.
  scrollX_->setRange(0, 400);
  scrollX_->setValue(200);
  scrollX_->setGeometry(kViewLeft, viewHeight, viewWidth, 20);
  scrollY_ = MakeSlider(this, "scrollYSlider", Qt::Vertical);
  scrollY_->setRange(0, 400);
  scrollY_->setValue(200);
  scrollY_->setGeometry(kViewLeft + viewWidth + 5, 0, 20, viewHeight);
  (new QLabel("Locate the asteroid and left-click on image", this))
      ->setGeometry(size.width() / 2 - 34, size.height() - 50, 300, 49);

  auto on = [this](const char* name, auto handler) {
    connect(Button(name), &QPushButton::clicked, this, handler);
  };
  on("lightenButton", [this] { LevelCommand(&ImageDocument::OnLighten); });
  on("darkenButton", [this] { LevelCommand(&ImageDocument::OnDarken); });
  on("moreContrastButton", [this] { LevelCommand(&ImageDocument::OnMoreContrast); });
  on("lessContrastButton", [this] { LevelCommand(&ImageDocument::OnLessContrast); });
  on("zoomInButton", [this] { ZoomIn(); });
  on("zoomOutButton", [this] { ZoomOut(); });
  on("autoAlignButton", [this] { AutoAlign(); });
  on("blinkButton", [this] { ToggleBlink(); });
  on("previousButton", [this] { Previous(); });
  on("nextButton", [this] { Next(); });
  on("shiftUpButton", [this] { ShiftShown(0, 1); });
  on("shiftDownButton", [this] { ShiftShown(0, -1); });
  on("shiftRightButton", [this] { ShiftShown(1, 0); });
  on("shiftLeftButton", [this] { ShiftShown(-1, 0); });
  on("removeCrossesButton", [this] { RemoveAllCrosses(); });
  on("okButton", [this] { OnOK(); });
  connect(applyAll_, &QCheckBox::toggled, this, [this](bool on) { applyToAll = on; });
  connect(speed_, &QSlider::valueChanged, this, [this](int v) { SetSpeed(v); });
  connect(scrollX_, &QSlider::valueChanged, this, [this] { RedrawBlinkView(); });
  connect(scrollY_, &QSlider::valueChanged, this, [this] { RedrawBlinkView(); });
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
    // At least two entries stay selected: a click that would leave fewer selects the clicked item
    // again.
    if (list_->selectedItems().size() < 2 && list_->currentItem())
      list_->currentItem()->setSelected(true);
    // The view jumps to the first selected entry, and the zoom is taken from the document again.
    for (int i = 0; i < list_->count(); ++i) {
      if (Selected(i)) {
        shown = i;
        break;
      }
    }
    viewZoom = current_.zoom;
    RedrawBlinkView();
  });
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (blinking) StepToNextSelected();
  });
  // The keys act whatever has the focus, the image list included.
  new DialogKeys(
      this, [this](QKeyEvent& key, QWidget*) { return OnKey(key); },
      [this](QKeyEvent&) { keyGuard_ = false; });
}

QPushButton* BlinkDialog::Button(const char* name) const { return findChild<QPushButton*>(name); }

bool BlinkDialog::Selected(int i) const {
  return i >= 0 && i < list_->count() && list_->item(i)->isSelected();
}

bool BlinkDialog::ControlDown() const {
  // Either the flag set from outside or the live keyboard state counts as Ctrl held.
  return controlHeld || (QApplication::keyboardModifiers() & Qt::ControlModifier);
}

int BlinkDialog::exec() {
  // When the setup fails, the dialog is never shown and the caller gets Rejected.
  if (!OnInitDialog()) return QDialog::Rejected;
  return QDialog::exec();
}

bool BlinkDialog::OnInitDialog() {
  std::vector<ImageDocument*> documents = Application::instance()->Documents();
  // A stable sort keeps documents with the same title in the order Application returned them; the
  // list, frames and indexes all follow this order.
  std::stable_sort(documents.begin(), documents.end(),
                   [](ImageDocument* a, ImageDocument* b) { return a->title() < b->title(); });
  // Beyond kMaxFrames (50) the documents at the end of the sorted order are left out.
  if (documents.size() > static_cast<size_t>(kMaxFrames)) documents.resize(kMaxFrames);
  if (documents.size() < 2) {
    platform::ShowMessage("load  2 or more images ! ");
    return false;
  }
  frames.assign(documents.size(), Frame{});
  // Signals stay blocked so the selection handler does not run while the frames are half filled.
  list_->blockSignals(true);
  list_->clear();
  for (size_t i = 0; i < documents.size(); ++i) {
    frames[i].document = documents[i];
    list_->addItem(documents[i]->title());
    list_->item(static_cast<int>(i))->setSelected(true);
    // The current document's own frame is shown first.
    if (documents[i] == &current_) shown = static_cast<int>(i);
  }
  list_->blockSignals(false);
  if (!CheckAndRecordFrames()) return false;
  viewZoom = current_.zoom;
  view.Resize(viewWidth, viewHeight);
  if (current_.displayBitmap) view.palette() = current_.displayBitmap->palette();
  current_.UpdateAllViews(kHintImageChanged);
  RedrawBlinkView();
  return true;
}

bool BlinkDialog::CheckAndRecordFrames() {
  if (list_->selectedItems().size() < 2) {
    platform::ShowMessage("Error n. image <2 ??");
    return false;
  }
  if (!current_.displayBitmap) return false;
  currentTitle_ = current_.title();
  // The current document's display is recorded here so AutoAlign can put it back before it aligns.
  currentBits_ = current_.displayBitmap->bits();
  currentPalette_ = current_.displayBitmap->palette();
  // Every frame must match the current document's pixel count and display byte count; one mismatch
  // ends the whole dialog.
  const int pixels = current_.image.width * current_.image.height;
  for (Frame& f : frames) {
    ImageDocument* doc = f.document;
    f.title = doc->title();
    if (doc->image.width * doc->image.height != pixels || !doc->displayBitmap ||
        doc->displayBitmap->bits().size() != currentBits_.size()) {
      platform::ShowMessage(" different size images ??");
      return false;
    }
    // unshifted is never changed afterwards; shifted is what the view shows.
    f.unshifted = doc->displayBitmap->bits();
    f.shifted = f.unshifted;
    f.palette = doc->displayBitmap->palette();
    f.shiftX = f.shiftY = 0;
    f.markX = f.markY = 0;
  }
  return true;
}

void BlinkDialog::ShowFrame(int i) {
  if (i < 0 || i >= static_cast<int>(frames.size()) || !current_.displayBitmap) return;
  shown = i;
  RedrawBlinkView();
}

void BlinkDialog::RedrawBlinkView() {
  // After RestoreDocuments, restored_ stops late slider or selection signals from writing frame
  // bytes back into the documents.
  if (frames.empty() || !current_.displayBitmap || restored_) return;
  Frame& f = frames[shown];
  image::IndexedBitmap& bitmap = *current_.displayBitmap;
  // The byte copy is skipped on a size mismatch, while the palette and title still change.
  if (bitmap.bits().size() == f.shifted.size()) bitmap.bits() = f.shifted;
  bitmap.palette() = f.palette;
  current_.SetTitle(f.title);
  setWindowTitle(f.title);
  view.palette() = f.palette;
  const int width = current_.image.width, height = current_.image.height;
  const float z = viewZoom;
  // A slider position is a fraction of the image, centred in the view; with width 2000, position
  // 200, view width 800 and zoom 1, offsetX is 2000/400*200-400 = 600, then it is clamped to
  // 0..1200. The vertical slider counts from the other end (400 - v).
  const int h = scrollX_->value(), v = scrollY_->value();
  offsetX = static_cast<int>(width / 400.0 * h - (viewWidth / 2) / z);
  offsetX = std::max(0, std::min(offsetX, static_cast<int>(width - viewWidth / z)));
  offsetY = static_cast<int>(height / 400.0 * (400 - v) - (viewHeight / 2) / z);
  offsetY = std::max(0, std::min(offsetY, static_cast<int>(height - viewHeight / z)));
  view.Resize(viewWidth, viewHeight);
  for (int i = 0; i < viewHeight; ++i) {
    // Nearest-neighbour sampling: each view pixel reads the bitmap pixel at its position divided
    // by the zoom, plus the offset.
    const int row = static_cast<int>(i / z + offsetY);
    for (int j = 0; j < viewWidth; ++j)
      view.SetIndex(j, i, bitmap.At(static_cast<int>(j / z + offsetX), row));
  }
  current_.RebuildPicture();
  current_.UpdateAllViews(kHintImageChanged);
  DrawMarkCross();
  update();
}

void BlinkDialog::DrawMarkCross() {
  const Frame& f = frames[shown];
  // A mark at zero on either axis counts as no mark.
  if (!(f.markX > 0 && f.markY > 0)) return;
  // The mark is stored relative to the unshifted frame, so the frame's shift is added back; the
  // +0.5 puts the cross at the pixel centre.
  const int cx = static_cast<int>((f.markX - offsetX + f.shiftX + 0.5) * viewZoom);
  const int cy = static_cast<int>((f.markY - offsetY + f.shiftY + 0.5) * viewZoom);
  // A cross outside the view is not drawn.
  if (cx < 1 || cy <= 0 || cx >= viewWidth || cy >= viewHeight) return;
  image::DrawCrossArms(view, cx, cy);
}

void BlinkDialog::ApplyIntegerShift(int i) {
  Frame& f = frames[i];
  const int width = current_.displayBitmap ? current_.displayBitmap->width() : 0;
  const int rows = current_.displayBitmap ? current_.displayBitmap->height() : 0;
  // The shifted copy is rebuilt from the untouched bytes by the frame's whole shift, so repeated
  // steps never add up rounding or lose edge pixels.
  stars::ShiftPictureBytes(f.unshifted, f.shifted, width, width, rows, f.shiftX, f.shiftY, false);
}

void BlinkDialog::ToggleBlink() {
  if (blinking) {
    timer_.stop();
    blinking = false;
    Button("blinkButton")->setText("Blink");
    return;
  }
  current_.UpdateAllViews(0);
  Button("blinkButton")->setText("Stop Blink");
  // The interval is read when blinking starts; SetSpeed restarts the timer with a new value.
  timer_.start(BlinkInterval());
  blinking = true;
}

void BlinkDialog::Previous() {
  // While blinking, the step buttons only stop the blink.
  if (blinking) {
    ToggleBlink();
    return;
  }
  // Unlike StepToNextSelected, this goes to the previous entry whether it is selected or not,
  // wrapping from the first to the last.
  shown = shown - 1 < 0 ? static_cast<int>(frames.size()) - 1 : shown - 1;
  ShowFrame(shown);
}

void BlinkDialog::Next() {
  if (blinking) {
    ToggleBlink();
    return;
  }
  StepToNextSelected();
}

void BlinkDialog::StepToNextSelected() {
  const int n = static_cast<int>(frames.size());
  // At most n steps are taken; if nothing is selected, shown comes back to where it started.
  for (int step = 0; step < n; ++step) {
    shown = (shown + 1) % n;
    if (Selected(shown)) break;
  }
  ShowFrame(shown);
}

void BlinkDialog::ShiftShown(int dx, int dy) {
  // The first entry in the list is never shifted by hand.
  if (shown == 0) return;
  Frame& f = frames[shown];
  // With Ctrl held, a step is 10 pixels instead of 1.
  const int step = ControlDown() ? 10 : 1;
  if (dx != 0) {
    const int value = f.shiftX + dx * step;
    const int half = current_.image.width / 2;
    // A shift whose size would reach half the image is refused and the old shift is kept; with
    // width 1000, 499 steps to 500 and is refused.
    if (dx > 0 ? value < half : value > -half) f.shiftX = value;
  }
  if (dy != 0) {
    const int value = f.shiftY + dy * step;
    const int half = current_.image.height / 2;
    if (dy > 0 ? value < half : value > -half) f.shiftY = value;
  }
  ApplyIntegerShift(shown);
  RedrawBlinkView();
}

void BlinkDialog::RemoveAllCrosses() {
  if (blinking) ToggleBlink();
  // Clearing the shifts without ApplyIntegerShift leaves the shifted bytes as they were, so only
  // the crosses change on the redraw.
  for (Frame& f : frames) f.markX = f.markY = 0, f.shiftX = f.shiftY = 0;
  RedrawBlinkView();
}

void BlinkDialog::LevelCommand(void (ImageDocument::*command)()) {
  // With "Apply to All", every frame's document runs the command and gets a fresh palette from its
  // image; otherwise only the current document does, and its palette goes to the shown frame. The
  // display bytes are untouched.
  if (applyToAll) {
    for (int i = static_cast<int>(frames.size()) - 1; i >= 0; --i) {
      ImageDocument* doc = frames[i].document;
      (doc->*command)();
      frames[i].palette = image::MakeDisplayPalette(doc->image);
    }
  } else {
    (current_.*command)();
    frames[shown].palette = image::MakeDisplayPalette(current_.image);
  }
  RedrawBlinkView();
}

void BlinkDialog::ZoomIn() {
  if (viewZoom >= 16) return;
  if (applyToAll) {
    // With "Apply to All", the document's own zoom step is used and the view follows its zoom;
    // otherwise the view zooms alone, by quarters below 1 and by doubling above, e.g. 0.5, 0.75,
    // 1, 2, 4, 8, 16.
    current_.OnZoomIn();
    viewZoom = current_.zoom;
  } else {
    viewZoom = viewZoom < 1 ? viewZoom + 0.25f : viewZoom * 2;
  }
  RedrawBlinkView();
}

void BlinkDialog::ZoomOut() {
  // The smallest zoom is 0.25; at 1 or below it steps down by a quarter, so 2 goes to 1 and 1 goes
  // to 0.75.
  if (viewZoom <= 0.25f) return;
  if (applyToAll) {
    current_.OnZoomOut();
    viewZoom = current_.zoom;
  } else {
    viewZoom = viewZoom <= 1 ? viewZoom - 0.25f : viewZoom / 2;
  }
  RedrawBlinkView();
}

void BlinkDialog::SetSpeed(int value) {
  speed = std::clamp(value, 50, 800);
  // The slider is set only when it differs, so its valueChanged call back into SetSpeed ends at
  // once.
  if (speed_->value() != speed) speed_->setValue(speed);
  if (blinking) timer_.start(BlinkInterval());
}

void BlinkDialog::AutoAlign() {
  // Alignment runs only once per dialog; the button then reads "Align OK".
  if (aligned) return;
  if (blinking) ToggleBlink();
  if (current_.displayBitmap && current_.displayBitmap->bits().size() == currentBits_.size()) {
    current_.displayBitmap->bits() = currentBits_;
    current_.displayBitmap->palette() = currentPalette_;
  }
  current_.SetTitle(currentTitle_);
  current_.RebuildPicture();
  current_.UpdateAllViews(kHintImageChanged);
  // All shifts start from zero, so a frame that fails or is left out goes back to its unshifted
  // bytes in ApplyIntegerShift.
  for (Frame& f : frames) f.shiftX = f.shiftY = 0;
  const stars::MatchSettings settings = MatchSettingsFrom(Application::instance()->settings);
  const stars::AlignmentReference reference =
      stars::PrepareAlignmentReference(current_.image);
  for (size_t i = 0; i < frames.size(); ++i) {
    Frame& f = frames[i];
    if (!Selected(static_cast<int>(i)) || f.document == &current_) continue;
    const std::optional<stars::AlignmentShift> shift =
        stars::AlignToReference(reference, f.document->image, settings);
    if (shift) {
      // The frames move by whole pixels: the nearest to the alignment shift.
      f.shiftX = stars::WholePixelShift(shift->x);
      f.shiftY = stars::WholePixelShift(shift->y);
    } else {
      platform::ShowMessage(f.document->title().toStdString() + "  Alignment failed ");
    }
    // The shift is applied even after a failure, with the shift left at zero.
    ApplyIntegerShift(static_cast<int>(i));
  }
  Button("autoAlignButton")->setText("Align OK");
  aligned = true;
  // When the alignment has finished, blinking starts.
  ToggleBlink();
}

void BlinkDialog::RestoreDocuments() {
  if (blinking) ToggleBlink();
  restored_ = true;
  // Each document goes back to zoom 1 with its display rebuilt, its marked objects and its own
  // title.
  for (int i = static_cast<int>(frames.size()) - 1; i >= 0; --i) {
    ImageDocument* doc = frames[i].document;
    doc->zoom = 1.0f;
    doc->BuildDisplayBitmap(1);
    doc->DrawMarkedObjects();
    doc->SetTitle(frames[i].title);
    doc->UpdateAllViews(kHintImageChanged);
  }
}

void BlinkDialog::OnOK() {
  RestoreDocuments();
  for (size_t i = 0; i < frames.size(); ++i) {
    Frame& f = frames[i];
    ImageDocument* doc = f.document;
    // Each document gets its star overlay again: catalogue stars when its overlay flag is 1,
    // otherwise its found stars.
    if (doc->catalogOverlay == 1) {
      DrawCatalogStars(*doc, 100);
    } else {
      DrawFoundStars(*doc);
    }
    // The cross goes only on selected frames with a mark, at the mark's unshifted position, which
    // is the document's own coordinates.
    if (Selected(static_cast<int>(i)) && f.markX > 0 && f.markY > 0 && doc->displayBitmap) {
      image::DrawCrossArms(*doc->displayBitmap, static_cast<int>(f.markX),
                           static_cast<int>(f.markY));
      doc->RebuildPicture();
    }
    doc->UpdateAllViews(0);
  }
  accept();
}

void BlinkDialog::reject() {
  // Esc ends the dialog as "OK" does, so that every document shows its own image.
  OnOK();
}

void BlinkDialog::ClickAt(int x, int y, bool left) {
  if (frames.empty()) return;
  // Clicks outside the view area are ignored.
  if (x < kViewLeft || x > kViewLeft + viewWidth || y < 0 || y > viewHeight) return;
  Frame& f = frames[shown];
  // A right click clears the shown frame's mark.
  if (!left) {
    f.markX = f.markY = 0;
    RedrawBlinkView();
    return;
  }
  // The click becomes view coordinates, x from the view's left edge and y up from its bottom edge,
  // and then image coordinates through the zoom and offsets; a point outside the image leaves the
  // mark unchanged.
  const int ix = x - kViewLeft - 1, iy = viewHeight - y;
  const double X = ix / viewZoom + offsetX - 0.5, Y = iy / viewZoom + offsetY - 0.5;
  if (X < 0 || X > current_.image.width || Y < 0 || Y > current_.image.height) return;
  // Storing the mark minus the frame's shift keeps it on the same star field when the frame is
  // shifted later.
  f.markX = X - f.shiftX;
  f.markY = Y - f.shiftY;
  RedrawBlinkView();
}

void BlinkDialog::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
    ClickAt(p.x(), p.y(), event->button() == Qt::LeftButton);
  QDialog::mousePressEvent(event);
}

bool BlinkDialog::OnKey(QKeyEvent& key) {
  const bool control = key.modifiers() & Qt::ControlModifier;
  switch (key.key()) {
    case Qt::Key_Left:
      if (control) {
        // Ctrl+Left and Ctrl+Right step through the frames once per press; without Ctrl they move
        // the horizontal scroll by one, within 0..400.
        if (!keyGuard_) Previous();
        keyGuard_ = true;
      } else {
        scrollX_->setValue(std::max(0, scrollX_->value() - 1));
      }
      return true;
    case Qt::Key_Right:
      if (control) {
        if (!keyGuard_) Next();
        keyGuard_ = true;
      } else {
        scrollX_->setValue(std::min(400, scrollX_->value() + 1));
      }
      return true;
    case Qt::Key_Up:
      // Up and Down move the vertical scroll by one within 0..400.
      scrollY_->setValue(std::max(0, scrollY_->value() - 1));
      return true;
    case Qt::Key_Down:
      scrollY_->setValue(std::min(400, scrollY_->value() + 1));
      return true;
    case Qt::Key_Plus:
      // Plus and minus change the speed by 10 within 50..800.
      SetSpeed(std::min(800, speed + 10));
      return true;
    case Qt::Key_Minus:
      SetSpeed(std::max(50, speed - 10));
      return true;
    default:
      // Any other key goes on to the focused widget.
      return false;
  }
}

void BlinkDialog::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(rect(), kBackground);
  if (!view.empty()) {
    // The picture is built again on every paint, as an 8-bit indexed image from the view's bytes
    // and its 256-entry palette, row by row.
    QImage picture(view.width(), view.height(), QImage::Format_Indexed8);
    QList<QRgb> colours(256);
    for (int i = 0; i < 256; ++i)
      colours[i] = qRgb(view.palette()[i].red, view.palette()[i].green, view.palette()[i].blue);
    picture.setColorTable(colours);
    for (int row = 0; row < view.height(); ++row)
      std::copy_n(view.bits().data() + static_cast<size_t>(row) * view.width(), view.width(),
                  picture.scanLine(row));
    painter.drawImage(kViewLeft, 0, picture);
  }
  QDialog::paintEvent(event);
}

}  // namespace velmora::app
