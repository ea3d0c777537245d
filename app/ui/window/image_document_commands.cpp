// The document's commands on the picture: display levels and inversion,
// undo copies, zoom and tools, calibration with the master frames, the
// image and utility commands and the picture effects.
#include <QMetaObject>
#include <algorithm>
#include <cmath>

#include "app/core/catalog_overlay.h"
#include "app/ui/settings/statistics_dialog.h"
#include "app/ui/window/application.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "app/ui/window/image_view.h"
#include "app/ui/window/main_window.h"
#include "app/ui/window/picture_effects.h"
#include "image/coord_text.h"

namespace velmora::app {
namespace {

void SetPane(int pane, const QString& text) {
  if (MainWindow* frame = MainWindow::instance()) frame->SetPaneText(pane, text);
}

bool OverlayRefreshSuppressed() {
  const Application* app = Application::instance();
  return app && app->overlayRefreshSuppressed;
}

std::vector<ImageDocument*> AllDocuments() {
  Application* app = Application::instance();
  return app ? app->Documents() : std::vector<ImageDocument*>{};
}

void RefreshCommandStates() {
  if (MainWindow* frame = MainWindow::instance()) frame->UpdateCommandStates();
}

bool SameGeometry(const image::FitsImage& image, const image::FitsImage& master) {
  return image.HasBuffers() && master.HasBuffers() && image.width == master.width &&
         image.height == master.height && image.pixelCount == master.pixelCount;
}

}  // namespace

// --- display levels and palette ---------------------------------------------

void ImageDocument::OnInvert() {
  // Does nothing until a display bitmap exists. Otherwise it flips the flag between 0 and 1 and
  // stores the document's new state in the application, then rebuilds the palette.
  if (!displayBitmap) return;
  image.displayInverted = image.displayInverted ? 0 : 1;
  if (Application* app = Application::instance()) app->displayInverted = image.displayInverted;
  ApplyDisplayPalette();
}

void ImageDocument::OnInvertAll() {
  if (!displayBitmap) return;
  // Every document's own flag is flipped, so documents that differ stay different. After the loop
  // the application flag takes this document's state.
  for (ImageDocument* doc : AllDocuments()) {
    doc->image.displayInverted = doc->image.displayInverted ? 0 : 1;
    doc->ApplyDisplayPalette();
    doc->UpdateAllViews(0);
  }
  if (Application* app = Application::instance()) app->displayInverted = image.displayInverted;
  ApplyDisplayPalette();
  UpdateAllViews(0);
}

// A lower black level lightens the normal display; with inversion the direction turns round. Black
// never goes below 0 and never above whiteLevel-3. Example: black 3 becomes max(0, -2) = 0;
// inverted, with white 100 and black 96, it becomes min(101, 97) = 97.
void ImageDocument::OnLighten() {
  int& b = image.blackLevel;
  if (image.displayInverted == 0) {
    b = std::max(0, b - 5);
  } else {
    b = std::min(b + 5, image.whiteLevel - 3);
  }
  ApplyDisplayPalette();
}

// The mirror of OnLighten, with the same bounds on the black level.
void ImageDocument::OnDarken() {
  int& b = image.blackLevel;
  if (image.displayInverted == 0) {
    b = std::min(b + 5, image.whiteLevel - 3);
  } else {
    b = std::max(0, b - 5);
  }
  ApplyDisplayPalette();
}

void ImageDocument::OnMoreContrast() {
  int& b = image.blackLevel;
  int& w = image.whiteLevel;
  // Narrows the window by 2 at each end, but only while the gap exceeds 2, and keeps it at least 3
  // wide. Example: black 10, white 14 gives black min(12, 11) = 11, then white max(11+3, 12) = 14.
  if (w - b > 2) {
    b = std::min(b + 2, w - 3);
    w = std::max(b + 3, w - 2);
  }
  ApplyDisplayPalette();
}

void ImageDocument::OnLessContrast() {
  // Widens the window by 2 at each end, clamped to the range 0 to paletteTop.
  image.blackLevel = std::max(0, image.blackLevel - 2);
  image.whiteLevel = std::min(image.paletteTop, image.whiteLevel + 2);
  ApplyDisplayPalette();
}

// --- undo ---------------------------------------------------------------------

void ImageDocument::PushUndoImage() {
  // The 8 slots hold the undo copies below undoCount_ and the redo copies from undoCount_ up. When
  // all 8 are undo copies, the oldest is rotated out. Example: with a count of 8, slot 7 is
  // cleared, the count drops to 7, the new copy goes into slot 7 and the count is 8 again.
  if (undoCount_ >= 8) {
    std::rotate(undoImages_.begin(), undoImages_.begin() + 1, undoImages_.end());
    undoImages_[7].reset();
    undoCount_ = 7;
  }
  // A new change makes every redo copy stale, so these slots are emptied even when no copy is
  // taken below.
  for (int i = undoCount_; i < 8; ++i) undoImages_[i].reset();
  // An empty or missing bitmap leaves the count unchanged.
  if (displayBitmap && !displayBitmap->empty()) {
    undoImages_[undoCount_] = std::make_unique<image::IndexedBitmap>(*displayBitmap);
    ++undoCount_;
  }
  RefreshCommandStates();
}

// Blocked while a worker runs, because the worker's result would later replace whatever picture
// undo put in place.
bool ImageDocument::CanUndo() const { return displayBitmap && !workerRunning() && undoCount_ > 0; }

bool ImageDocument::CanRedo() const {
  // The slot at undoCount_ holds the picture that the last undo swapped out. Checking for 8 keeps
  // the index inside the array.
  return displayBitmap && !workerRunning() && undoCount_ < 8 && undoImages_[undoCount_];
}

void ImageDocument::OnUndo() {
  if (!CanUndo()) return;
  --undoCount_;
  // The picture being replaced goes into the slot, where Redo finds it.
  std::swap(displayBitmap, undoImages_[undoCount_]);
  // The levels live in the image: the restored picture shows them as they are now.
  displayBitmap->palette() = image::MakeDisplayPalette(image);
  RebuildPicture();
  UpdateAllViews(0);
  RefreshCommandStates();
}

void ImageDocument::OnRedo() {
  if (!CanRedo()) return;
  // Puts the undone picture back and leaves the current one in the slot, below the raised count,
  // where the next undo finds it.
  std::swap(displayBitmap, undoImages_[undoCount_]);
  ++undoCount_;
  displayBitmap->palette() = image::MakeDisplayPalette(image);
  RebuildPicture();
  UpdateAllViews(0);
  RefreshCommandStates();
}

// --- zoom -----------------------------------------------------------------------

void ImageDocument::OnZoomIn() {
  // Zoom steps by 0.1 from 0.1 up to 2 and doubles outside that range; it stops at 16. Example: 2
  // becomes 2.1, 2.1 becomes 4.2, and 0.05 becomes 0.1.
  const float z = zoom;
  if (z >= 16) return;
  const float step = (z <= 2 && static_cast<double>(z) >= 0.1) ? 0.1f : z;
  zoom = z + step;
  ShowZoomText(QString::asprintf("Zoom=%4.0f %%", zoom * 100));
  if (!views_.empty()) {
    ImageView* view = views_.front();
    // k is 4 below zoom 4 and 4/zoom from there. The scroll position moves forward by the client
    // size divided by zoom and k. Example: at zoom 1.1 on an 800-pixel-wide client, h = 800/1.1/4
    // + s.x, which is 181 plus s.x.
    const double k = zoom >= 4 ? 4.0 / zoom : 4.0;
    const QPoint s = view->scrollPosition();
    const QSize client = view->viewport()->size();
    const int v = static_cast<int>(static_cast<float>(client.height()) / zoom / k + s.y());
    const int h = static_cast<int>(static_cast<float>(client.width()) / zoom / k + s.x());
    // The scroll range follows the new zoom first, so the position is not clipped.
    UpdateAllViews(kHintImageChanged);
    view->SetScrollPosition({h, v});
  }
  // Views are updated a second time after the overlay refresh, so they show the redrawn picture.
  if (!OverlayRefreshSuppressed()) RefreshViews();
  UpdateAllViews(kHintImageChanged);
  RefreshCommandStates();
}

void ImageDocument::OnZoomOut() {
  const float z = zoom;
  // Below zoom 0.1 there is no further step out.
  if (static_cast<double>(z) < 0.1) return;
  // k is taken from the zoom before the change. Zoom steps down by 0.1 from 2 to 0.2 and halves
  // outside that range. Example: 0.15 becomes 0.075, after which the guard above stops further
  // steps.
  const double k = z >= 4 ? 4.0 / z : 4.0;
  zoom = (z <= 2 && static_cast<double>(z) >= 0.2) ? z - 0.1f : z * 0.5f;
  ShowZoomText(QString::asprintf("Zoom=%4.1f %%", zoom * 100));
  if (!views_.empty()) {
    ImageView* view = views_.front();
    const QPoint s = view->scrollPosition();
    const QSize client = view->viewport()->size();
    const int v = static_cast<int>(s.y() - static_cast<float>(client.height()) / zoom / k);
    const int h = static_cast<int>(s.x() - static_cast<float>(client.width()) / zoom / k);
    UpdateAllViews(kHintImageChanged);
    // The backward move can pass the origin, so both coordinates are clamped to 0.
    view->SetScrollPosition({std::max(0, h), std::max(0, v)});
  } else {
    UpdateAllViews(kHintImageChanged);
  }
  if (!OverlayRefreshSuppressed()) RefreshViews();
  RefreshCommandStates();
}

void ImageDocument::ShowZoomText(const QString& text) {
  // The text is kept on the document as well as written to status pane 2.
  zoomText_ = text;
  SetPane(2, text);
}

void ImageDocument::OnZoomOneToOne() {
  zoom = 1.0f;
  ShowZoomText("Zoom=100%");
  if (!views_.empty()) {
    ImageView* view = views_.front();
    const QPoint s = view->scrollPosition();
    const QSize client = view->viewport()->size();
    // Moves back by one viewport in each axis, clamped at the origin.
    view->SetScrollPosition(
        {std::max(0, s.x() - client.width()), std::max(0, s.y() - client.height())});
  }
  if (!OverlayRefreshSuppressed()) RefreshViews();
  UpdateAllViews(kHintImageChanged);
  RefreshCommandStates();
}

// --- selection --------------------------------------------------------------------

bool ImageDocument::HasSelection() const {
  // A polygon needs more than two points. A rectangle whose four edges are all 0 counts as no
  // selection.
  return selectionPointCount > 2 || image.selectionLeft != 0 || image.selectionRight != 0 ||
         image.selectionTop != 0 || image.selectionBottom != 0;
}

void ImageDocument::OnRemoveSelection() {
  if (!displayBitmap) return;
  for (ImageView* view : views_) view->ClearSelection();
  selectionPointCount = 0;
  image.selectionLeft = image.selectionRight = image.selectionTop = image.selectionBottom = 0;
  UpdateAllViews(kHintImageChanged);
  RefreshCommandStates();
}

void ImageDocument::TurnSelectionClockwise() {
  if (!displayBitmap) return;
  const int h = displayBitmap->height();
  for (int i = 0; i < selectionPointCount; ++i) {
    // Maps (x, y) to (y, h-1-x) using the bitmap height. Example: with h = 100, the point (10, 20)
    // becomes (20, 89).
    auto& [x, y] = selectionPoints[i];
    const int oldX = x;
    x = y;
    y = h - 1 - oldX;
  }
}

void ImageDocument::TurnSelectionCounterClockwise() {
  if (!displayBitmap) return;
  const int w = displayBitmap->width();
  for (int i = 0; i < selectionPointCount; ++i) {
    // Maps (x, y) to (w-1-y, x) using the bitmap width. Example: with w = 200, the point (10, 20)
    // becomes (179, 10).
    auto& [x, y] = selectionPoints[i];
    const int oldX = x;
    x = w - 1 - y;
    y = oldX;
  }
}

// --- calibration --------------------------------------------------------------------

bool ImageDocument::ApplyMasterDark(const image::FitsImage& dark) {
  // Returns false and changes nothing when a dark was already applied or the geometry differs.
  if (image.darkApplied == 1) return false;
  // A master of another geometry would subtract the wrong pixels.
  if (!SameGeometry(image, dark)) return false;
  float* p = image.pixels.data();
  const float* d = dark.pixels.data();
  for (int i = 0; i < image.pixelCount; ++i) {
    const float v = p[i] - d[i];
    // Results below zero are clamped to 0. Example: a pixel of 100 with a dark of 120 becomes 0.
    p[i] = v < 0.0f ? 0.0f : v;
  }
  image.WriteCalibrationMark(image::FitsImage::CalibrationMark::Dark);
  image.darkApplied = 1;
  SetModified(true);
  return true;
}

bool ImageDocument::ApplyMasterFlat(const image::FitsImage& flat) {
  if (image.flatApplied == 1) return false;
  if (!SameGeometry(image, flat)) return false;
  float* p = image.pixels.data();
  const float* f = flat.pixels.data();
  const float m = flat.rawMean;
  for (int i = 0; i < image.pixelCount; ++i) {
    // Each pixel is scaled by the flat's mean over its own flat value; pixels whose flat value is
    // 0 or less are left as they are. Example: a pixel of 200 with a mean of 1000 and a flat of
    // 800 becomes 250.
    if (f[i] > 0) p[i] = p[i] * m / f[i];
  }
  image.WriteCalibrationMark(image::FitsImage::CalibrationMark::Flat);
  image.flatApplied = 1;
  SetModified(true);
  return true;
}

// --- image commands -----------------------------------------------------------------

void ImageDocument::ForgetKnownObject() {
  // Clears the marked object's position, rate and angle, and hides its marker.
  image.knownObjectX = image.knownObjectY = 0;
  image.knownObjectRate = image.knownObjectAngle = 0;
  image.knownObjectShown = 0;
}

void ImageDocument::AfterFlip(uint8_t& toggle) {
  // The caller passes the flag of the flip it just made to the pixels; the flag is flipped here
  // before the display bitmap is rebuilt.
  toggle = toggle ? 0 : 1;
  SetModified(true);
  UpdateStatusTexts();
  BuildDisplayBitmap(1);
  // Found stars and the catalogue fit no longer lie where they were found.
  catalogOverlay = 0;
  image.starCount = 0;
  ForgetKnownObject();
  RefreshViews();
  UpdateAllViews(kHintImageChanged);
}

void ImageDocument::OnVerticalFlip() {
  if (!displayBitmap) return;
  image.FlipVertical();
  AfterFlip(flipped);
}

void ImageDocument::OnMirror() {
  if (!displayBitmap) return;
  image.MirrorHorizontal();
  AfterFlip(mirrored);
}

void ImageDocument::OnRotate180() {
  if (!displayBitmap || !image.HasBuffers()) return;
  // The flag is flipped before the pixels turn. Unlike AfterFlip, this leaves catalogOverlay and
  // starCount as they are.
  rotated180 = rotated180 ? 0 : 1;
  UpdateStatusTexts();
  image.Rotate180();
  SetModified(true);
  BuildDisplayBitmap(1);
  ForgetKnownObject();
  RefreshViews();
  UpdateAllViews(kHintImageChanged);
}

void ImageDocument::OnViewOrientation() {
  Application* app = Application::instance();
  if (!app) return;
  // The compass is drawn by the views; the picture keeps its overlays.
  app->orientationOverlay = app->orientationOverlay == 1 ? 0 : 1;
  RefreshViews();
  UpdateAllViews(kHintImageChanged);
}

void ImageDocument::OnViewObjectCross() {
  // Views are refreshed first, so the marker is drawn over a fresh picture and only when it is
  // shown. Its angle adds the image's rotation.
  image.knownObjectShown = image.knownObjectShown == 1 ? 0 : 1;
  RefreshViews();
  if (image.knownObjectShown == 1) {
    DrawMotionMarker(image.knownObjectX, image.knownObjectY, image.knownObjectRate,
                     image.knownObjectAngle + image.rotation);
  }
  UpdateAllViews(kHintImageChanged);
}

void ImageDocument::OnBinning2x2() {
  if (!image.HasBuffers()) return;
  // Example: a base name of m42 gives m42_2x2.fits in the image's own directory. The new file is
  // opened only if writing it succeeded.
  const std::string name = image.directory + image.baseName + "_2x2" + ".fits";
  if (image.WriteBinned2x2Fits(name)) {
    if (Application* app = Application::instance()) {
      app->OpenDocumentFile(QString::fromStdString(name));
    }
  }
}

void ImageDocument::AfterImageChange() {
  // The display is refreshed before the histogram statistics are computed from the changed pixels,
  // and the views are redrawn last.
  SetModified(true);
  image.RefreshDisplay();
  image.ComputeHistogramStats();
  RefreshViews();
  UpdateAllViews(kHintImageChanged);
}

void ImageDocument::OnGradient() {
  // Acts on every open document that has buffers, not only this one. The gradient is removed along
  // X, then along Y.
  for (ImageDocument* doc : AllDocuments()) {
    if (!doc->image.HasBuffers()) continue;
    doc->image.RefreshDisplay();
    doc->image.RemoveGradientX();
    doc->image.RemoveGradientY();
    doc->AfterImageChange();
  }
}

void ImageDocument::OnAutoFlat() {
  for (ImageDocument* doc : AllDocuments()) {
    if (!doc->image.HasBuffers()) continue;
    doc->image.ApplyAutoFlat();
    doc->AfterImageChange();
    // Marking the image as flat-applied makes a later ApplyMasterFlat refuse it.
    doc->image.WriteCalibrationMark(image::FitsImage::CalibrationMark::Flat);
    doc->image.flatApplied = 1;
  }
}

void ImageDocument::OnHotPixels() {
  // Runs on every document with buffers. Unlike the other image commands it skips
  // AfterImageChange, so the display refresh and histogram statistics are not redone here.
  for (ImageDocument* doc : AllDocuments()) {
    if (!doc->image.HasBuffers()) continue;
    doc->image.RemoveHotPixels(2, 2);
    doc->SetModified(true);
    doc->RefreshViews();
    doc->UpdateAllViews(kHintImageChanged);
  }
}

void ImageDocument::OnStatistics() {
  if (!image.HasBuffers()) return;
  // Opens a modal dialog that reads this image and the selection in buffer rows.
  StatisticsDialog dialog(MainWindow::instance());
  dialog.image = &image;
  dialog.selection = SelectionRectOfBitmap();
  dialog.exec();
}

StatisticsRect ImageDocument::SelectionRectOfBitmap() const {
  StatisticsRect rect;
  // With no bitmap, the default rectangle is returned.
  if (!displayBitmap) return rect;
  const int h = displayBitmap->height();
  // A polygon gives its bounding box, with rows flipped. Example: with h = 100 and points with y
  // from 10 to 30, top is 89 and bottom is 69. One or two points fall through to the rectangle.
  if (selectionPointCount > 2) {
    int minX = selectionPoints[0].first, maxX = minX;
    int minY = selectionPoints[0].second, maxY = minY;
    for (int i = 1; i < selectionPointCount; ++i) {
      minX = std::min(minX, selectionPoints[i].first);
      maxX = std::max(maxX, selectionPoints[i].first);
      minY = std::min(minY, selectionPoints[i].second);
      maxY = std::max(maxY, selectionPoints[i].second);
    }
    rect.left = minX;
    rect.right = maxX;
    rect.top = h - 1 - minY;  // the higher buffer row
    rect.bottom = h - 1 - maxY;
    return rect;
  }
  rect.left = image.selectionLeft;
  rect.right = image.selectionRight;
  // The image's own bottom and top fields are handed over swapped.
  rect.top = image.selectionBottom;
  rect.bottom = image.selectionTop;
  return rect;
}

void ImageDocument::RefreshAllDocuments() {
  if (!displayBitmap) return;
  // Rebuilds the palette and display bitmap of every document.
  for (ImageDocument* doc : AllDocuments()) {
    doc->ApplyDisplayPalette();
    doc->BuildDisplayBitmap(1);
    doc->UpdateAllViews(0);
  }
}

// --- picture effects ------------------------------------------------------------------

void ImageDocument::StartWorkerEffect(int commandId) {
  // Only one effect runs at a time. The thread gets a shared copy of the bitmap and works on a
  // second copy of it, so the displayed bitmap is never touched from the thread. A failed effect
  // leaves a null result.
  if (!displayBitmap || displayBitmap->empty() || workerRunning()) return;
  workerCommand = commandId;
  auto source = std::make_shared<image::IndexedBitmap>(*displayBitmap);
  workerThread_ = std::thread([this, source, commandId] {
    auto result = std::make_unique<image::IndexedBitmap>(*source);
    if (!ApplyPictureEffect(commandId, *result)) result.reset();
    workerResult_ = std::move(result);
    // The document takes the result on its own thread; a document that is
    // being destroyed joins this thread first and drops the call.
    QMetaObject::invokeMethod(this, "OnWorkerFinished", Qt::QueuedConnection);
  });
  RefreshCommandStates();
}

void ImageDocument::OnWorkerFinished() {
  // A thread that was already joined makes this call do nothing, so the queued call and
  // FinishWorkerEffect cannot take a result twice. The join also makes the thread's write to
  // workerResult_ visible before it is read.
  if (!workerThread_.joinable()) return;
  workerThread_.join();
  TakeWorkerResult();
}

// Blocks until the worker ends, then takes its result at once.
void ImageDocument::FinishWorkerEffect() { OnWorkerFinished(); }

void ImageDocument::TakeWorkerResult() {
  // Moving the result out takes it exactly once. With no result or no bitmap, only the command
  // states are refreshed.
  std::unique_ptr<image::IndexedBitmap> result = std::move(workerResult_);
  if (result && displayBitmap) {
    // The current picture becomes the undo copy, and any redo copies are dropped.
    PushUndoImage();
    // The result still carries the palette from when the effect started; the current palette keeps
    // any level changes made while it ran.
    result->palette() = displayBitmap->palette();
    displayBitmap = std::move(result);
    RebuildPicture();
    UpdateAllViews(kHintImageChanged);
  }
  RefreshCommandStates();
}

// --- catalogue stars ----------------------------------------------------------------------

int ImageDocument::FindCatalogStarNear(int x, int y) const {
  // Delegates to starMatcher; a negative index means no star is near, as ToggleCatalogStarAt
  // relies on.
  return app::FindCatalogStarNear(starMatcher, x, y);
}

QString ImageDocument::FormatCatalogStarText(int index) const {
  return QString::fromStdString(app::FormatCatalogStarText(starMatcher, index));
}

int ImageDocument::ToggleCatalogStarAt(int x, int y) {
  // When a star is found, its state is toggled, shown in pane 0 and reported through
  // CatalogStarsChanged. The index, or -1, is returned.
  const int i = FindCatalogStarNear(x, y);
  if (i < 0) return -1;
  ToggleCatalogStar(starMatcher, i);
  ShowCatalogStarState(i);
  CatalogStarsChanged();
  return i;
}

void ImageDocument::ShowCatalogStarState(int index) {
  // The pane shows the star's text followed by its state suffix.
  SetPane(0, FormatCatalogStarText(index) +
                 QString::fromStdString(CatalogStarStateSuffix(starMatcher, index)));
}

}  // namespace velmora::app
