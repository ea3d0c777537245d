// Command identifiers of the menus, toolbars and accelerators. They keep the
// numbers the program's menus have always had, so that routing tables and
// toolbar layouts read alike everywhere.
#pragma once

namespace velmora::app {

enum CommandId : int {
  kCmdFileOpen = 57601,
  kCmdFileSave = 57603,
  kCmdFileSaveAs = 57604,
  kCmdPrint = 57607,
  kCmdPrintDirect = 57608,
  kCmdPrintPreview = 57609,
  kCmdPrintSetup = 57606,
  kCmdExit = 57665,
  kCmdEditUndo = 57643,
  kCmdEditRedo = 57644,
  kCmdEditPaste = 57637,
  kCmdCloseAllImages = 32791,
  kCmdSaveAllImages = 33153,
  kCmdSetup = 33055,
  kCmdDarkAndFlat = 33041,
  kCmdOpenAndProcess = 33054,
  kCmdOriginalReload = 32856,
  kCmdFullScreen = 32872,
  kCmdDeleteAstrometricFiles = 33088,
  kCmdReprocessAllImages = 33093,
  kCmdMenuClassic = 32846,
  kCmdMenuXp = 32847,
  kCmdZoomIn = 32786,
  kCmdZoomOut = 32787,
  kCmdZoomNormal = 32788,
  kCmdToolMove = 32869,
  kCmdToolOutline = 32870,
  kCmdToolZoom = 32874,
  kCmdToolSelect = 32916,
  kCmdToolText = 32886,
  kCmdRemoveSelection = 32997,
  // Colors
  kCmdInvert = 32777,
  kCmdInvertAll = 33080,
  kCmdLighten = 32809,
  kCmdDarken = 32810,
  kCmdMoreContrast = 32811,
  kCmdLessContrast = 32900,
  kCmdGrayScale = 32778,
  kCmdHistogram = 33048,
  // View, Utility, Blink
  kCmdVerticalFlip = 32775,
  kCmdMirror = 32774,
  kCmdRotate180 = 32855,
  kCmdViewOrientation = 33135,
  kCmdViewObjectCross = 32871,
  kCmdBinning2x2 = 33100,
  kCmdGradient = 33125,
  kCmdAutoFlat = 33120,
  kCmdHotPixels = 33127,
  kCmdStatistics = 33139,
  kCmdFileHeader = 33053,
  kCmdCcdPixelSize = 33076,
  kCmdEditDateTime = 33132,
  kCmdBlinkAll = 33065,
  kCmdAlignAll = 33069,
  kCmdStacking = 33146,
  // Picture effects of the context menu
  kCmdBlur = 32813,
  kCmdSharpen = 32815,
  kCmdEdge = 32816,
  kCmdRoot = 32895,
  kCmdMoreSaturationHsl = 32999,
  kCmdMoreSaturationYuv = 33000,
  kCmdStretch1 = 33021,
  kCmdStretch2 = 33022,
  kCmdCentroidStep1 = 33108,
  kCmdRecentroidStep2 = 33106,
  kCmdAstrometricSolution = 33113,
  kCmdCentroidAndAstrometry = 33098,
  kCmdEditMpcFiles = 33104,
  // -- catalogue and online-service commands --
  kCmdCatalogGaia = 33119,
  kCmdStarFinding = 32779,
  kCmdMatching = 33046,
  kCmdFindKnownObject = 33114,
  kCmdDigitalSkySurvey = 33142,
};

// Messages a progress poller sends to a view.
inline constexpr int kHintImageChanged = 1025;  // picture, size or zoom changed
inline constexpr int kMessageProgress = 1026;   // percentage in the first parameter

}  // namespace velmora::app
