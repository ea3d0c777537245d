// The user settings of Velmora: one fixed 2088-byte record, stored whole as
// the settings file "pellucor.ini" and its "*.ini" copies.
//
// The disk image is little-endian with every field at a fixed offset, the
// same on every machine. It is produced and taken apart field by field by
// SerializeSettingsRecord / ParseSettingsRecord (never by copying the struct,
// whose layout the compiler chooses), so a settings file written on one
// machine loads unchanged on any other, and observers can share their copies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/fixed_text.h"

namespace velmora::app {

// The reference catalogue choice, field `referenceCatalog`.
enum class ReferenceCatalogId : std::int32_t {
  None = 0,          // no reference catalogue chosen
  Ppmxl = 1,         // the PPMXL catalogue (refused as obsolete when loading)
  Other = 2,         // another catalogue
  GaiaEsa = 3,       // GAIA DR3 from the ESA archive's TAP service
  StarListFile = 4,  // a star-list file picked when the catalogue is loaded
  GaiaVizier = 5,    // GAIA DR3 from the VizieR TAP service at catalogServiceBase
};

struct SettingsRecord {
  static constexpr std::size_t kSize = 2088;
  static constexpr std::int32_t kValidTag = 1961;

  // Offsets of the fields in the disk image.
  struct Offset {
    static constexpr std::size_t recordTag = 0, reserved1 = 4, ppmxlFolder = 132, accessMode = 260,
                                 magnitudeFrom = 264, magnitudeTo = 272, passBand = 280,
                                 padding281 = 281, reserved2 = 284, maxShiftPixels = 288,
                                 padding292 = 292, maxTiltDegrees = 296, scaleError = 304,
                                 centroidToolPath = 312, linearSolverPath = 440,
                                 speedOptimization = 568, referenceCatalog = 572,
                                 focalLengthMm = 576, defaultOrientation = 580, reserved3 = 584,
                                 observatoryCode = 588, contact = 592, email = 672, observer = 752,
                                 measurer = 832, telescope = 912, catalogName = 992,
                                 stepByStep = 1072, highPrecision = 1076,
                                 quadraticSolverPath = 1080, cubicSolverPath = 1208,
                                 flipNorthDown = 1336, mirrorEastRight = 1340,
                                 forcedPixelSize = 1344, forcedRotation = 1352,
                                 forcePixelSize = 1360, forceRotation = 1361,
                                 defaultPlateOrder = 1362, padding1363 = 1363,
                                 useWcsForRaDec = 1364, reserved4 = 1368, catalogServiceBase = 1408;
  };

  // A default-constructed record is all zero bytes (and so invalid: its tag
  // is 0); SetDefaultSettings gives the defaults.
  std::int32_t recordTag = 0;
  std::array<std::uint8_t, 128> reserved1{};
  FixedText<128> ppmxlFolder;   // folder of a local PPMXL catalogue
  std::int32_t accessMode = 0;  // 1 disk, 2 internet
  FixedText<8> magnitudeFrom;   // bright end of the extracted magnitudes
  FixedText<8> magnitudeTo;     // faint end
  char passBand = 0;            // 'G', 'R', 'V' or 'B'
  std::array<std::uint8_t, 3> padding281{};
  std::int32_t reserved2 = 0;
  std::int32_t maxShiftPixels = 0;  // matcher: largest shift, pixels
  std::array<std::uint8_t, 4> padding292{};
  double maxTiltDegrees = 0.0;          // matcher: largest rotation, degrees
  double scaleError = 0.0;              // matcher: largest relative scale error
  FixedText<128> centroidToolPath;      // Spotwell
  FixedText<128> linearSolverPath;      // Gridfix1
  std::int32_t speedOptimization = 0;   // 0/1
  std::int32_t referenceCatalog = 0;    // a ReferenceCatalogId
  std::int32_t focalLengthMm = 0;       // fallback focal length
  std::int32_t defaultOrientation = 0;  // 0 ignore, 1 WCS, 2 flip, 3 mirror, 4 both
  std::int32_t reserved3 = 0;
  FixedText<4> observatoryCode;        // MPC header "COD"
  FixedText<80> contact;               // "CON"
  FixedText<80> email;                 // "AC2"
  FixedText<80> observer;              // "OBS"
  FixedText<80> measurer;              // "MEA"
  FixedText<80> telescope;             // "TEL"
  FixedText<80> catalogName;           // "NET"
  std::int32_t stepByStep = 0;         // 0/1: console programs wait for the user
  std::int32_t highPrecision = 0;      // 0/1: high precision output format
  FixedText<128> quadraticSolverPath;  // Gridfix2
  FixedText<128> cubicSolverPath;      // Gridfix3
  std::int32_t flipNorthDown = 0;      // 0/1
  std::int32_t mirrorEastRight = 0;    // 0/1
  double forcedPixelSize = 0.0;        // arcseconds per pixel
  double forcedRotation = 0.0;         // degrees
  std::uint8_t forcePixelSize = 0;     // 0/1
  std::uint8_t forceRotation = 0;      // 0/1
  char defaultPlateOrder = 0;          // '1', '2' or '3'
  std::uint8_t padding1363 = 0;
  std::int32_t useWcsForRaDec = 0;  // 0/1
  std::array<std::uint8_t, 40> reserved4{};
  FixedText<680> catalogServiceBase;  // TAP service base address, ends with '/'

  bool operator==(const SettingsRecord&) const = default;
};

// The base address of the VizieR TAP service the defaults name.
inline constexpr std::string_view kDefaultCatalogServiceBase =
    "https://tapvizier.cds.unistra.fr/TAPVizieR/";

// Fills the record with the defaults. The four program paths are the program
// folder (a Windows folder; a backslash is added unless it ends with one)
// followed by the program names. The previous content does not matter.
void SetDefaultSettings(SettingsRecord& record, const std::string& programFolder);
// The same with the current folder as the program folder.
void SetDefaultSettings(SettingsRecord& record);

// The 2088-byte disk image of the record.
std::string SerializeSettingsRecord(const SettingsRecord& record);

// Why a disk image is refused.
enum class SettingsRecordCheck {
  Valid,
  TooShort,         // fewer than 2088 bytes
  WrongTag,         // the first integer is not 1961
  UnterminatedText  // a text field holds no zero byte: the file is damaged
};

// Takes the first 2088 bytes apart (further bytes are ignored). Nothing when
// the image is refused; `check` (when given) says why.
std::optional<SettingsRecord> ParseSettingsRecord(std::string_view bytes,
                                                  SettingsRecordCheck* check = nullptr);

// The start-up repair of a damaged service address: a base address shorter
// than 4 characters or beginning with a blank is replaced by the default.
// True when it was replaced.
bool RepairCatalogServiceBase(SettingsRecord& record);

// The catalogue name the setup dialog stores for a reference catalogue, or
// nothing when the choice leaves `catalogName` unchanged (0, 4, unknown).
std::optional<std::string_view> CatalogNameFor(std::int32_t referenceCatalog);

}  // namespace velmora::app
