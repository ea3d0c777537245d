// FitsImage: one opened image in memory.
//
// Pixels, the kept header bytes, every value derived from the header, the
// display state, the objects the user marked and the stars the finder found.
// A plain record: embedded by value wherever an image lives, owning its
// buffers, never copied by assignment.
//
// Pixel (column, row) has index row * width + column in every buffer, rows in
// file order (row 0 is the first row of the data unit; the view shows it at
// the bottom). Header angles are degrees; found-star angles are radians.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/large_buffer.h"
#include "image/display_value_counts.h"
#include "image/file_stamp.h"
#include "image/fits_load_settings.h"
#include "image/fits_units_beside_image.h"
#include "image/level_grid.h"
#include "image/sky_model.h"
#include "image/star_trails.h"

namespace velmora::platform {
class ProgressScope;
}

namespace velmora::image {
class DataUnitReader;
struct PixelGridChange;
namespace detail {
struct FitsLoadState;  // working state of one LoadFits
}

// The writer a document's save chooses for a file.
enum ImageFileType : int { kImageTypeOther = 0, kImageTypeJpeg = 3, kImageTypeFits = 20 };

// The parts of an image file's Windows path: the folder with its trailing
// backslash, the base name and the extension ("FITS" when the name has no
// extension of at most 10 characters; "fit.obf" for a packed x.fit.obf).
struct ImageFileName {
  std::string directory, baseName, extension;
};
ImageFileName SplitImageFileName(const std::string& path);

// Display stretch: 1 linear between the display levels, 0 logistic curve
// around the sky background.
enum DisplayStretch : int { kStretchLogistic = 0, kStretchLinear = 1 };

// Capacities of the fixed tables.
inline constexpr int kStarArrayCapacity = 10000;  // found-star and flood-fill arrays
inline constexpr int kMaxFoundStars = 9999;
inline constexpr int kMaxBlobPixels = 5999;
inline constexpr int kMaxMarkedObjects = 100;
inline constexpr int kResetMarkedRows = 20;
inline constexpr int kLutSize = 65536;

class FitsImage {
 public:
  FitsImage();
  ~FitsImage();
  FitsImage(const FitsImage&) = delete;
  FitsImage& operator=(const FitsImage&) = delete;

  // Frees all four buffers when allocated, then makes them for width x height
  // (and headerText of headerLength bytes).
  void AllocateBuffers();
  // Makes the display buffer only; frees nothing.
  void AllocateDisplayBuffer();
  // Makes the pixel buffer (its contents the caller's to write); the display
  // and backup values follow the pixels until MakeDisplayBuffers. Sets
  // allocated and newImage.
  void AllocatePixelBuffers();
  // False (and nothing changed) when no buffers exist; else frees them,
  // resets the metadata and answers true.
  bool FreeBuffers();
  // Every field with a reset value gets it; the others are kept.
  void ResetMetadata();
  // Makes the centre degrees and texts agree.
  void UpdateCoordinateTexts();
  static ImageFileType ImageTypeFromExtension(const std::string& extension);
  // directory, baseName and extension of the file at path (Windows path),
  // so that the image's work files are named after that file.
  void TakeFileName(const std::string& path);

  // --- FITS reading (fits_reader.cpp) -------------------------------------
  // Reads one FITS image: header, derived values, pixels, display buffer.
  // False after a refusal or an error, each shown in a message box, and
  // without a message when the run stopped the reading of the pixels
  // (platform/stop_request.h). Reads and may write the few settings values
  // it needs (see FitsLoadSettings).
  bool LoadFits(const std::string& path, FitsLoadSettings& settings);
  bool LoadFits(const std::string& path);  // with the process-wide settings
  // The same load with the data unit read by dataUnit (fits_data_unit.h)
  // instead of into the float pixels; nullptr reads the pixels.
  bool LoadFits(const std::string& path, FitsLoadSettings& settings, DataUnitReader* dataUnit);
  void ComputeLoadStatistics();
  // The levels and display scale of a load from its statistics (after
  // ComputeLoadStatistics): minLevel and maxLevel span the display range,
  // displayScale maps displayOffset .. the top onto it, then the levels
  // become the display's (0 and 65535) and meanLevel the mean's display
  // value.
  void FinishLoadLevels(const FitsLoadSettings& settings);
  void ReadDefaultGaiaCentre();
  // lastParsedDate from a date value ("yyyy-mm-dd", "yyyy/mm/dd" or the old
  // "dd/mm/yy" of 19yy); false, and lastParsedDate untouched, for a value
  // that is no day of the calendar.
  bool ParseFitsDateValue(const std::string& value);
  // lastParsedTime from a time value; false, and lastParsedTime untouched,
  // for a value that is no clock time of one day.
  bool ParseFitsTimeValue(const std::string& value);
  static std::string CleanHeaderValue(const std::string& card);

  // --- the observation's time (observation_time.cpp) ----------------------
  // mpcDate and mpcDateLater from dateObs, timeObs and exposure.
  void UpdateMpcDates();
  // Notes dateObs, timeObs and exposure as what the kept header says.
  void TakeObservationTimeAsInHeader();
  // Whether the record's date, start time and exposure are the
  // observation's own: stated by the header, or set since (corrected by
  // the user), rather than the reader's stand-ins for a header without them.
  bool KnowsDate() const { return headerStatesDate || dateObs != headerDateObs; }
  bool KnowsStartTime() const { return headerStatesTime || timeObs != headerTimeObs; }
  bool KnowsExposure() const { return headerStatesExposure || exposure != headerExposure; }
  // What a user is told of a date taken from DATE, when the file was
  // written: "the start of the exposure is taken from DATE ..."; empty when
  // the header gives the observation's own.
  std::string FileDateCaveat() const;
  // When dateObs, timeObs or exposure differ from what the kept header
  // says (corrected after loading), rewrites header's cards of the
  // observation's time so they read back as the record's values: DATE-OBS
  // (the start, added when missing), the time cards, DATE-BEG, DATE-AVG,
  // DATE-END, the MJD cards of the start, middle and end, and the exposure
  // cards (EXPTIME added when none, and DATE-END neither, states a known
  // exposure). True when it wrote anything.
  bool WriteObservationCards(std::string& header) const;

  // --- FITS writing (fits_writer.cpp) -------------------------------------
  // A save of the image keeps the file's other units as they were read
  // (see unitsBesideImage); a file of other pixels made from it (a stack, a
  // flat) holds its image alone, which those units do not describe.
  enum class OtherUnits { Kept, Left };
  bool SaveFits(const std::string& path, OtherUnits others = OtherUnits::Kept);
  bool WriteBinned2x2Fits(const std::string& path);
  // Writes "+D" (bytes 75-76) or "+F" (bytes 78-79) into the SIMPLE card of
  // the kept header, where the reader finds them. The marks stand in the
  // card's comment: a card without one gets the separator " / " after its
  // value, so every saved file stays a valid FITS file.
  enum class CalibrationMark { Dark, Flat };
  void WriteCalibrationMark(CalibrationMark mark);

  // --- display conversion (fits_display.cpp) ------------------------------
  // The display and backup buffers are made only when something works on
  // them (the star finder's preparation, display edits). Until then, and
  // again after RefreshDisplay, every display value is its pixel scaled by
  // the display convention and the backup holds the same values: the
  // statistics, the bitmap and DisplayValueAt take them from the pixels,
  // and whoever reads or writes the buffers themselves calls
  // MakeDisplayBuffers first. An image that is only shown keeps no 16-bit
  // copy of itself.
  bool DisplayBuffersMade() const { return !displayBuffer.empty(); }
  void MakeDisplayBuffers();
  // Display values of the pixels first .. first + count - 1 from the display
  // buffer (source 1) or the backup buffer (any other source).
  void ReadDisplayValues(int source, std::size_t first, std::size_t count, uint16_t* out) const;
  // Scales into the display buffer when it is made (otherwise the display
  // values follow the pixels already).
  void ScaleToDisplay();
  void SaveDisplayToBackup();
  void RestoreDisplayFromBackup();
  // The display values become the scaled pixels again and the backup the
  // same: the buffers and their room are given up, so an image that was
  // searched for stars holds no more than one that was only shown.
  void RefreshDisplay();
  void DisplayToPixels();
  void ClearBorders(int rowsAtEnd, int rowsAtStart, int leftColumns, int rightColumns);
  float ComputeHistogramStats();
  // The same from the display values counted elsewhere (every pixel's).
  float ComputeHistogramStats(const std::vector<DisplayValueCounts::Entry>& occurring);
  void BuildDisplayLut(int mode);

  // Marked objects: the list ends at markedCount or at the first row whose
  // x and y are both 0.
  int MarkedObjectCount() const;
  bool HasBuffers() const { return allocated == 1; }

  // --- pixel operations (pixel_operations.cpp) -----------------------------
  // Accessors check only the linear index column + row * width: a column
  // past a row's end reads the next row, never outside the buffer.
  int DisplayValueAt(int column, int row) const;
  float PixelValueAt(int column, int row) const;
  bool SetDisplayValue(int column, int row, uint16_t value);
  bool SetPixelValue(int column, int row, float value);
  // Mean display value of the sky around (x, y); backgroundLevel when the
  // box holds no sky value.
  double EstimateLocalBackground(int x, int y, int halfSize) const;
  double EstimateLocalBackgroundAt(int index) const;
  // Mean of the float pixels above a quarter of secondaryLevel in the
  // 2c x 2c box at (x - c, y - c); 0 when none.
  double LocalBoxMean(int x, int y, int halfSize) const;
  // Star-finding preparation on the display and backup buffers; the float
  // pixels stay as they are.
  void ZeroBelowLocalBackground(float threshold);
  void ZeroBelowBackgroundLevel(float threshold);
  // The same against a level that varies over the image: a display value
  // not above levels.At(its pixel) becomes 0.
  void ZeroBelowLevels(const LevelGrid& levels);
  void ErodeDisplay();
  void FillZeroPixels();
  void RemoveBrightPixels(int columnMargin, int rowMargin);
  void RemoveBrightPixelsInSelection(int margin);
  void RemoveBrightPixelsFixedMargin();
  // Hot and cold pixels of the float pixels; rescales the display.
  void RemoveHotPixels(int columnMargin, int rowMargin);

  // --- object list file and trail profiles (object_list_file.cpp) --------
  // directory + baseName + ".xy".
  std::string ObjectListPath() const;
  // Writes the marked objects as they lie on the pixels of the file on disk
  // (turned back by rowsReversed and columnsReversed).
  bool WriteObjectListFile();
  // Marked object i as it lies on the pixels of the file on disk.
  void MarkedObjectInFile(int i, double& x, double& y, double& angle) const;
  // Writes the image as FITS (SaveFits) and then its marked objects into
  // the object list file beside path, so the objects follow the pixels
  // they were marked on (after a flip, the flipped positions). Without
  // marked objects no object list is created, and one that lies beside
  // path is emptied: it described the pixels the save replaced. Saved
  // over its own file, the image is no longer turned against it.
  bool SaveFitsWithObjectList(const std::string& path);
  // 0 when at least one row was read, 1 otherwise.
  int ReadObjectListFile();
  bool ExportStreakProfile();
  bool WriteStreakProfileFiles(const std::string& name, const std::vector<double>& profile,
                               int lastIndex);

  // --- synthetic flat and gradient (synthetic_flat.cpp) ------------------
  void ApplyAutoFlat();
  void RemoveGradientX();
  void RemoveGradientY();

  // --- flips and shift (flip_shift.cpp) -----------------------------------
  void FlipVertical();
  void MirrorHorizontal();
  void Rotate180();
  // Moves the picture by (dx, dy) pixels with subSamples x subSamples area
  // samples per pixel, then rescales the display and its statistics.
  void ShiftImageSubpixel(double dx, double dy, int subSamples);
  // After the pixels moved under the sky: the header's world coordinates,
  // crpix and cd, the orientation flags and angles and the centre follow
  // them, so every pixel keeps its sky position (world_coordinates_follow.cpp).
  void FollowPixelGridChange(const PixelGridChange& change);

  // --- star finder scratch and found stars -------------------------------
  int32_t blobPixelCount = 0;
  float displayScale = 1.0f;
  std::vector<int32_t> blobPixelX, blobPixelY;
  std::vector<float> starX, starY, starFlux;
  std::vector<float> blobPixelValue;
  std::vector<float> starLength, starAngle, starWidth;
  // The trails among the brightest found stars before the shape filter
  // removed any (set by the filter).
  StarTrails starTrails;

  // --- buffers (pixelCount + 1 entries each while allocated; the display
  // and backup buffers only while made, see MakeDisplayBuffers) -----------
  common::LargeBuffer<uint16_t> displayBuffer;
  common::LargeBuffer<uint16_t> backupBuffer;
  common::LargeBuffer<float> pixels;
  std::vector<char> headerText;

  // --- names and texts ----------------------------------------------------
  std::string directory;  // Windows folder, ends with a backslash
  std::string baseName;
  std::string extension;
  std::string objectName;
  std::string raText, raWorkText;
  std::string decText, decWorkText;
  std::string raTextAtLoad, decTextAtLoad;
  std::string mpcDate, mpcDateLater;

  double raDeg = 0, decDeg = 0;
  double raDegCard = 9999, decDegCard = 9999;
  double matchShiftX = 0, matchShiftY = 0;
  double rotation = 0;
  double positionAngle = 0;
  double matchScaleError = 0;
  double crpix1 = 0, crpix2 = 0;
  uint8_t allocated = 0;
  double focalLength = 0;
  int32_t width = 0, height = 0;
  int32_t newImage = 0;
  double minStarLength = 10.0;
  double bzero = 0, bscale = 1;
  std::string dateObs;         // at most 25 characters
  std::string timeObs;         // at most 15 characters
  std::string lastParsedDate;  // at most 25 characters
  std::string lastParsedTime;  // at most 15 characters
  double exposure = 0;
  // dateObs, timeObs and exposure as the kept header gives them.
  std::string headerDateObs, headerTimeObs;
  double headerExposure = 0;
  // Which of them a card of that header gave: the reader's stand-ins for
  // those it leaves out (2000-01-01, 00:00:00.00, 0 s) say nothing of the
  // observation.
  bool headerStatesDate = false, headerStatesTime = false, headerStatesExposure = false;
  // The header gives the exposure only as DATE-END less the start: a save
  // keeps it there (DATE-END follows the start) and adds no exposure card.
  bool exposureFromDateEnd = false;
  // The header's date, and with it the start time when DATE holds one,
  // are those of DATE, when the file was written (an exposure and its
  // readout after the start), for want of any card of the observation.
  bool dateFromFileDate = false, startFromFileDate = false;
  std::string instrument;  // at most 40 characters
  double pixelSizeX = 0, pixelSizeY = 0;
  double scaleX = 0, scaleY = 0;
  double skyScale = 0;
  double centreX = 0, centreY = 0;
  double markerX = 0, markerY = 0;
  double equinox = 2000;
  double knownObjectX = 0, knownObjectY = 0;
  double knownObjectRate = 0, knownObjectAngle = 0;
  uint8_t knownObjectShown = 0;
  uint8_t flatApplied = 0;
  uint8_t darkApplied = 0;
  int32_t flipX = 0, flipY = 0;
  int32_t drawFlipX = 0, drawFlipY = 0;
  int32_t selectionLeft = 0, selectionBottom = 0, selectionRight = 0, selectionTop = 0;

  int32_t markedCount = 0;
  std::vector<std::string> markedName;
  std::vector<double> markedX, markedY;
  std::vector<double> markedLength, markedWidth, markedAngle;
  // How the pixels in memory are turned against the file the image is named
  // after (flips, mirrors and rotations since it was read or saved there).
  // The object list file beside that file describes the file's pixels.
  uint8_t rowsReversed = 0, columnsReversed = 0;

  double saturation = 0;
  int32_t bitpix = 16;
  int32_t widthCopy = 0, heightCopy = 0;
  int32_t pixelCount = 0;
  int32_t paletteTop = 253;
  int32_t headerLength = 0;
  std::string observatoryCode;
  double cd1_1 = 0, cd1_2 = 0, cd2_1 = 0, cd2_2 = 0;
  // The frame's own world coordinates (the tangent projection about CRVAL
  // with CRPIX and the full matrix), when its header places it by them;
  // see sky_model.h. Otherwise the frame is placed by its plate.
  std::optional<SkyModel> worldCoordinates;
  // The centre (raDeg, decDeg) is the one the header's own world
  // coordinates give its centre pixel: the header says it, and the writers
  // add no centre card of their own. Cleared when a centre is set by hand.
  bool centreFromWorldCoordinates = false;
  // The sky of the centre pixel by the header's own world coordinates (a
  // complete tangent projection) when a centre card placed the frame
  // instead: where "Use WCS  to  RA/DEC" would place it.
  std::optional<SkyPosition> centreByOwnWorldCoordinates;
  // The units of the file besides the image, as read: the writer keeps them.
  FitsUnitsBesideImage unitsBesideImage;
  // The file the image was read from, or last saved to under its own name,
  // as it was then: a run that measures the image's file measures these
  // pixels only while the file is still that one.
  FileStamp fileStamp;
  int32_t extver = 0;
  int32_t starCount = 0;
  int32_t starCountBeforeFilter = 0;
  std::vector<int32_t> levelHistogram;  // 256 entries
  std::vector<uint8_t> displayLut;      // 65,536 entries
  int32_t stretchMode = kStretchLogistic;
  float backgroundLevel = 0;
  // The display value the star mask was cut at (the star search's
  // threshold): the star finder's width and length walks stop at pixels
  // not above it. 0 until a search sets it: the walks then stop at twice
  // the background level.
  float starMaskLevel = 0;
  // Where the mask was cut against the local sky, the level at every pixel
  // (starMaskLevel is then the level where the sky is the frame's own);
  // the walks stop at it. Empty while no search has set it.
  LevelGrid starMaskLevels;
  // The sky of the detection picture, measured when the star finder made
  // it in the display buffer and taken by the cut of the mask; empty
  // otherwise.
  SkyMap detectionSky;
  float centroidThreshold = 0;
  float maxLevel = 0, minLevel = 1.17e38f;
  float maxClip = 0;
  float displayOffset = 0;
  float rawMean = 0;
  float meanLevel = 0;
  float sigma = 0;
  float secondaryLevel = 0;
  uint8_t shapeFilterEnabled = 1;
  double pixelSum = 0;
  int32_t blackLevel = 0, whiteLevel = 253;
  uint8_t displayInverted = 0;
  float shapeWidth = 3.0f, shapeLength = 3.0f;
  float shapeFluxScale = 1.5f;
  float shapeAngle = 0;
  uint8_t sbigCamera = 0;
  double lineFitCorrelation = 0, lineFitSlope = 0, lineFitIntercept = 0;
  uint8_t blobInside = 0;
  int32_t fillMarginX = 0, fillMarginY = 0;

  // The application's inversion switch, taken by ResetMetadata as the
  // display inversion of every image it resets.
  static uint8_t defaultDisplayInverted;

 private:
  bool ReadFitsFile(const std::string& path, FitsLoadSettings& settings, DataUnitReader* dataUnit);
  // Stages of LoadFits after the header has been accepted.
  void DeriveScaleAndOrientation(detail::FitsLoadState& state, FitsLoadSettings& settings,
                                 const std::string& path);
  void CheckDateAndTime(const detail::FitsLoadState& state);
  // DATE-END less the start DATE-OBS or DATE-BEG states, for a header
  // without an exposure card; nothing when the header gives no such pair.
  std::optional<double> ExposureFromDateEnd(const detail::FitsLoadState& state) const;
  void SettleCentreAndDates(const detail::FitsLoadState& state, const FitsLoadSettings& settings,
                            const std::string& path);
  bool ReadPixels(std::FILE* file, std::uint64_t dataOffset, const std::string& path,
                  platform::ProgressScope& progress);
  void FinishLoadDisplay(const FitsLoadSettings& settings);
  // The RA and DEC cards of the centre written into header (with
  // onlyMissing, only where the header has none).
  void PutCentreCards(std::string& header, bool onlyMissing) const;
};

// The display convention: truncate(clamp((pixel - offset) x scale, 0, 65535)),
// a NaN pixel giving 0.
inline uint16_t ScaledDisplayValue(float pixel, float offset, float scale) {
  float x = (pixel - offset) * scale;
  x = x > 0.0f ? x : 0.0f;
  x = x < 65535.0f ? x : 65535.0f;
  return static_cast<uint16_t>(x);
}

// The display values of n pixels, by the display convention.
void ScalePixels(const float* in, std::size_t n, float offset, float scale, uint16_t* out);

// Time text "%02d:%02d:%06.3f" from the first three digit runs of text
// (a whole header card or its value). False, and out untouched, when they
// are no clock time of one day.
bool NormalizeTimeKeyword(const std::string& text, std::string& out);

}  // namespace velmora::image
