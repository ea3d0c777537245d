/*
 * Moves settings between a SettingsRecord and the dialog-side SetupValues, and corrects values the
 * user typed. SetupValuesFromRecord or TakeLoadedRecord fill the values from a record, and
 * InitialiseSetupChoices normalises the catalogue, band, plate order and orientation. The Correct
 * functions rewrite single entries into their ranges. StoreSetupValues writes everything back into
 * the record and returns the texts that did not fit, which CutTextsMessage turns into a single
 * message. MissingProgramsMessage and CheckExecutableChoice check the four program paths.
 */
#include "app/core/setup_values.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "app/core/text_printf.h"
#include "image/coord_text.h"
#include "platform/message_service.h"
#include "platform/win_file.h"
#include "stars/star_matcher.h"

namespace velmora::app {
namespace {

double Decimal(const std::string& text) { return image::LeadingDecimal(text); }

template <std::size_t N>
void StoreText(FixedText<N>& field, const std::string& text, const char* label,
               std::vector<CutText>& cut) {
  // A false return from Set is taken to mean the text did not fit. The field's label and capacity
  // are collected for CutTextsMessage.
  if (!field.Set(text)) cut.push_back({label, FixedText<N>::kCapacity});
}

// Shared by SetupValuesFromRecord and TakeLoadedRecord. Numbers become text with fixed formats: a
// scaleError of 0.02 gives "0.02", a forcedPixelSize of 1.0 gives " 1.000", and a forcedRotation
// of 0.0 gives "  0.0".
void CopyRecordTexts(const SettingsRecord& record, SetupValues& values) {
  values.centroidPath = record.centroidToolPath.str();
  values.linearPath = record.linearSolverPath.str();
  values.quadraticPath = record.quadraticSolverPath.str();
  values.cubicPath = record.cubicSolverPath.str();
  values.magnitudeFrom = record.magnitudeFrom.str();
  values.magnitudeTo = record.magnitudeTo.str();
  values.maxShift = FormatText("%d", record.maxShiftPixels);
  values.maxTilt = FormatText("%3.1f", record.maxTiltDegrees);
  values.scaleError = FormatText("%3.2f", record.scaleError);
  values.forcedPixelSize = FormatText("%6.3f", record.forcedPixelSize);
  values.forcedRotation = FormatText("%5.1f", record.forcedRotation);
  values.observatoryCode = record.observatoryCode.str();
  values.contact = record.contact.str();
  values.email = record.email.str();
  values.observer = record.observer.str();
  values.measurer = record.measurer.str();
  values.telescope = record.telescope.str();
  values.catalogServiceBase = record.catalogServiceBase.str();
  values.speedOptimization = record.speedOptimization;
  values.flip = record.flipNorthDown;
  values.mirror = record.mirrorEastRight;
  values.useWcs = record.useWcsForRaDec;
  values.orientation = record.defaultOrientation;
  // Any stored value other than 1 shows as unchecked.
  values.forcePixelSize = record.forcePixelSize == 1 ? 1 : 0;
  values.forceRotation = record.forceRotation == 1 ? 1 : 0;
}

// A zero byte means no band was stored and becomes an empty string rather than a one-character
// string holding '\0'.
std::string PassBandText(char band) { return band == 0 ? std::string() : std::string(1, band); }

}  // namespace

SetupValues SetupValuesFromRecord(const SettingsRecord& record) {
  SetupValues values;
  CopyRecordTexts(record, values);
  values.accessMode = record.accessMode;
  values.passBand = PassBandText(record.passBand);
  values.plateOrder = record.defaultPlateOrder;
  values.stepByStep = record.stepByStep;
  values.highPrecision = record.highPrecision;
  // Every values object built here starts out as cancelled.
  values.resultCode = kSetupCancelled;
  return values;
}

// Unlike SetupValuesFromRecord, this also takes the PPMXL folder and always sets access mode 2;
// plate order, high precision, reference catalogue and result code keep their current values.
void TakeLoadedRecord(const SettingsRecord& record, SetupValues& values) {
  CopyRecordTexts(record, values);
  values.ppmxlFolder = record.ppmxlFolder.str();
  values.accessMode = 2;
  values.stepByStep = record.stepByStep;
  // The letter of the loaded record, though the box keeps its selection.
  values.passBand = PassBandText(record.passBand);
}

void InitialiseSetupChoices(const SettingsRecord& record, SetupValues& values) {
  // Only R, V or B is taken from the record; a stored 'G' or another byte leaves the current band.
  if (record.passBand == 'R' || record.passBand == 'V' || record.passBand == 'B') {
    values.passBand = std::string(1, record.passBand);
  }
  // PPMXL (1), Other (2) and unknown ids become 0. Both GAIA ids force band "G"; a star-list file
  // keeps its id without touching the band.
  values.referenceCatalog = 0;
  switch (record.referenceCatalog) {
    case static_cast<int>(ReferenceCatalogId::GaiaEsa):
    case static_cast<int>(ReferenceCatalogId::GaiaVizier):
      values.referenceCatalog = record.referenceCatalog;
      values.passBand = "G";
      break;
    case static_cast<int>(ReferenceCatalogId::StarListFile):
      values.referenceCatalog = record.referenceCatalog;
      break;
    default:
      break;
  }
  const char order = record.defaultPlateOrder;
  // Any byte outside '1'..'3', including zero from a default-constructed record, becomes '1'.
  values.plateOrder = (order < '1' || order > '3') ? '1' : order;
  values.stepByStep = record.stepByStep != 0 ? 1 : 0;
  values.accessMode = 2;
  // Checks the orientation already copied into values, so CopyRecordTexts must run first.
  if (values.orientation < 0 || values.orientation > 4) values.orientation = 0;
}

// Orientation 1 (WCS) and unknown values leave both flags as they came in, which in
// StoreSetupValues are the dialog's check boxes; 4 sets both, 0 clears both.
void OrientationFlags(int orientation, int& flip, int& mirror) {
  switch (orientation) {
    case 0:
      flip = 0, mirror = 0;
      break;
    case 2:
      flip = 1, mirror = 0;
      break;
    case 3:
      flip = 0, mirror = 1;
      break;
    case 4:
      flip = 1, mirror = 1;
      break;
    default:
      break;  // WCS: the image decides
  }
}

std::vector<CutText> StoreSetupValues(const SetupValues& values, SettingsRecord& record) {
  std::vector<CutText> cut;
  StoreText(record.centroidToolPath, values.centroidPath, "Centroid", cut);
  StoreText(record.linearSolverPath, values.linearPath, "Linear Solution", cut);
  StoreText(record.quadraticSolverPath, values.quadraticPath, "Quadratic Sol.", cut);
  StoreText(record.cubicSolverPath, values.cubicPath, "Cubic Solution", cut);
  record.accessMode = values.accessMode;
  StoreText(record.magnitudeFrom, values.magnitudeFrom, "Magnitude Extract Range", cut);
  StoreText(record.magnitudeTo, values.magnitudeTo, "To", cut);
  // Only the first character of the band text is stored; an empty text stores a zero byte.
  record.passBand = values.passBand.empty() ? '\0' : values.passBand.front();
  record.speedOptimization = values.speedOptimization;
  record.flipNorthDown = values.flip;
  record.mirrorEastRight = values.mirror;
  record.useWcsForRaDec = values.useWcs;
  record.defaultOrientation = values.orientation;
  // The explicit orientation overrides the flip and mirror just stored from the check boxes; only
  // orientation 1 or an unknown value keeps them.
  int flip = record.flipNorthDown, mirror = record.mirrorEastRight;
  OrientationFlags(values.orientation, flip, mirror);
  record.flipNorthDown = flip;
  record.mirrorEastRight = mirror;
  // LeadingInteger gives a long, which is narrowed to the 32-bit field; CorrectMaxShift is what
  // bounds it.
  record.maxShiftPixels = static_cast<std::int32_t>(image::LeadingInteger(values.maxShift));
  record.maxTiltDegrees = Decimal(values.maxTilt);
  record.scaleError = Decimal(values.scaleError);
  record.referenceCatalog = values.referenceCatalog;
  record.forcedPixelSize = Decimal(values.forcedPixelSize);
  record.forcedRotation = Decimal(values.forcedRotation);
  record.defaultPlateOrder = values.plateOrder;
  record.forcePixelSize = values.forcePixelSize == 1 ? 1 : 0;
  record.forceRotation = values.forceRotation == 1 ? 1 : 0;
  record.stepByStep = values.stepByStep;
  record.highPrecision = values.highPrecision;
  StoreText(record.observatoryCode, values.observatoryCode, "MPC - Code", cut);
  StoreText(record.contact, values.contact, "Contact", cut);
  StoreText(record.email, values.email, "E-Mail", cut);
  StoreText(record.observer, values.observer, "Observer", cut);
  StoreText(record.measurer, values.measurer, "Measurer", cut);
  StoreText(record.telescope, values.telescope, "Telescope", cut);
  StoreText(record.catalogServiceBase, values.catalogServiceBase, "Catalogue service", cut);
  // Runs after referenceCatalog is stored, so the name follows the new choice.
  if (auto name = CatalogNameFor(record.referenceCatalog)) record.catalogName.Set(*name);
  return cut;
}

std::string CutTextsMessage(const std::vector<CutText>& cut) {
  // An empty string means there is nothing to report.
  if (cut.empty()) return {};
  std::string text = "Text too long for the setup, stored cut :\n\n";
  for (const CutText& c : cut) {
    // Each entry gives one line, for example "Contact  ( at most N characters )" with N the
    // field's kCapacity.
    text += c.label + "  ( at most " + std::to_string(c.capacity) + " characters )\n";
  }
  return text;
}

void CorrectMagnitudeFrom(SetupValues& values) {
  const double to = Decimal(values.magnitudeTo);
  // Only lowers From: From "20" with To "19" becomes "19.0".
  if (Decimal(values.magnitudeFrom) > to) values.magnitudeFrom = FormatText("%3.1f", to);
}

void CorrectMagnitudeTo(SetupValues& values) {
  const double from = Decimal(values.magnitudeFrom);
  // The mirror case raises To: From "20" with To "19" gives To "20.0".
  if (from > Decimal(values.magnitudeTo)) values.magnitudeTo = FormatText("%3.1f", from);
}

bool CorrectMaxShift(std::string& text) {
  const long shift = image::LeadingInteger(text);
  // A negative shift becomes "0" but still returns false; only a cut at the upper limit returns
  // true.
  if (shift < 0) text = "0";
  if (shift > stars::kMaxShiftLimit) {
    // The matcher's vote grid reaches no further.
    text = std::to_string(stars::kMaxShiftLimit);
    return true;
  }
  return false;
}

void CorrectMaxTilt(std::string& text) {
  const double tilt = Decimal(text);
  // Values inside 0..359 keep the user's own text; "400" becomes "359.0".
  if (tilt < 0) text = "0.0";
  if (tilt > 359) text = "359.0";
}

void CorrectScaleError(std::string& text) {
  const double error = Decimal(text);
  // "0.005" becomes "0.01" and "0.5" becomes "0.20"; values in between are left as typed.
  if (error < 0.01) text = "0.01";
  if (error > 0.2) text = "0.20";
}

void CorrectObservatoryCode(std::string& text) {
  // "J95" is kept, while "" and "1234" become "000".
  if (text.size() > 3 || text.empty()) text = "000";
}

void CorrectHeaderText(std::string& text, const std::string& previous) {
  // An empty entry is replaced before the length test; a text that is too long falls back to the
  // caller's previous value.
  if (text.empty()) text = "---";
  if (text.size() > kHeaderTextLimit) text = previous;
}

void CorrectAccessMode(SetupValues& values) {
  if (values.referenceCatalog == static_cast<int>(ReferenceCatalogId::GaiaEsa)) {
    values.accessMode = 2;
  } else {
    // Any other catalogue clamps to 1..2: 0 becomes 1 and 5 becomes 2.
    values.accessMode = std::clamp(values.accessMode, 1, 2);
  }
}

void CorrectForcedPixelSize(std::string& text) {
  double size = Decimal(text);
  // Out of range means 0, not the nearer bound. The text is always reformatted: "1.5" gives "
  // 1.500" and "75" gives " 0.000".
  if (size < 0 || size > 60) size = 0;
  text = FormatText("%6.3f", size);
}

void CorrectForcedRotation(std::string& text) {
  double rotation = Decimal(text);
  // "-12" becomes "-12.0", while "400" becomes "  0.0".
  if (rotation < -359.9 || rotation > 359.9) rotation = 0;
  text = FormatText("%5.1f", rotation);
}

PassBandChoice ChoosePassBand(int referenceCatalog, const std::string& letter) {
  // Returns the letter to use plus the message to show. An unchanged letter comes with an empty
  // message.
  if (!IsGaiaCatalog(referenceCatalog) && letter == "G") return {"R", kGNotValidForPpmxlText};
  if (IsGaiaCatalog(referenceCatalog) && letter != "G") return {"G", kGaiaOnlyGText};
  return {letter, ""};
}

std::string MissingProgramsMessage(const SetupValues& values) {
  std::string text = kProgramsNotFoundText;
  bool missing = false;
  // Each path is opened for reading. A thrown exception and a null handle both count as missing,
  // and an opened file is closed at once.
  for (const std::string* path :
       {&values.centroidPath, &values.linearPath, &values.quadraticPath, &values.cubicPath}) {
    std::FILE* file = nullptr;
    try {
      file = platform::OpenFile(*path, "rb");
    } catch (...) {
      file = nullptr;
    }
    if (file) {
      std::fclose(file);
      continue;
    }
    text += *path + "\n";
    missing = true;
  }
  // Empty when all four open; otherwise the header text followed by one missing path per line.
  return missing ? text : std::string();
}

std::string CheckExecutableChoice(const std::vector<std::string>& chosen) {
  // Only the first chosen name counts; "_" is the answer for no usable choice.
  if (chosen.empty() || chosen.front().empty()) return "_";
  const std::string& name = chosen.front();
  std::string ending = name.size() >= 3 ? name.substr(name.size() - 3) : name;
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The comparison ignores case, so "Gridfix1.EXE" passes. A name shorter than three characters is
  // compared whole, so it never matches "exe".
  if (ending != "exe") {
    platform::ShowMessage(kNotExecutableText);
    return "_";
  }
  return name;
}

}  // namespace velmora::app
