/*
 * Makes, frees and resets a FitsImage's buffers and metadata, and splits image file names. The
 * constructor sizes the fixed star, marked-object, histogram and lookup tables once, then resets
 * the metadata. The three Allocate methods size the pixel-indexed buffers at width x height + 1
 * entries. FreeBuffers gives that memory back and resets the metadata, with allocated recording
 * whether buffers exist. SplitImageFileName breaks a Windows path into folder, base name and
 * extension, which TakeFileName stores with the file's stamp. UpdateCoordinateTexts keeps the
 * centre degrees and their sexagesimal texts in step.
 */
#include "fits_image.h"

#include <cctype>

#include "common/large_buffer.h"
#include "image/coord_text.h"

namespace velmora::image {

uint8_t FitsImage::defaultDisplayInverted = 0;

FitsImage::FitsImage()
    : blobPixelX(kStarArrayCapacity),
      blobPixelY(kStarArrayCapacity),
      starX(kStarArrayCapacity),
      starY(kStarArrayCapacity),
      starFlux(kStarArrayCapacity),
      blobPixelValue(kStarArrayCapacity),
      starLength(kStarArrayCapacity),
      starAngle(kStarArrayCapacity),
      starWidth(kStarArrayCapacity),
      markedName(kMaxMarkedObjects),
      markedX(kMaxMarkedObjects),
      markedY(kMaxMarkedObjects),
      markedLength(kMaxMarkedObjects),
      markedWidth(kMaxMarkedObjects),
      markedAngle(kMaxMarkedObjects),
      levelHistogram(256),
      displayLut(kLutSize) {
  // The marked-object vectors are sized above, so the rows ResetMetadata clears already exist.
  ResetMetadata();
}

FitsImage::~FitsImage() { FreeBuffers(); }

void FitsImage::AllocateBuffers() {
  // Existing buffers are dropped before the new ones are made at the current width, height and
  // headerLength.
  if (allocated == 1) {
    displayBuffer = {};
    backupBuffer = {};
    pixels = {};
    headerText = {};
  }
  pixelCount = width * height;
  // Each buffer gets one entry more than pixelCount.
  const size_t count = static_cast<size_t>(pixelCount) + 1;
  displayBuffer.assign(count, 0);
  backupBuffer.assign(count, 0);
  pixels.assign(count, 0.0f);
  // A negative headerLength gives an empty headerText.
  headerText.assign(static_cast<size_t>(headerLength > 0 ? headerLength : 0), 0);
  allocated = 1;
}

void FitsImage::AllocateDisplayBuffer() {
  pixelCount = width * height;
  // The contents are written by the caller: a buffer of the right size is
  // reused as it stands, without clearing it first.
  common::ResizeLargeBuffer(displayBuffer, static_cast<size_t>(pixelCount) + 1);
  // Only the extra last entry is set; the pixel entries keep whatever a reused buffer held.
  displayBuffer.back() = 0;
}

void FitsImage::AllocatePixelBuffers() {
  pixelCount = width * height;
  const size_t count = static_cast<size_t>(pixelCount) + 1;
  // Reused as it stands when it has the room; the caller writes every pixel.
  common::ResizeLargeBuffer(pixels, count);
  pixels[count - 1] = 0;
  // The display and backup values follow the pixels until they are made.
  displayBuffer.clear();
  backupBuffer.clear();
  allocated = 1;
  newImage = 1;
}

bool FitsImage::FreeBuffers() {
  // Nothing is reset when no buffers exist, so the metadata of an unallocated image stays.
  if (allocated != 1) return false;
  // Swap with empties so the memory is really returned.
  common::LargeBuffer<uint16_t>().swap(displayBuffer);
  common::LargeBuffer<uint16_t>().swap(backupBuffer);
  common::LargeBuffer<float>().swap(pixels);
  std::vector<char>().swap(headerText);
  ResetMetadata();
  allocated = 0;
  return true;
}

void FitsImage::ResetMetadata() {
  directory.clear();
  baseName.clear();
  objectName = "x";
  raText.clear();
  decText.clear();
  raDeg = 0;
  decDeg = 0;
  raDegCard = 9999;
  decDegCard = 9999;
  matchShiftX = 0;
  matchShiftY = 0;
  rotation = 0;
  positionAngle = 0;
  matchScaleError = 0;
  crpix1 = 0;
  crpix2 = 0;
  focalLength = 0;
  width = 0;
  height = 0;
  minStarLength = 10.0;
  bzero = 0;
  bscale = 1;
  dateObs = "0000-00-00";
  timeObs = "00:00:00.000";
  lastParsedDate.clear();
  lastParsedTime.clear();
  exposure = 0;
  // Called after dateObs, timeObs and exposure get their start values; with the three headerStates
  // flags false, KnowsDate, KnowsStartTime and KnowsExposure answer false until a value changes.
  TakeObservationTimeAsInHeader();
  headerStatesDate = headerStatesTime = headerStatesExposure = false;
  exposureFromDateEnd = false;
  dateFromFileDate = startFromFileDate = false;
  pixelSizeX = 0;
  pixelSizeY = 0;
  scaleX = 0;
  scaleY = 0;
  skyScale = 0;
  centreX = 0;
  centreY = 0;
  markerX = 0;
  markerY = 0;
  equinox = 2000;
  markedCount = 0;
  // Only the first kResetMarkedRows rows are cleared; with markedCount 0 the list is empty
  // whatever later rows hold.
  for (int i = 0; i < kResetMarkedRows; ++i) {
    markedName[i].clear();
    markedX[i] = markedY[i] = 0;
    markedLength[i] = markedWidth[i] = markedAngle[i] = 0;
  }
  saturation = 0;
  bitpix = 16;
  widthCopy = 0;
  heightCopy = 0;
  pixelCount = 0;
  paletteTop = 253;
  cd1_1 = cd1_2 = cd2_1 = cd2_2 = 0;
  worldCoordinates.reset();
  centreFromWorldCoordinates = false;
  centreByOwnWorldCoordinates.reset();
  unitsBesideImage = FitsUnitsBesideImage();
  extver = 0;
  starCount = 0;
  starCountBeforeFilter = 0;
  backgroundLevel = 0;
  starMaskLevel = 0;
  starMaskLevels = LevelGrid();
  detectionSky = SkyMap();
  maxLevel = 0;
  minLevel = 1.17e38f;
  meanLevel = 0;
  sigma = 0;
  secondaryLevel = 0;
  shapeFilterEnabled = 1;
  pixelSum = 0;
  blackLevel = 0;
  whiteLevel = 253;
  // Each reset image takes the application-wide inversion switch.
  displayInverted = defaultDisplayInverted;
  shapeWidth = 3.0f;
  shapeLength = 3.0f;
  shapeFluxScale = 1.5f;
  shapeAngle = 0;
  starTrails = {};
}

void FitsImage::UpdateCoordinateTexts() {
  // Nonzero degrees rewrite their text first; the text is then parsed back and formatted again, so
  // degrees and text agree.
  if (raDeg != 0) {
    raWorkText = FormatRaSexagesimal(raDeg);
    raText = raWorkText;
  }
  if (decDeg != 0) {
    decWorkText = FormatDecSexagesimal(decDeg);
    decText = decWorkText;
  }
  // A text of at most one character is not parsed: raDeg is kept and its formatting replaces the
  // text.
  if (raText.size() > 1) raDeg = ParseRaText(raText);
  raWorkText = FormatRaSexagesimal(raDeg);
  raText = raWorkText;
  if (decText.size() > 1) decDeg = ParseDecText(decText);
  decWorkText = FormatDecSexagesimal(decDeg);
  decText = decWorkText;
}

ImageFileType FitsImage::ImageTypeFromExtension(const std::string& ext) {
  std::string first;
  // Only the first three characters count, lowered: "FITS" gives "fit", "JPEG" gives "jpe".
  for (size_t i = 0; i < ext.size() && i < 3; ++i) {
    first.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ext[i]))));
  }
  if (first == "fit" || first == "fts") return kImageTypeFits;
  if (first == "jpg" || first == "jpe" || first == "jfi") return kImageTypeJpeg;
  return kImageTypeOther;
}

ImageFileName SplitImageFileName(const std::string& path) {
  ImageFileName names;
  // Only backslashes separate folders; a path with forward slashes alone has an empty directory.
  const std::size_t slash = path.find_last_of('\\');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = path.find_last_of('.');
  // A dot inside a folder name, or one followed by more than 10 characters, means no extension:
  // "a.abcdefghijk" keeps its whole name as base name with extension "FITS".
  if (dot != std::string::npos && (dot < nameStart || dot + 11 < path.size())) {
    dot = std::string::npos;
  }
  std::size_t baseEnd = path.size();
  if (dot == std::string::npos) {
    names.extension = "FITS";
  } else {
    names.extension = path.substr(dot + 1);
    baseEnd = dot;
    if (names.extension == "obf" || names.extension == "OBF") {
      auto upper = [&](std::size_t from, std::size_t count) {
        std::string s = path.substr(from, count);
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
      };
      // A packed file keeps its inner extension: x.fit.obf has base name x.
      if (dot >= nameStart + 4 && path[dot - 4] == '.' &&
          (upper(dot - 3, 3) == "FIT" || upper(dot - 3, 3) == "FTS")) {
        names.extension = path.substr(dot - 3);
        baseEnd = dot - 4;
      } else if (dot >= nameStart + 5 && path[dot - 5] == '.' && upper(dot - 4, 4) == "FITS") {
        names.extension = path.substr(dot - 4);
        baseEnd = dot - 5;
      }
    }
  }
  // The directory keeps its trailing backslash.
  names.directory = path.substr(0, nameStart);
  names.baseName = path.substr(nameStart, baseEnd - nameStart);
  return names;
}

void FitsImage::TakeFileName(const std::string& path) {
  // The image is read from, or has just been written to, this file.
  rowsReversed = columnsReversed = 0;
  ImageFileName names = SplitImageFileName(path);
  directory = std::move(names.directory);
  baseName = std::move(names.baseName);
  extension = std::move(names.extension);
  // A file without a stamp leaves a default FileStamp.
  fileStamp = StampOfFile(path).value_or(FileStamp{});
}

int FitsImage::MarkedObjectCount() const {
  int count = 0;
  // The count stops at markedCount, at kMaxMarkedObjects or at the first row whose x and y are
  // both 0, whichever comes first.
  while (count < kMaxMarkedObjects && count < markedCount &&
         !(markedX[count] == 0 && markedY[count] == 0)) {
    ++count;
  }
  return count;
}

}  // namespace velmora::image
