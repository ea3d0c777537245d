// One open image: its image record, its display bitmap and the picture the
// views draw, the zoom, tool and orientation state of its window, and the
// commands that open, reload and save it.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <array>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "app/ui/settings/region_statistics.h"
#include "catalog/catalog_query.h"
#include "image/display_bitmap.h"
#include "image/fits_image.h"
#include "stars/star_matcher.h"

namespace velmora::app {

class ImageView;

enum DocumentTool : int {
  kToolMove = 0,
  kToolUnnamed = 1,
  kToolZoom = 2,
  kToolText = 3,
  kToolSelect = 4
};

class ImageDocument : public QObject {
  Q_OBJECT
 public:
  ImageDocument();
  ~ImageDocument() override;

  // Opens an image file (Windows path). False when it cannot be shown: the
  // caller then discards the document.
  bool OnOpenDocument(const QString& windowsPath);
  bool OnSaveDocument(const QString& windowsPath);
  // Save (replace true, path given) and Save As (no path: asks for a name).
  bool DoSave(const QString& windowsPath, bool replace);
  // The extension a name chosen without one is saved with: the image's own
  // when it is a writable type, else .fit (.jpg for a picture without FITS
  // pixels, such as one pasted from the clipboard).
  QString DefaultSaveExtension() const;
  void ReloadFromFile();
  void UpdateStatusTexts();
  // Whether the image (what a FITS save writes: pixels and header) has
  // changed since it was opened, reloaded or saved.
  bool modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }
  void Print();

  // Loads and prepares an image file: reader, object list, display.
  bool OpenImageFile(const std::string& windowsPath);
  // Builds the display bitmap from the display buffer (source 1) or the
  // backup buffer, applies the palette and draws the marked objects.
  bool BuildDisplayBitmap(int source);
  // Rebuilds the bitmap, draws over it what the switches say is shown (the
  // marked objects, the found or the catalogue stars, the known object's
  // marker) and repaints the views.
  void RefreshViews();
  // The star overlays and the known object's marker over the bitmap as it is.
  void DrawShownOverlays();
  void DrawMarkedObjects();
  void ApplyDisplayPalette();
  // Makes the view's picture again from the display bitmap.
  void RebuildPicture();

  // --- display levels and palette ------------------------------------------
  void OnInvert();
  void OnInvertAll();
  void OnLighten();
  void OnDarken();
  void OnMoreContrast();
  void OnLessContrast();

  // --- undo, zoom and tools ---------------------------------------------------
  // Keeps a copy of the display bitmap (at most eight, oldest dropped).
  void PushUndoImage();
  // Undo brings back the newest copy and keeps the picture it replaces for
  // Redo; a push forgets what Redo could bring back.
  void OnUndo();
  void OnRedo();
  bool CanUndo() const;
  bool CanRedo() const;
  int undoCount() const { return undoCount_; }

  void OnZoomIn();
  void OnZoomOut();
  void OnZoomOneToOne();
  // The zoom text of the status bar for this image, as its last zoom
  // command wrote it.
  const QString& zoomText() const { return zoomText_; }
  void OnRemoveSelection();
  // A selection exists: the image's selection box or a closed outline.
  bool HasSelection() const;
  void TurnSelectionClockwise();
  void TurnSelectionCounterClockwise();

  // --- calibration -------------------------------------------------------------
  // Subtracts the master dark (results below 0 become 0) / divides by the
  // master flat scaled to its mean. Only a master of the image's width and
  // height is applied; the header mark is written once it was. True when
  // the image was changed.
  bool ApplyMasterDark(const image::FitsImage& dark);
  bool ApplyMasterFlat(const image::FitsImage& flat);
  // The application's masters, as its switches say, each at most once.
  void CalibrateWithMasters();
  // What an open does after the file is read: the calibration with the
  // masters and the display made again from it, hot pixels, the palette,
  // the status texts and the views. Shared by the open and Original Reload,
  // so a reloaded frame shows and finds stars at the levels a fresh open
  // gives it.
  void PrepareOpenedImage();

  // --- image commands ----------------------------------------------------------
  void OnVerticalFlip();
  void OnMirror();
  void OnRotate180();
  void OnViewOrientation();
  void OnViewObjectCross();
  void OnBinning2x2();
  // These three act on every open image.
  static void OnGradient();
  static void OnAutoFlat();
  static void OnHotPixels();
  void OnStatistics();
  // The bounding box of the selection for the statistics (columns
  // left..right, rows bottom..top); all 0 without a selection.
  StatisticsRect SelectionRectOfBitmap() const;
  // Redraws every open image with its palette (blink preparation).
  void RefreshAllDocuments();
  // The picture effects of the context menu run on a worker thread on a
  // copy of the bitmap; the result replaces the picture (with an undo copy)
  // and the handle is cleared when the work is done.
  void StartWorkerEffect(int commandId);
  bool workerRunning() const { return workerThread_.joinable(); }
  // Waits for a running effect and takes its result (tests, shutdown).
  void FinishWorkerEffect();

  // --- catalogue stars -----------------------------------------------------------
  bool HasCatalogStars() const { return starMatcher.catalogStarCount > 0; }
  // Nearest catalogue star (working position) closer than 20 pixels; -1 when none.
  int FindCatalogStarNear(int x, int y) const;
  QString FormatCatalogStarText(int index) const;
  // Switches the nearest catalogue star over and says so in the status bar;
  // answers its index, -1 when none is near.
  int ToggleCatalogStarAt(int x, int y);
  // The status bar's text of a catalogue star as it stands.
  void ShowCatalogStarState(int index);
  // After a catalogue star was excluded or included: the stars are drawn
  // again and the star match file is rewritten without the excluded ones.
  void CatalogStarsChanged();

  static QString GetExtension(const QString& name);
  static QString RemoveExtension(const QString& name);

  void AddView(ImageView* view);
  void RemoveView(ImageView* view);
  const std::vector<ImageView*>& views() const { return views_; }
  void UpdateAllViews(int hint);

  const QString& pathName() const { return pathName_; }
  void SetPathName(const QString& windowsPath);
  const QString& title() const { return title_; }
  void SetTitle(const QString& title);
  bool hasBitmap() const { return displayBitmap != nullptr; }
  // The picture the views draw: the display bitmap with buffer row 0 at the bottom.
  const QImage& picture() const;

  image::FitsImage image;
  stars::StarMatcher starMatcher{MatchSettingsSource()};
  std::unique_ptr<image::IndexedBitmap> displayBitmap;
  int workerCommand = 0;
  // Free-hand outline: image column and screen row of each point.
  std::vector<std::pair<int, int>> selectionPoints = std::vector<std::pair<int, int>>(8000);
  int selectionPointCount = 0;
  uint8_t catalogTurned = 0;
  int tool = kToolMove;
  uint8_t markedObjectsShown = 1;
  float zoom = 1.0f;
  uint8_t catalogOverlay = 0;
  uint8_t flipped = 0, mirrored = 0, rotated180 = 0;

  // Command groups kept in files of their own add their members below their
  // heading, so that work on one group never touches another's lines.

  // -- catalogue and online-service commands --
  // The query under which the image's reference stars are fetched.
  catalog::CatalogQuery catalogQuery;
  // The matcher (starMatcher above) reads its tolerances from the settings.
  static stars::StarMatcher::SettingsSource MatchSettingsSource();
  // "Catalog > GAIA"; the GAIA list of the image (dialog unless automatic).
  void OnCatalogGaia();
  bool ExtractGaiaCatalog();
  // "Find Known Object": ephemeris lookup, projection and marker.
  void OnFindKnownObject();
  bool FindKnownObject();
  // type 1 Horizons, 2 Scout; 0 when shown, -1 when the reader failed.
  int ShowKnownObject(std::string address, int type);
  void SkyToPixel(std::string raText, std::string decText, int& x, int& y);
  void SkyOffsetToPixels(std::string ra0Text, std::string dec0Text, std::string raText,
                         std::string decText, double& dx, double& dy);
  void DrawMotionMarker(double x, double y, double rate, double angle);
  void DrawObjectCross(double x, double y);
  // "Digital Sky Survey": the field of the image in the web browser.
  bool OnDigitalSkySurvey();
  bool RequestSkySurveyImage();
  std::string BuildSkySurveyUrl(int survey);

  // -- star tools: finding, matching, alignment, blink, stacking, objects --

  // -- pipeline commands: centroid steps, astrometry, MPC files --
  void OnCentroidStep1();
  void OnRecentroidStep2();
  void OnAstrometricSolution();
  void OnCentroidAndAstrometry();
  void OnEditMpcFiles();

  // -- settings and metadata dialogs --
  // The histogram, FITS header, CCD pixel size and date/time dialogs of the
  // image and the text tool's settings (metadata_commands.cpp).
  void OnHistogram();
  void OnFileHeader();
  void OnCcdPixelSize();
  void OnEditDateTime();
  void SelectTextTool();

 signals:
  void titleChanged(const QString& title);

 public:
  // Called by the effect thread through the event loop.
  Q_INVOKABLE void OnWorkerFinished();

 private:
  bool modified_ = false;
  void ForgetKnownObject();
  void AfterFlip(uint8_t& toggle);
  void CleanHotPixelsIfSwitched();
  void AfterImageChange();
  void TakeWorkerResult();
  void ShowZoomText(const QString& text);
  QString zoomText_ = "Zoom=100%";
  QString pathName_;
  void WrapBitmapInPicture() const;
  std::array<std::unique_ptr<image::IndexedBitmap>, 8> undoImages_;
  int undoCount_ = 0;
  std::thread workerThread_;
  std::unique_ptr<image::IndexedBitmap> workerResult_;
  QString title_;
  // Made from the display bitmap's pixels whenever it is asked for after
  // the bitmap changed (picture()), so it is kept even by const callers.
  mutable QImage picture_;
  std::vector<ImageView*> views_;
};

// Scales a vector so a square maps onto a disc; (0, 0) stays.
void ScaleSquareToDisc(float& a, float& b);

}  // namespace velmora::app
