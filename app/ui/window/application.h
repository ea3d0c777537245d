// The application object: owner of the state that outlives one image (the
// settings record, the centroid setup, the paths of the start-folder files,
// the master dark and flat, the mode flags shared by all documents) and of
// the list of open documents.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/core/centroid_setup.h"
#include "app/core/settings_file.h"
#include "app/core/settings_record.h"
#include "image/fits_image.h"

namespace velmora::app {

class MainWindow;
class ScopedFetchProgress;
class ImageDocument;

// The text tool's drawing settings, read from the profile section "TextTool".
struct TextToolSettings {
  QString text;
  QString faceName = "Times New Roman";
  int charSet = 238;
  int weight = 0;
  int italic = 0;
  int underline = 0;
  unsigned foreground = 0xA0FFFF;  // 0x00BBGGRR
  unsigned background = 0xA05000;
  int opaque = 1;
  float opacity = 0.0f;
  int roundRadius = 25;
  int antialias = 1;
  int alignment = 1;  // 0 left, 1 centred, 2 right
  int pointSize = 0;  // 0: the font's usual size
};

class Application {
 public:
  // Construction prepares the settings: start-folder paths, the settings
  // file (created or repaired), the MPC header file. Create it after the
  // QApplication, so its messages can show.
  Application();
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  static Application* instance();

  // Builds the main window, opens the file named on the command line and
  // loads the centroid setup. False ends the program.
  bool InitInstance(const QStringList& arguments);

  // The registry profile of the program.
  static QSettings Profile();

  // --- documents -----------------------------------------------------------
  std::vector<ImageDocument*> Documents() const;
  ImageDocument* ActiveDocument() const;
  // Opens a file (Windows path) as a document, or activates the document
  // that has it open already. Null when the open failed.
  ImageDocument* OpenDocumentFile(const QString& windowsPath);
  // A new document without a file (clipboard, acquisition).
  ImageDocument* NewDocument(const QString& title);

  // --- file commands -------------------------------------------------------
  void OnOpenImages();
  // Opens chosen or dropped files as File Open does: ".fz" files are
  // expanded, every other file opens as a document.
  void OpenImageFiles(const std::vector<std::string>& windowsPaths);
  void OnSaveAllImages();
  // Closes every image window; asks first when images have unsaved
  // changes. False when the user kept them open.
  bool OnCloseAllImages();
  int CountOpenImages() const;
  void ExpandCompressedFits(const std::string& windowsPath);
  // The multiple-selection open dialog; 0 when cancelled or more than maximum.
  int PromptForFileNames(std::vector<std::string>& names, const std::string& filter, int maximum);
  // "Dark and Flat": the master frames and the calibration switches.
  void OnDarkAndFlat();
  // Takes a choice and reads the masters; a master that cannot be read is
  // emptied and its switch turned off.
  void SetDarkAndFlat(const std::string& dark, const std::string& flat, int useDark, int useFlat,
                      int cleanHot);
  // Opens many images in automatic processing (pipeline_commands.cpp).
  void OnOpenAndProcess();

  // --- state ---------------------------------------------------------------
  std::string lastImageFolder;
  int newImageCounter = 1;
  int documentType = 0;
  float jpegQuality = 90.0f;
  int jpegOptions = 0;
  uint8_t displayInverted = 0;
  std::string currentObjectName;
  uint8_t automaticProcessing = 0;
  uint8_t matchAccepted = 0;
  // The step at which the image last opened in automatic processing failed;
  // empty when its star match file was written.
  std::string automaticFailure;
  std::string startFolder;
  image::FitsImage masterDark;
  image::FitsImage masterFlat;
  std::string darkPath, flatPath;
  int applyDark = 0, applyFlat = 0, cleanHotPixels = 0;
  StartupFiles files;
  CentroidSetup centroidSetup;
  uint8_t orientationOverlay = 1;
  uint8_t overlayRefreshSuppressed = 0;
  uint8_t manualStarFinding = 0;
  SettingsRecord settings;
  std::array<double, 5> manualStarParameters{3.0, 3.0, 0.0, 10.0, 32000.0};
  TextToolSettings textTool;
  int menuStyle = 1;
  SettingsLoadResult settingsLoad;

  MainWindow* mainWindow() const { return mainWindow_.get(); }
  void RegisterDocument(ImageDocument* document);
  void UnregisterDocument(ImageDocument* document);

 private:
  void ReadProfile();
  std::unique_ptr<MainWindow> mainWindow_;
  // The online lookups run off the window's thread while the program lives.
  std::unique_ptr<ScopedFetchProgress> fetchProgress_;
  std::vector<ImageDocument*> documents_;
};

}  // namespace velmora::app
