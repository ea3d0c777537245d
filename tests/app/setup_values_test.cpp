#include "app/core/setup_values.h"

#include <gtest/gtest.h>

#include "platform/scripted_message_service.h"
#include "temp_drive.h"

using namespace velmora::app;
using velmora::platform::ScopedScriptedMessages;
using velmora::testing::TempDrive;

namespace {

SettingsRecord Defaults() {
  SettingsRecord record;
  SetDefaultSettings(record, "C:\\CODE");
  return record;
}

// The values as the dialog has them after opening on a record.
SetupValues Opened(const SettingsRecord& record) {
  SetupValues values = SetupValuesFromRecord(record);
  InitialiseSetupChoices(record, values);
  return values;
}

}  // namespace

TEST(SetupValues, CopiedFromTheRecordInTheDialogsForms) {
  SettingsRecord record = Defaults();
  record.maxShiftPixels = 250;
  record.maxTiltDegrees = 2.25;
  record.scaleError = 0.05;
  record.forcedPixelSize = 1.5;
  record.forcedRotation = -12.34;
  record.forcePixelSize = 1;
  record.forceRotation = 2;  // only 1 counts as set
  record.passBand = 'V';
  const SetupValues values = SetupValuesFromRecord(record);
  EXPECT_EQ(values.maxShift, "250");
  EXPECT_EQ(values.maxTilt, "2.2");
  EXPECT_EQ(values.scaleError, "0.05");
  EXPECT_EQ(values.forcedPixelSize, " 1.500");
  EXPECT_EQ(values.forcedRotation, "-12.3");
  EXPECT_EQ(values.forcePixelSize, 1);
  EXPECT_EQ(values.forceRotation, 0);
  EXPECT_EQ(values.passBand, "V");
  EXPECT_EQ(values.centroidPath, record.centroidToolPath.str());
  EXPECT_EQ(values.resultCode, kSetupCancelled);
}

TEST(SetupValues, OpeningRulesForCatalogueBandAndPlateOrder) {
  struct Case {
    int catalog;
    char band;
    char order;
    int wantCatalog;
    const char* wantBand;
    char wantOrder;
  } cases[] = {{3, 'R', '2', 3, "G", '2'}, {5, 'B', '3', 5, "G", '3'}, {4, 'V', '9', 4, "V", '1'},
               {1, 'R', 0, 0, "R", '1'},   {2, 'G', '1', 0, "G", '1'}, {7, 'B', '1', 0, "B", '1'}};
  for (const Case& c : cases) {
    SettingsRecord record = Defaults();
    record.referenceCatalog = c.catalog;
    record.passBand = c.band;
    record.defaultPlateOrder = c.order;
    record.defaultOrientation = 9;
    record.stepByStep = 5;
    const SetupValues values = Opened(record);
    EXPECT_EQ(values.referenceCatalog, c.wantCatalog) << c.catalog;
    EXPECT_EQ(values.passBand, c.wantBand) << c.catalog;
    EXPECT_EQ(values.plateOrder, c.wantOrder) << c.catalog;
    EXPECT_EQ(values.orientation, 0);
    EXPECT_EQ(values.stepByStep, 1);
    EXPECT_EQ(values.accessMode, 2);
  }
}

TEST(SetupValues, StoredBackWithOrientationFlagsAndCatalogueName) {
  SettingsRecord record = Defaults();
  record.referenceCatalog = 1;
  record.catalogName.Set("OLDNAME");
  SetupValues values = Opened(record);
  values.orientation = 3;  // "Mirror ( Est  = Right )"
  values.flip = 1;
  values.maxShift = "400";
  values.passBand = "";
  values.resultCode = kSetupExit;
  EXPECT_TRUE(StoreSetupValues(values, record).empty());
  EXPECT_EQ(record.flipNorthDown, 0);
  EXPECT_EQ(record.mirrorEastRight, 1);
  EXPECT_EQ(record.maxShiftPixels, 400);
  EXPECT_EQ(record.passBand, '\0');
  // A catalogue the dialog does not offer is stored as none; the name stays.
  EXPECT_EQ(record.referenceCatalog, 0);
  EXPECT_EQ(record.catalogName.str(), "OLDNAME");

  values.referenceCatalog = 5;
  values.orientation = 1;  // WCS keeps the flags given
  values.flip = 1;
  values.mirror = 0;
  StoreSetupValues(values, record);
  EXPECT_EQ(record.catalogName.str(), "GAIA-DR3");
  EXPECT_EQ(record.flipNorthDown, 1);
  EXPECT_EQ(record.mirrorEastRight, 0);
}

TEST(SetupValues, TextsTooLongForTheRecordAreCutAndNamed) {
  SettingsRecord record = Defaults();
  SetupValues values = Opened(record);
  values.centroidPath = "C:\\" + std::string(200, 'p') + "\\Spotwell.exe";
  values.magnitudeTo = "21.123456789";
  const std::vector<CutText> cut = StoreSetupValues(values, record);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0].label, "Centroid");
  EXPECT_EQ(cut[0].capacity, 127u);
  EXPECT_EQ(cut[1].label, "To");
  EXPECT_EQ(record.magnitudeTo.str(), "21.1234");
  EXPECT_EQ(record.centroidToolPath.str().size(), 127u);
  const std::string message = CutTextsMessage(cut);
  EXPECT_NE(message.find("Centroid  ( at most 127 characters )"), std::string::npos);
  EXPECT_TRUE(CutTextsMessage({}).empty());
}

TEST(SetupValues, CorrectionsWhileTyping) {
  struct Case {
    void (*correct)(std::string&);
    const char* typed;
    const char* shown;
  } cases[] = {
      {[](std::string& t) { CorrectMaxShift(t); }, "1500", "1000"},
      {[](std::string& t) { CorrectMaxShift(t); }, "-3", "0"},
      {[](std::string& t) { CorrectMaxShift(t); }, "999", "999"},
      {CorrectMaxTilt, "-1", "0.0"},
      {CorrectMaxTilt, "400", "359.0"},
      {CorrectScaleError, "0.001", "0.01"},
      {CorrectScaleError, "0.5", "0.20"},
      {CorrectScaleError, "0.1", "0.1"},
      {CorrectObservatoryCode, "", "000"},
      {CorrectObservatoryCode, "C955", "000"},
      {CorrectObservatoryCode, "C95", "C95"},
      {CorrectForcedPixelSize, "75", " 0.000"},
      {CorrectForcedPixelSize, "-2", " 0.000"},
      {CorrectForcedPixelSize, "1.25", " 1.250"},
      {CorrectForcedRotation, "360", "  0.0"},
      {CorrectForcedRotation, "-45.25", "-45.2"},
  };
  for (const Case& c : cases) {
    std::string text = c.typed;
    c.correct(text);
    EXPECT_EQ(text, c.shown) << c.typed;
  }
  std::string shift = "1500";
  EXPECT_TRUE(CorrectMaxShift(shift));  // the dialog tells the user about the limit
  shift = "1000";
  EXPECT_FALSE(CorrectMaxShift(shift));

  std::string contact;
  CorrectHeaderText(contact, "me");
  EXPECT_EQ(contact, "---");
  contact = std::string(80, 'x');
  CorrectHeaderText(contact, std::string(79, 'x'));
  EXPECT_EQ(contact, std::string(79, 'x'));

  SetupValues values;
  values.magnitudeFrom = "18";
  values.magnitudeTo = "16";
  CorrectMagnitudeFrom(values);
  EXPECT_EQ(values.magnitudeFrom, "16.0");
  values.magnitudeFrom = "18";
  CorrectMagnitudeTo(values);
  EXPECT_EQ(values.magnitudeTo, "18.0");

  values.referenceCatalog = 3;
  values.accessMode = 1;
  CorrectAccessMode(values);
  EXPECT_EQ(values.accessMode, 2);
  values.referenceCatalog = 4;
  values.accessMode = 7;
  CorrectAccessMode(values);
  EXPECT_EQ(values.accessMode, 2);
  values.accessMode = -1;
  CorrectAccessMode(values);
  EXPECT_EQ(values.accessMode, 1);
}

TEST(SetupValues, PassBandFollowsTheCatalogue) {
  EXPECT_EQ(ChoosePassBand(3, "R").letter, "G");
  EXPECT_EQ(ChoosePassBand(5, "V").message, kGaiaOnlyGText);
  EXPECT_EQ(ChoosePassBand(0, "G").letter, "R");
  EXPECT_EQ(ChoosePassBand(4, "G").message, kGNotValidForPpmxlText);
  EXPECT_EQ(ChoosePassBand(4, "B").letter, "B");
  EXPECT_TRUE(ChoosePassBand(3, "G").message.empty());
}

TEST(SetupValues, MissingProgramsAreListedInOrder) {
  TempDrive drive;
  drive.Write("CODE/Spotwell.exe", "x");
  drive.Write("CODE/Gridfix2.exe", "x");
  SetupValues values;
  values.centroidPath = "C:\\CODE\\Spotwell.exe";
  values.linearPath = "C:\\CODE\\Gridfix1.exe";
  values.quadraticPath = "c:\\code\\gridfix2.EXE";
  values.cubicPath = "Q:\\nowhere\\Gridfix3.exe";
  EXPECT_EQ(MissingProgramsMessage(values),
            "FILE NOT FOUND :\n\nC:\\CODE\\Gridfix1.exe\nQ:\\nowhere\\Gridfix3.exe\n");
  values.linearPath = values.centroidPath;
  values.cubicPath = values.centroidPath;
  EXPECT_EQ(MissingProgramsMessage(values), "");
}

TEST(SetupValues, ProgramPickerAcceptsOnlyExecutables) {
  ScopedScriptedMessages messages;
  EXPECT_EQ(CheckExecutableChoice({}), "_");
  EXPECT_EQ(CheckExecutableChoice({"C:\\CODE\\Gridfix1.EXE", "C:\\x.exe"}),
            "C:\\CODE\\Gridfix1.EXE");
  EXPECT_TRUE(messages->texts().empty());
  EXPECT_EQ(CheckExecutableChoice({"C:\\CODE\\run.bat"}), "_");
  EXPECT_EQ(messages->texts(), std::vector<std::string>{kNotExecutableText});
}
