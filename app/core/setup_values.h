// The values the Parameter Setup dialog edits, as the dialog holds them
// (texts as typed, switches as integers), their corrections while typing and
// the copies between them and the settings record. Window-free: the dialog
// only moves these values in and out of its controls.
#pragma once

#include <string>
#include <vector>

#include "app/core/settings_record.h"

namespace velmora::app {

// How the setup dialog was closed.
enum SetupResult : int {
  kSetupCancelled = 0,
  kSetupExit = 1,
  kSetupSaveAs = 2,
  kSetupSaveToDefault = 3
};

struct SetupValues {
  // texts
  std::string magnitudeFrom, magnitudeTo, passBand;
  std::string maxShift, maxTilt, scaleError;
  std::string centroidPath, linearPath, quadraticPath, cubicPath;
  std::string observatoryCode, contact, email, observer, measurer, telescope;
  std::string forcedPixelSize, forcedRotation;
  std::string catalogServiceBase, ppmxlFolder;
  // switches and choices
  int resultCode = kSetupCancelled;
  int orientation = 0;
  int speedOptimization = 0;
  int flip = 0;
  int useWcs = 0;
  int mirror = 0;
  int accessMode = 0;
  int referenceCatalog = 0;
  int stepByStep = 0;
  int highPrecision = 0;
  int forcePixelSize = 0;
  int forceRotation = 0;
  char plateOrder = 0;

  bool operator==(const SetupValues&) const = default;
};

// The items of the orientation box, in index order.
inline constexpr const char* kOrientationItems[5] = {
    "Ignore Orientation ", "Default = WCS", "Flip    ( Nord = Down ) ", "Mirror ( Est  = Right )",
    "Flip+Mirror ( Rot. 180\xC2\xB0 )"};

inline constexpr const char* kProgramsNotFoundText = "FILE NOT FOUND :\n\n";
inline constexpr const char* kGNotValidForPpmxlText = " G Magnitude is not valid for PPMXL";
inline constexpr const char* kGaiaOnlyGText = " The GAIA catalog support only G Magnitude";
inline constexpr const char* kSelectOnlyOneFileText = "Select only one file ";
inline constexpr const char* kNotExecutableText = "Not EXECUTABLE file ...";

// The values the "Setup" command copies from the record before the dialog
// opens (the catalogue choice and the PPMXL folder are left for the dialog).
SetupValues SetupValuesFromRecord(const SettingsRecord& record);

// After "Load  Setup": every value the loaded record carries into the dialog;
// the catalogue, plate order, high precision and pass band keep their state.
void TakeLoadedRecord(const SettingsRecord& record, SetupValues& values);

// The dialog's opening rules for the catalogue, plate order, step by step
// and orientation, from the record.
void InitialiseSetupChoices(const SettingsRecord& record, SetupValues& values);

// Flip and mirror that an orientation index stands for; index 1 (WCS) keeps
// the values given.
void OrientationFlags(int orientation, int& flip, int& mirror);

// A record text that had to be cut to fit its field.
struct CutText {
  std::string label;
  std::size_t capacity = 0;
};

// Stores the values back into the record after the dialog closed with a
// result: flip and mirror follow the orientation, the catalogue name the
// catalogue. Returns the texts that were too long for their field (they
// are stored cut).
std::vector<CutText> StoreSetupValues(const SetupValues& values, SettingsRecord& record);

// The message that tells the user which texts were cut; empty when none.
std::string CutTextsMessage(const std::vector<CutText>& cut);

// --- corrections of typed values --------------------------------------------
// Each corrects one value in place, as the dialog does when its field is
// left (and for every value when the dialog opens or closes).

// From above to: from := to ("%3.1f"); the other way round: to := from.
void CorrectMagnitudeFrom(SetupValues& values);
void CorrectMagnitudeTo(SetupValues& values);
// Below 0 gives "0", above the matcher's limit gives "1000". True when a
// larger value was cut to the limit.
bool CorrectMaxShift(std::string& text);
void CorrectMaxTilt(std::string& text);
void CorrectScaleError(std::string& text);
// Longer than 3 characters or empty: "000".
void CorrectObservatoryCode(std::string& text);
// The characters a header line of the MPC header file holds.
inline constexpr std::size_t kHeaderTextLimit = 79;
// Empty gives "---"; longer than 79 characters goes back to `previous`.
void CorrectHeaderText(std::string& text, const std::string& previous);
void CorrectAccessMode(SetupValues& values);
// On leaving the field: negatives and values above 60 become 0, "%6.3f".
void CorrectForcedPixelSize(std::string& text);
// On leaving the field: outside -359.9..359.9 becomes 0, "%5.1f".
void CorrectForcedRotation(std::string& text);

// The pass band box changed to `letter`: the letter the box must show and
// the message to give (empty when the choice stands).
struct PassBandChoice {
  std::string letter;
  std::string message;
};
PassBandChoice ChoosePassBand(int referenceCatalog, const std::string& letter);

// True for the catalogues served by the GAIA services (ESA, VizieR).
inline bool IsGaiaCatalog(int referenceCatalog) {
  return referenceCatalog == static_cast<int>(ReferenceCatalogId::GaiaEsa) ||
         referenceCatalog == static_cast<int>(ReferenceCatalogId::GaiaVizier);
}

// The program paths that cannot be opened for reading, in the order
// centroid, linear, quadratic, cubic; and the message listing them (empty
// when all exist).
std::string MissingProgramsMessage(const SetupValues& values);

// The program picker's answer checked: "_" when nothing was chosen or the
// name does not end in "exe" (then with its message).
std::string CheckExecutableChoice(const std::vector<std::string>& chosen);

}  // namespace velmora::app
