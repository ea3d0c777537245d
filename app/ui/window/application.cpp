/*
 * Holds the single application object. Construction records it as the instance, finds the start
 * folder and loads the settings file. InitInstance then builds the main window, reads the registry
 * profile and opens a file named on the command line. A list of document pointers, kept by
 * RegisterDocument and UnregisterDocument, is what ActiveDocument, OpenDocumentFile and the
 * all-images commands consult. File opening funnels through OpenDocumentFile, which reuses a
 * document already open on the same path, while ".fz" names are sent to expansion instead.
 */
#include "app/ui/window/application.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QScrollBar>

#include "app/core/compressed_fits_expansion.h"
#include "app/core/compressed_fits_name.h"
#include "app/core/mpc_header_file.h"
#include "app/ui/catalog/catalog_commands.h"
#include "app/ui/controls/fetch_progress.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "app/ui/window/image_view.h"
#include "app/ui/window/image_window.h"
#include "app/ui/window/main_window.h"
#include "app/ui/window/profile_reader.h"
#include "app/ui/window/qt_services.h"
#include "app/ui/window/workspace.h"
#include "platform/message_service.h"
#include "platform/win_file.h"
#include "platform/win_path.h"

namespace velmora::app {
namespace {

// Set by the constructor and cleared only by that same object's destructor, so instance() is null
// before construction and after destruction.
Application* theApp = nullptr;

}  // namespace

Application* Application::instance() { return theApp; }

QSettings Application::Profile() { return QSettings("Corvalence", "Velmora"); }

Application::Application() {
  theApp = this;
  std::optional<std::string> current;
  // An unreadable current folder is not fatal: the PathError is swallowed and current stays empty.
  // The settings then go to files.startFolder, which the message below names.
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
  // Released before the main window, the reverse of the order in which InitInstance creates them.
  fetchProgress_.reset();
  mainWindow_.reset();
  if (theApp == this) theApp = nullptr;
}

// Each value is read through ProfileReader with its lower bound, upper bound and default. Values
// out of range are reported together by ReportOutOfRange at the end.
void Application::ReadProfile() {
  QSettings profile = Profile();
  ProfileReader read(profile);
  profile.beginGroup("TextTool");
  textTool.faceName = profile.value("lfFaceName", "Times New Roman").toString().left(31);
  textTool.charSet = static_cast<int>(read.Number("lfCharSet", 0, 255, 238));
  textTool.weight = static_cast<int>(read.Number("lfWeight", 0, 1000, 0));
  textTool.italic = static_cast<int>(read.Number("lfItalic", 0, 1, 0));
  textTool.underline = static_cast<int>(read.Number("lfUnderline", 0, 1, 0));
  textTool.foreground = static_cast<unsigned>(read.Number("fcolor", 0, 0xFFFFFF, 0xA0FFFF));
  textTool.background = static_cast<unsigned>(read.Number("bcolor", 0, 0xFFFFFF, 0xA05000));
  textTool.opaque = static_cast<int>(read.Number("opaque", 0, 1, 1));
  // Stored as a percentage, so a profile value of 40 gives an opacity of 0.4.
  textTool.opacity = static_cast<float>(read.Number("opacity", 0, 100, 0)) / 100.0f;
  textTool.roundRadius = static_cast<int>(read.Number("roundradius", 0, 100, 25));
  textTool.antialias = static_cast<int>(read.Number("antialias", 0, 1, 1));
  profile.endGroup();
  profile.beginGroup("Options");
  // The quality is kept as an integer part plus thousandths. For example, I = 85 and F = 250 give
  // 85.25, while I = 100 and F = 999 give 100.999, which the next lines clamp to 100.
  const float fraction = static_cast<float>(read.Number("JpegQualityF", 0, 999, 0)) * 0.001f;
  jpegQuality = static_cast<float>(read.Number("JpegQualityI", 0, 100, 90)) + fraction;
  if (jpegQuality > 100) jpegQuality = 100;
  jpegOptions = static_cast<int>(read.Number("JpegOptions", 0, 0xFFFF, 0));
  profile.endGroup();
  profile.beginGroup("General");
  documentType = static_cast<int>(read.Number("DocType", 0, 255, 0));
  menuStyle = static_cast<int>(read.Number("MenuStyle", 0, 255, 1));
  profile.endGroup();
  profile.beginGroup("Screen");
  maximizedAtStart = read.Number("maximized", 0, 1, 0) != 0;
  profile.endGroup();
  read.ReportOutOfRange();
}

bool Application::InitInstance(const QStringList& arguments) {
  lastImageFolder.clear();
  mainWindow_ = std::make_unique<MainWindow>();
  AttachProgressToFrame(mainWindow_.get());
  fetchProgress_ = std::make_unique<ScopedFetchProgress>();
  // The profile is read before the window is shown because it decides whether the window starts
  // maximized.
  ReadProfile();
  if (maximizedAtStart) {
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
    // A path without a drive letter is treated as relative: it is made absolute and converted to
    // Windows form before being opened.
    if (!platform::HasDriveLetter(path.toStdString())) {
      path = QString::fromStdString(
          platform::ToWindows(std::filesystem::absolute(path.toStdString())));
    }
    OpenDocumentFile(path);
  }
  // The centroid setup is loaded last, after any command-line file has opened.
  LoadCentroidSetup(centroidSetup);
  return true;
}

std::vector<ImageDocument*> Application::Documents() const { return documents_; }

void Application::RegisterDocument(ImageDocument* document) { documents_.push_back(document); }

void Application::UnregisterDocument(ImageDocument* document) {
  documents_.erase(std::remove(documents_.begin(), documents_.end(), document), documents_.end());
}

int Application::CountOpenImages() const { return static_cast<int>(documents_.size()); }

// Falls back to the current subwindow when none is active. Returns null for a frame that is not an
// ImageWindow, or for a document that is no longer in the list.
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
  // Paths compare case-insensitively, so "C:\A.FIT" finds a document opened as "c:\a.fit". Its
  // window is activated and the file is not read again.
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
  // The cursor is restored before the result is checked, so a failed open does not leave the wait
  // cursor showing.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool opened = doc->OnOpenDocument(windowsPath);
  QApplication::restoreOverrideCursor();
  if (!opened) {
    // A failed document is deleted before any window is made for it.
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
    // Scrolls each bar to half its maximum; a maximum of 800 gives 400.
    view->SetScrollPosition(
        {view->horizontalScrollBar()->maximum() / 2, view->verticalScrollBar()->maximum() / 2});
  }
  doc->UpdateStatusTexts();
  mainWindow_->AddRecentFile(windowsPath);
  // In automatic processing every opened image is searched for stars and
  // matched against its catalogue at once.
  if (automaticProcessing == 1) {
    // Set before the run. By the field's rule it is emptied only once the star match file is
    // written.
    automaticFailure = "catalogue matching: not run";
    OnStarFinding(*doc);
    OnMatching(*doc);
  }
  return doc;
}

ImageDocument* Application::NewDocument(const QString& title) {
  // Unlike OpenDocumentFile, the new window is not activated, no views are updated and no file is
  // read.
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
  // A remembered folder of two characters or fewer, such as an empty one or a bare "C:", is
  // ignored.
  if (lastImageFolder.size() > 2) request.initialFolder = lastImageFolder;
  // The filter text is "description|patterns|description|patterns|".
  size_t at = 0;
  // Pairs are cut at bars. The filter passed by OnOpenImages yields two filters, each description
  // keeping its surrounding spaces; a trailing pair missing its closing bar is dropped.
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
  // When more than maximum files are picked, the result is 0 and names stays unchanged.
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
  // Files opened here are never processed automatically.
  automaticProcessing = 0;
  for (const std::string& name : names) {
    if (IsCompressedFitsName(name)) {
      ExpandCompressedFits(name);
    } else {
      OpenDocumentFile(QString::fromStdString(name));
    }
  }
}

void Application::ExpandCompressedFits(const std::string& windowsPath) {
  using Outcome = CompressedFitsExpansion::Outcome;
  const CompressedFitsExpansion expansion =
      app::ExpandCompressedFits(windowsPath, [](const std::string& question) {
        // An earlier expansion, changed since (calibrated, marked, saved): it
        // is the user's work and goes only when the user says so.
        return platform::ConfirmDroppingWork(question);
      });
  const std::string& expanded = expansion.expandedName;
  // Each outcome shows one message. A successful expansion only reports the new name; it does not
  // open the file.
  switch (expansion.outcome) {
    case Outcome::NoTool:
      platform::ShowMessage("Funpack.exe    not found ! ");
      return;
    case Outcome::NotAFile:
      platform::ShowMessage(expansion.reason);
      return;
    case Outcome::NotWhole:
    case Outcome::ToolFailed:
    case Outcome::WriteFailed:
      platform::ShowMessage(windowsPath + "\n\n decompression failed  !!! \n\n" + expansion.reason);
      return;
    case Outcome::KeptDiffering:
      platform::ShowMessage(windowsPath + "\n\n  not expanded: " + expanded + " was kept ");
      return;
    case Outcome::CannotRename:
      platform::ShowMessage(windowsPath + "\n\n decompression failed  !!! \n\ncannot write " +
                            expanded);
      return;
    case Outcome::Expanded:
      // The message names the file the user will open.
      platform::ShowMessage(windowsPath + "\n\n  decompressed to  " + expanded + " ");
      return;
  }
}

void Application::OnSaveAllImages() {
  if (platform::ShowMessage("Save all images with a new name as   oldnamefile_P.fit   ?",
                            platform::Buttons::YesNo) != platform::Answer::Yes) {
    return;
  }
  // Stops at the first failed save. Images already saved stay marked unmodified, and later ones
  // are left untouched.
  for (ImageDocument* doc : documents_) {
    const image::FitsImage& img = doc->image;
    // The copy goes in the same directory: base name "m31" with extension "fit" becomes
    // "m31_P.fit".
    const std::string name = img.baseName + "_P." + img.extension;
    if (!doc->image.SaveFitsWithObjectList(img.directory + name)) {
      platform::ShowMessage("Error to save " + name);
      return;
    }
    doc->SetModified(false);  // its changes are on disk, in the copy
  }
  platform::ShowMessage("All images were successfully saved !!");
}

bool Application::OnCloseAllImages() {
  // With no main window there is nothing to close, and true lets the caller go on.
  if (!mainWindow_) return true;
  // Changes that were never saved are only dropped when the user says so,
  // asked once for all the images that have them.
  std::string changed;
  for (ImageDocument* doc : documents_) {
    if (doc->modified()) changed += "\n   " + doc->title().toStdString();
  }
  if (!changed.empty() &&
      !platform::ConfirmDroppingWork("These images have changes that are not saved:" + changed +
                                     "\n\nClose them without saving ?")) {
    return false;
  }
  // Image windows close without asking again, since the user has already confirmed above; any
  // other subwindow gets an ordinary close.
  for (QMdiSubWindow* window : mainWindow_->workspace()->subWindowList()) {
    if (auto* image = qobject_cast<ImageWindow*>(window)) {
      image->CloseWithoutAsking();
    } else {
      window->close();
    }
  }
  return true;
}

}  // namespace velmora::app
