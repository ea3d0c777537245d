#include "app/ui/window/application.h"

#include <QApplication>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>

#include "app/core/mpc_header_file.h"
#include "app/ui/catalog/catalog_commands.h"
#include "app/ui/controls/fetch_progress.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "app/ui/window/image_view.h"
#include "app/ui/window/image_window.h"
#include "app/ui/window/main_window.h"
#include "app/ui/window/qt_services.h"
#include "app/ui/window/workspace.h"
#include "platform/message_service.h"
#include "platform/win_file.h"
#include "platform/win_path.h"

namespace velmora::app {
namespace {

Application* theApp = nullptr;

std::string ExtensionOf(const std::string& path) {
  const size_t slash = path.find_last_of('\\');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot + 1);
}

}  // namespace

Application* Application::instance() { return theApp; }

QSettings Application::Profile() { return QSettings("Corvalence", "Velmora"); }

Application::Application() {
  theApp = this;
  std::optional<std::string> current;
  try {
    current = platform::CurrentFolderWindows();
  } catch (const platform::PathError&) {
  }
  files = StartupFilesFor(current);
  if (!current) {
    platform::ShowMessage(
        "The folder Velmora was started in cannot be read (was it deleted?).\n"
        "Its settings, MPC header and reports are kept in " +
        files.startFolder + " instead.");
  }
  settingsLoad = LoadSettings(files, settings);
  startFolder = files.startFolder;
}

Application::~Application() {
  fetchProgress_.reset();
  mainWindow_.reset();
  if (theApp == this) theApp = nullptr;
}

void Application::ReadProfile() {
  QSettings profile = Profile();
  profile.beginGroup("TextTool");
  textTool.faceName = profile.value("lfFaceName", "Times New Roman").toString().left(31);
  textTool.charSet = profile.value("lfCharSet", 238).toUInt() & 0xFF;
  textTool.weight = static_cast<int>(profile.value("lfWeight", 0).toUInt());
  textTool.italic = profile.value("lfItalic", 0).toUInt() & 0xFF;
  textTool.underline = profile.value("lfUnderline", 0).toUInt() & 0xFF;
  textTool.foreground = profile.value("fcolor", 0xA0FFFF).toUInt();
  textTool.background = profile.value("bcolor", 0xA05000).toUInt();
  textTool.opaque = profile.value("opaque", 1).toUInt() & 0xFF;
  textTool.opacity = static_cast<float>(profile.value("opacity", 0).toUInt()) / 100.0f;
  textTool.roundRadius = profile.value("roundradius", 25).toUInt() & 0xFF;
  textTool.antialias = profile.value("antialias", 1).toUInt() & 0xFF;
  profile.endGroup();
  profile.beginGroup("Options");
  const float fraction = static_cast<float>(profile.value("JpegQualityF", 0).toUInt()) * 0.001f;
  jpegQuality = static_cast<float>(profile.value("JpegQualityI", 90).toUInt()) + fraction;
  jpegOptions = static_cast<int>(profile.value("JpegOptions", 0).toUInt());
  profile.endGroup();
  profile.beginGroup("General");
  documentType = static_cast<int>(profile.value("DocType", 0).toUInt());
  menuStyle = static_cast<int>(profile.value("MenuStyle", 1).toUInt());
  profile.endGroup();
}

bool Application::InitInstance(const QStringList& arguments) {
  lastImageFolder.clear();
  mainWindow_ = std::make_unique<MainWindow>();
  AttachProgressToFrame(mainWindow_.get());
  fetchProgress_ = std::make_unique<ScopedFetchProgress>();
  ReadProfile();
  const bool maximized = Profile().value("Screen/maximized", 0).toUInt() != 0;
  if (maximized) {
    mainWindow_->showMaximized();
  } else {
    mainWindow_->show();
  }
  // Lay the window out before an image window is fitted into it.
  QCoreApplication::processEvents();
  // A file named on the command line that cannot be opened is reported by
  // the document's open; the program still starts, without it.
  if (!arguments.isEmpty() && !arguments.front().isEmpty()) {
    QString path = arguments.front();
    if (!platform::HasDriveLetter(path.toStdString())) {
      path = QString::fromStdString(
          platform::ToWindows(std::filesystem::absolute(path.toStdString())));
    }
    OpenDocumentFile(path);
  }
  LoadCentroidSetup(centroidSetup);
  return true;
}

std::vector<ImageDocument*> Application::Documents() const { return documents_; }

void Application::RegisterDocument(ImageDocument* document) { documents_.push_back(document); }

void Application::UnregisterDocument(ImageDocument* document) {
  documents_.erase(std::remove(documents_.begin(), documents_.end(), document), documents_.end());
}

int Application::CountOpenImages() const { return static_cast<int>(documents_.size()); }

ImageDocument* Application::ActiveDocument() const {
  if (!mainWindow_) return nullptr;
  QMdiSubWindow* active = mainWindow_->workspace()->activeSubWindow();
  if (!active) active = mainWindow_->workspace()->currentSubWindow();
  auto* frame = qobject_cast<ImageWindow*>(active);
  if (!frame) return nullptr;
  ImageDocument* doc = frame->document();
  return std::find(documents_.begin(), documents_.end(), doc) != documents_.end() ? doc : nullptr;
}

ImageDocument* Application::OpenDocumentFile(const QString& windowsPath) {
  for (ImageDocument* doc : documents_) {
    if (doc->pathName().compare(windowsPath, Qt::CaseInsensitive) == 0) {
      for (QMdiSubWindow* window : mainWindow_->workspace()->subWindowList()) {
        auto* frame = qobject_cast<ImageWindow*>(window);
        if (frame && frame->document() == doc) mainWindow_->workspace()->setActiveSubWindow(frame);
      }
      return doc;
    }
  }
  auto* doc = new ImageDocument();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool opened = doc->OnOpenDocument(windowsPath);
  QApplication::restoreOverrideCursor();
  if (!opened) {
    delete doc;
    return nullptr;
  }
  auto* frame = new ImageWindow(doc);
  mainWindow_->workspace()->addSubWindow(frame);
  frame->show();
  mainWindow_->workspace()->setActiveSubWindow(frame);
  doc->UpdateAllViews(kHintImageChanged);
  // Start in the middle of the picture.
  if (ImageView* view = frame->view()) {
    view->SetScrollPosition(
        {view->horizontalScrollBar()->maximum() / 2, view->verticalScrollBar()->maximum() / 2});
  }
  doc->UpdateStatusTexts();
  mainWindow_->AddRecentFile(windowsPath);
  // In automatic processing every opened image is searched for stars and
  // matched against its catalogue at once.
  if (automaticProcessing == 1) {
    automaticFailure = "catalogue matching: not run";
    OnStarFinding(*doc);
    OnMatching(*doc);
  }
  return doc;
}

ImageDocument* Application::NewDocument(const QString& title) {
  auto* doc = new ImageDocument();
  doc->SetTitle(title);
  auto* frame = new ImageWindow(doc);
  mainWindow_->workspace()->addSubWindow(frame);
  frame->show();
  return doc;
}

int Application::PromptForFileNames(std::vector<std::string>& names, const std::string& filter,
                                    int maximum) {
  platform::OpenFileRequest request;
  request.caption = "Open";
  request.multiple = true;
  if (lastImageFolder.size() > 2) request.initialFolder = lastImageFolder;
  // The filter text is "description|patterns|description|patterns|".
  size_t at = 0;
  while (at < filter.size()) {
    const size_t bar = filter.find('|', at);
    if (bar == std::string::npos) break;
    const size_t next = filter.find('|', bar + 1);
    if (next == std::string::npos) break;
    request.filters.push_back(
        {filter.substr(at, bar - at), filter.substr(bar + 1, next - bar - 1)});
    at = next + 1;
  }
  std::vector<std::string> chosen = platform::Messages().PickOpenFiles(request);
  if (chosen.empty() || static_cast<int>(chosen.size()) > maximum) return 0;
  names = chosen;
  return static_cast<int>(names.size());
}

void Application::OnOpenImages() {
  std::vector<std::string> names;
  const int count = PromptForFileNames(names,
                                       "fits (*.fit, *.fits, *.fts, *.obf, *.fz) "
                                       "|*.fit;*.fits;*.fts;*.obf;*.fz| All files (*.*)|*.*|",
                                       1000);
  if (count == 0) return;
  OpenImageFiles(names);
}

void Application::OpenImageFiles(const std::vector<std::string>& names) {
  if (names.empty()) return;
  automaticProcessing = 0;
  for (const std::string& name : names) {
    const std::string extension = ExtensionOf(name);
    if (extension == "fz" || extension == "FZ") {
      ExpandCompressedFits(name);
    } else {
      OpenDocumentFile(QString::fromStdString(name));
    }
  }
}

void Application::ExpandCompressedFits(const std::string& windowsPath) {
  const QString funpack = QStandardPaths::findExecutable("funpack");
  if (funpack.isEmpty()) {
    platform::ShowMessage("Funpack.exe    not found ! ");
    return;
  }
  const std::filesystem::path native = platform::ToNative(windowsPath);
  // The tool is given the file as one argument: no shell ever sees the name.
  QProcess process;
  process.start(funpack, {QString::fromStdString(native.string())});
  const bool finished = process.waitForFinished(10 * 60 * 1000);
  std::filesystem::path expanded = native;
  expanded.replace_extension();  // "a.fits.fz" -> "a.fits"
  std::error_code ec;
  const bool ok = finished && process.exitStatus() == QProcess::NormalExit &&
                  process.exitCode() == 0 && std::filesystem::exists(expanded, ec);
  if (!ok) {
    const QString detail = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    platform::ShowMessage(windowsPath + "\n\n decompression failed  !!! " +
                          (detail.isEmpty() ? std::string() : "\n\n" + detail.toStdString()));
    return;
  }
  // A file without a FITS extension of its own gets ".fit", so it opens as an image.
  if (image::FitsImage::ImageTypeFromExtension(expanded.extension().string().substr(
          expanded.extension().empty() ? 0 : 1)) != image::kImageTypeFits) {
    std::filesystem::path renamed = expanded;
    renamed += ".fit";
    std::filesystem::rename(expanded, renamed, ec);
    if (!ec) expanded = renamed;
  }
  // The message names the file the user will open.
  platform::ShowMessage(windowsPath + "\n\n  decompressed to  " + platform::ToWindows(expanded) +
                        " ");
}

void Application::OnSaveAllImages() {
  if (platform::ShowMessage("Save all images with a new name as   oldnamefile_P.fit   ?",
                            platform::Buttons::YesNo) != platform::Answer::Yes) {
    return;
  }
  for (ImageDocument* doc : documents_) {
    const image::FitsImage& img = doc->image;
    const std::string name = img.baseName + "_P." + img.extension;
    if (!doc->image.SaveFitsWithObjectList(img.directory + name)) {
      platform::ShowMessage("Error to save " + name);
      return;
    }
  }
  platform::ShowMessage("All images were successfully saved !!");
}

void Application::OnCloseAllImages() {
  if (!mainWindow_) return;
  for (QMdiSubWindow* window : mainWindow_->workspace()->subWindowList()) window->close();
}

}  // namespace velmora::app
