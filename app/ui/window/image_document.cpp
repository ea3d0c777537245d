#include "app/ui/window/image_document.h"

#include <QApplication>
#include <QFileInfo>
#include <QPrinter>
#include <algorithm>
#include <cmath>

#include "app/core/catalog_overlay.h"
#include "app/core/fits_load_settings_from.h"
#include "app/ui/window/application.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/file_types.h"
#include "app/ui/window/image_view.h"
#include "app/ui/window/main_window.h"
#include "catalog/sky_projection.h"
#include "image/fits_load_settings.h"
#include "pipeline/star_match_file.h"
#include "platform/message_service.h"
#include "platform/qt/windows_path_print_dialog.h"
#include "platform/stop_request.h"
#include "platform/win_file.h"
#include "platform/win_path.h"

namespace velmora::app {
namespace {

// The reader's settings for this program's settings record.
QString OrientationText(uint8_t rotated, uint8_t flipped, uint8_t mirrored) {
  if (rotated) {
    if (flipped && mirrored) return "R+FM";
    if (flipped) return "R+F";
    if (mirrored) return "R+M";
    return "R180";
  }
  if (flipped && mirrored) return "F+M";
  if (flipped) return "Flip";
  if (mirrored) return "Mir.";
  return "----";
}

QList<QRgb> ColourTable(const image::Palette& palette) {
  QList<QRgb> colours(256);
  for (int i = 0; i < 256; ++i)
    colours[i] = qRgb(palette[i].red, palette[i].green, palette[i].blue);
  return colours;
}

}  // namespace

void ScaleSquareToDisc(float& a, float& b) {
  if (a == 0 && b == 0) return;
  const double d = std::sqrt(static_cast<double>(a) * a + static_cast<double>(b) * b);
  const double m = std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b);
  const double factor = d / m;
  a = static_cast<float>(a * factor);
  b = static_cast<float>(b * factor);
}

ImageDocument::ImageDocument() {
  if (auto* app = Application::instance()) app->RegisterDocument(this);
}

ImageDocument::~ImageDocument() {
  if (workerThread_.joinable()) workerThread_.join();
  if (auto* app = Application::instance()) app->UnregisterDocument(this);
}

namespace {

// Where the extension's dot is: the last '.' of the file name itself, so a
// dot in a folder name (a night's folder named after its date) is none.
int ExtensionDot(const QString& name) {
  const int dot = name.lastIndexOf('.');
  const int separator = std::max(name.lastIndexOf('\\'), name.lastIndexOf('/'));
  return dot > separator ? dot : -1;
}

// Whether the text after a name's last dot names a file type ("fit", "jpg",
// "png"): a dot that only parts numbers, as in a name after a date
// ("C2026A1_2026.03.14"), begins none, and the name gets the type it is
// saved as.
bool IsTypeExtension(const QString& extension) {
  return std::any_of(extension.begin(), extension.end(), [](QChar c) { return c.isLetter(); });
}

// The name without the extension of its type, when it has one.
QString WithoutTypeExtension(const QString& name) {
  return IsTypeExtension(ImageDocument::GetExtension(name)) ? ImageDocument::RemoveExtension(name)
                                                            : name;
}

}  // namespace

QString ImageDocument::GetExtension(const QString& name) {
  const int dot = ExtensionDot(name);
  return dot < 0 ? QString() : name.mid(dot + 1);
}

QString ImageDocument::RemoveExtension(const QString& name) {
  const int dot = ExtensionDot(name);
  return dot < 0 ? name : name.left(dot);
}

void ImageDocument::AddView(ImageView* view) { views_.push_back(view); }

void ImageDocument::RemoveView(ImageView* view) {
  views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

void ImageDocument::UpdateAllViews(int hint) {
  for (ImageView* view : views_) view->OnUpdate(hint);
}

void ImageDocument::SetPathName(const QString& windowsPath) {
  pathName_ = windowsPath;
  const int slash = windowsPath.lastIndexOf('\\');
  SetTitle(slash < 0 ? windowsPath : windowsPath.mid(slash + 1));
}

void ImageDocument::SetTitle(const QString& title) {
  title_ = title;
  emit titleChanged(title_);
}

bool ImageDocument::OpenImageFile(const std::string& windowsPath) {
  Application* app = Application::instance();
  image::FitsLoadSettings settings = FitsLoadSettingsFrom(app->settings);
  auto bitmap = std::make_unique<image::IndexedBitmap>();
  if (!image::OpenImageForDisplay(image, windowsPath, settings, app->displayInverted, *bitmap)) {
    return false;
  }
  // The reader writes back what it learnt of the image's orientation.
  StoreLearntOrientation(settings, app->settings);
  if (!settings.lastImageFolder.empty()) app->lastImageFolder = settings.lastImageFolder;
  displayBitmap = std::move(bitmap);
  RebuildPicture();
  return true;
}

bool ImageDocument::OnOpenDocument(const QString& windowsPath) {
  displayBitmap = std::make_unique<image::IndexedBitmap>();
  if (!OpenImageFile(windowsPath.toStdString())) {
    displayBitmap.reset();
    picture_ = QImage();
    // A reading the user stopped is no error.
    if (!platform::StopRequested()) platform::ShowMessage("FITS READ ERROR..");
    return false;
  }
  if (image.bitpix == -64) {
    // Shown only as a 32-bit copy, written beside the original.
    const std::string copy = image.directory + image.baseName + "_32bit." + image.extension;
    bool write = true;
    if (platform::FileExists(copy)) {
      write = platform::ConfirmDroppingWork(copy + "\n\n already exists: overwrite ?");
    }
    if (write) image.SaveFitsWithObjectList(copy);
    displayBitmap.reset();
    picture_ = QImage();
    if (write) {
      platform::ShowMessage(
          "The file has been converted to 32-bit Floating Point  \n\nNew file is : " +
          image.baseName + "_32bit." + image.extension);
    }
    return false;
  }
  SetPathName(windowsPath);
  PrepareOpenedImage();
  return true;
}

void ImageDocument::PrepareOpenedImage() {
  Application* app = Application::instance();
  DrawMarkedObjects();
  if (app->applyDark == 1 || app->applyFlat == 1) {
    CalibrateWithMasters();
    // The display is made again from the calibrated pixels.
    image.ComputeLoadStatistics();
    if (image.minLevel == image.maxLevel) image.minLevel -= 1;
    if (image.maxLevel > 65535) image.maxLevel = 3 * image.rawMean;
    image.displayScale = static_cast<float>(
        65535.0 / (static_cast<double>(image.maxLevel) - static_cast<double>(image.minLevel)));
    image.RefreshDisplay();
    image.maxLevel = 65535;
    image.minLevel = 0;
    image.saturation = 65535;
    image.meanLevel = (image.rawMean - image.displayOffset) * image.displayScale;
    image.ComputeHistogramStats();
    BuildDisplayBitmap(1);
  }
  CleanHotPixelsIfSwitched();
  ApplyDisplayPalette();
  UpdateStatusTexts();
  RefreshViews();
}

void ImageDocument::ReloadFromFile() {
  // After a failed reload the window has no picture and the image record
  // has been emptied; the document's own path lets the user try again once
  // the file is back.
  std::string path;
  if (displayBitmap && image.HasBuffers()) {
    path = image.directory + image.baseName + "." + image.extension;
  } else if (!displayBitmap && !pathName_.isEmpty()) {
    path = pathName_.toStdString();
  } else {
    return;
  }
  if (!OpenImageFile(path)) {
    platform::ShowMessage("fits error");
    displayBitmap.reset();
    picture_ = QImage();
    UpdateAllViews(kHintImageChanged);
    return;
  }
  // The file is read as it lies on disk, unturned, and shown as a fresh
  // open shows it: the same calibration, display levels and star-finding
  // levels (the load's statistics are not taken again from the pixels the
  // display scaling has already been made from).
  flipped = mirrored = rotated180 = 0;
  SetModified(false);
  image.starCount = 0;
  catalogOverlay = 0;
  PrepareOpenedImage();
  UpdateAllViews(kHintImageChanged);
}

bool ImageDocument::BuildDisplayBitmap(int source) {
  if (!image.HasBuffers()) return false;
  if (!displayBitmap) displayBitmap = std::make_unique<image::IndexedBitmap>();
  if (!image::BuildDisplayBitmap(image, source, *displayBitmap)) return false;
  displayBitmap->palette() = image::MakeDisplayPalette(image);
  if (markedObjectsShown) image::DrawMarkedObjects(*displayBitmap, image);
  RebuildPicture();
  return true;
}

void ImageDocument::RefreshViews() {
  // Found stars are drawn over the picture of the backup buffer: the star
  // finder's preparation may leave its detection mask in the display buffer.
  const bool foundStars = catalogOverlay == 0 && image.starCount > 0;
  if (!BuildDisplayBitmap(foundStars ? 2 : 1)) return;
  DrawShownOverlays();
  for (ImageView* view : views_) view->viewport()->update();
}

void ImageDocument::DrawShownOverlays() {
  if (!displayBitmap || displayBitmap->empty()) return;
  app::DrawShownStars(*displayBitmap, image, starMatcher, catalogOverlay == 1);
  if (image.knownObjectShown == 1) {
    // Drawn where it lies in the image; "Object Cross" itself reports a
    // marker outside the field.
    catalog::DrawMotionMarker(*displayBitmap, image, image.knownObjectX, image.knownObjectY,
                              image.knownObjectRate, image.knownObjectAngle + image.rotation);
  }
  RebuildPicture();
}

void ImageDocument::CatalogStarsChanged() {
  RefreshViews();
  UpdateAllViews(kHintImageChanged);
  // Spotwell and the reduction take their stars from the star match file.
  if (catalogOverlay == 1 && HasCatalogStars()) pipeline::WriteStarMatchFile(image, starMatcher);
}

void ImageDocument::DrawMarkedObjects() {
  if (!displayBitmap || !markedObjectsShown) return;
  image::DrawMarkedObjects(*displayBitmap, image);
  RebuildPicture();
}

void ImageDocument::ApplyDisplayPalette() {
  if (!displayBitmap) return;
  displayBitmap->palette() = image::MakeDisplayPalette(image);
  if (!picture_.isNull() && picture_.width() == displayBitmap->width() &&
      picture_.height() == displayBitmap->height()) {
    // The pixels are palette indexes: a new palette is only a new colour table.
    picture_.setColorTable(ColourTable(displayBitmap->palette()));
  } else {
    RebuildPicture();
  }
  UpdateAllViews(kHintImageChanged);
}

void ImageDocument::CleanHotPixelsIfSwitched() {
  const Application* app = Application::instance();
  if (!app || app->cleanHotPixels != 1) return;
  image.RemoveHotPixels(2, 2);
  SetModified(true);
  UpdateAllViews(kHintImageChanged);
}

void ImageDocument::CalibrateWithMasters() {
  Application* app = Application::instance();
  if (!app) return;
  if (app->applyDark == 1 && image.darkApplied == 0) ApplyMasterDark(app->masterDark);
  if (app->applyFlat == 1 && image.flatApplied == 0) ApplyMasterFlat(app->masterFlat);
}

void ImageDocument::RebuildPicture() { WrapBitmapInPicture(); }

void ImageDocument::WrapBitmapInPicture() const {
  if (!displayBitmap || displayBitmap->empty()) {
    picture_ = QImage();
    return;
  }
  // The picture shows the bitmap's own pixels, which keep screen rows top
  // first as the picture does: no second copy of the image is made, and
  // what is drawn into the bitmap is in the picture at once.
  const int w = displayBitmap->width(), h = displayBitmap->height();
  picture_ = QImage(displayBitmap->bits().data(), w, h, w, QImage::Format_Indexed8);
  picture_.setColorTable(ColourTable(displayBitmap->palette()));
}

const QImage& ImageDocument::picture() const {
  // A bitmap replaced or resized since the picture was made leaves it
  // pointing at memory the bitmap no longer holds: it is made again.
  const bool stale = displayBitmap && !displayBitmap->empty()
                         ? picture_.isNull() ||
                               picture_.constBits() != displayBitmap->bits().data() ||
                               picture_.width() != displayBitmap->width() ||
                               picture_.height() != displayBitmap->height()
                         : !picture_.isNull();
  if (stale) WrapBitmapInPicture();
  return picture_;
}

bool ImageDocument::OnSaveDocument(const QString& windowsPath) {
  const QString extension = GetExtension(windowsPath).toUpper();
  const int type = image::FitsImage::ImageTypeFromExtension(extension.toStdString());
  // A save that cannot write the file it names says why, so the user
  // never takes an unsaved image for a saved one.
  if (extension.isEmpty() || type == image::kImageTypeOther) {
    platform::ShowMessage(windowsPath.toStdString() +
                          "\n\nnot saved: the name must end in .fit, .fits, .fts or .jpg ");
    return false;
  }
  if (type == image::kImageTypeFits && !image.HasBuffers()) {
    platform::ShowMessage(windowsPath.toStdString() +
                          "\n\nnot saved: this picture has no FITS pixels; save it as .jpg ");
    return false;
  }
  bool ok = false;
  if (type == image::kImageTypeFits) {
    ok = image.SaveFitsWithObjectList(windowsPath.toStdString());  // says why it failed
  } else {
    // What is written is the displayed picture in grey, overlays included;
    // the live picture keeps its colours.
    QImage grey = picture_.convertToFormat(QImage::Format_Grayscale8);
    const Application* app = Application::instance();
    const std::string native = platform::ToNative(windowsPath.toStdString()).string();
    ok = !grey.isNull() &&
         grey.save(QString::fromStdString(native), "JPG", static_cast<int>(app->jpegQuality));
    if (!ok) platform::ShowMessage("Can't save the JPEG file " + windowsPath.toStdString());
  }
  UpdateStatusTexts();
  return ok;
}

QString ImageDocument::DefaultSaveExtension() const {
  const QString own = GetExtension(pathName_);
  if (!own.isEmpty() &&
      IsImageTypeWritable(image::FitsImage::ImageTypeFromExtension(own.toStdString()))) {
    return own;
  }
  return image.HasBuffers() ? "fit" : "jpg";
}

bool ImageDocument::DoSave(const QString& windowsPath, bool replace) {
  if (!displayBitmap) return false;
  QString newName = windowsPath;
  const bool writable =
      !newName.isEmpty() && IsImageTypeWritable(image::FitsImage::ImageTypeFromExtension(
                                GetExtension(newName).toStdString()));
  // A file that exists (the frame as it was taken, most of the time) is
  // replaced only through the save dialog, which asks before it overwrites.
  const bool replacesFile = writable && platform::FileExists(newName.toStdString());
  if (!writable || replacesFile) {
    QString proposal = replacesFile ? newName : WithoutTypeExtension(pathName_);
    if (replace && proposal.isEmpty()) {
      proposal = WithoutTypeExtension(title_);
      for (QChar c : QString("#%;/\\")) {
        if (proposal.contains(c)) proposal = "UntitledImage";
      }
    }
    platform::SaveFileRequest request;
    request.caption = "Save image file";
    request.initialName = proposal.toStdString();
    request.filters = ImageTypeFilters(FileDirection::Save);
    // The proposal is the name without its extension: a name confirmed as
    // proposed is saved as the type the image came in.
    request.defaultExtension = DefaultSaveExtension().toStdString();
    auto chosen = platform::Messages().PickSaveFile(request);
    if (!chosen) return false;
    newName = QString::fromStdString(*chosen);
    if (!IsTypeExtension(GetExtension(newName))) {
      if (newName.endsWith('.')) newName.chop(1);
      newName += "." + DefaultSaveExtension();
      // The picker asked about the name without it.
      if (platform::FileExists(newName.toStdString()) &&
          !platform::ConfirmDroppingWork(newName.toStdString() +
                                         " already exists.\nDo you want to replace it?")) {
        return false;
      }
    }
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool ok = OnSaveDocument(newName);
  QApplication::restoreOverrideCursor();
  // A failed save goes through the writer's temporary file, so an existing
  // file of that name is still whole and is never deleted here.
  if (!ok) return false;
  if (replace) {
    SetPathName(newName);
    SetModified(false);
    // The file the image now is heads the recent files: reopening it gives
    // the saved image, not the file it was opened from.
    if (MainWindow* frame = MainWindow::instance()) frame->AddRecentFile(newName);
    // The image now is that file: reload, work files and object list
    // follow its name.
    if (image::FitsImage::ImageTypeFromExtension(GetExtension(newName).toStdString()) ==
        image::kImageTypeFits) {
      image.TakeFileName(newName.toStdString());
    }
  }
  return true;
}

void ImageDocument::UpdateStatusTexts() {
  if (!displayBitmap) return;
  MainWindow* frame = MainWindow::instance();
  if (!frame) return;
  frame->SetPaneText(4, QString::asprintf("%dx%dx%d", displayBitmap->width(),
                                          displayBitmap->height(), std::abs(image.bitpix)));
  frame->SetPaneText(3, OrientationText(rotated180, flipped, mirrored));
  // The zoom pane speaks of the image whose size and orientation it stands
  // beside, also after another image's window was active.
  frame->SetPaneText(2, zoomText_);
}

void ImageDocument::Print() {
  if (views_.empty()) return;
  QPrinter printer(QPrinter::HighResolution);
  platform::WindowsPathPrintDialog dialog(&printer, MainWindow::instance());
  if (dialog.exec() != QDialog::Accepted) return;
  views_.front()->PrintTo(printer);
}

}  // namespace velmora::app
