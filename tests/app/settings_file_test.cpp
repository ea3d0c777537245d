/*
 * Exercises the settings start-up workflow on a temporary drive whose "obs" folder is made current
 * before StartupFilesFor derives the start folder and its three file paths. LoadSettings and
 * LoadSettingsFile are checked for each outcome: creating defaults on a first start, loading a
 * valid file without touching it, repairing values in memory only, and backing up and then
 * replacing an invalid file. LoadSettingsCopy, SaveSettingsAs and SaveSettingsToDefault cover
 * loading and saving other files. The scripted messages record every text shown and supply queued
 * picker results and answers, so each test checks both the files on disk and the messages. The
 * last group covers range repair and two first starts running at the same moment.
 */
#include "app/core/settings_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <thread>

#include "app/core/mpc_header_file.h"
#include "platform/scripted_message_service.h"
#include "platform/win_path.h"
#include "temp_drive.h"

namespace fs = std::filesystem;
using namespace velmora::app;
using velmora::platform::Answer;
using velmora::platform::ScopedScriptedMessages;
using velmora::testing::TempDrive;

namespace {

// A start folder "C:\obs" on a temporary drive, with the scripted messages.
class SettingsFileTest : public ::testing::Test {
 protected:
  // drive_ and messages_ are built before this body runs. The folder must exist and be current
  // before StartupFilesFor is called, because the start folder comes from CurrentFolderWindows.
  SettingsFileTest() {
    fs::create_directories(drive_.root() / "obs");
    fs::current_path(drive_.root() / "obs");
    files_ = StartupFilesFor(velmora::platform::CurrentFolderWindows());
  }

  // Built for the fixed start folder "C:\obs", so the tool paths in the expected record point
  // there whatever folder is current later.
  SettingsRecord Defaults() const {
    SettingsRecord record;
    SetDefaultSettings(record, "C:\\obs");
    return record;
  }
  // The serialized default record: the exact bytes a newly created settings file should hold.
  std::string DefaultImage() const { return SerializeSettingsRecord(Defaults()); }

  // Differs from the defaults in two texts and one number, which is enough to tell a loaded file
  // from a reset one.
  SettingsRecord Custom() const {
    SettingsRecord record = Defaults();
    record.observer.Set("A. Observer");
    record.observatoryCode.Set("C95");
    record.maxShiftPixels = 321;
    return record;
  }

  TempDrive drive_;
  ScopedScriptedMessages messages_;
  StartupFiles files_;
};

TEST_F(SettingsFileTest, StartupPathsAreBuiltInTheStartFolder) {
  EXPECT_EQ(files_.startFolder, "C:\\obs");
  EXPECT_EQ(files_.settingsPath, "C:\\obs\\pellucor.ini");
  EXPECT_EQ(files_.reportPath, "C:\\obs\\mpc.mpc");
  EXPECT_EQ(files_.headerPath, "C:\\obs\\header.mpc");

  // A root folder already ends in a backslash, so no second one is added. With no current folder
  // at all, a lower-case "c:\" is used instead.
  StartupFiles root = StartupFilesFor(std::string("C:\\"));
  EXPECT_EQ(root.startFolder, "C:\\");
  EXPECT_EQ(root.settingsPath, "C:\\pellucor.ini");

  StartupFiles none = StartupFilesFor(std::nullopt);
  EXPECT_EQ(none.startFolder, "c:\\");
  EXPECT_EQ(none.settingsPath, "c:\\pellucor.ini");
  EXPECT_EQ(none.reportPath, "c:\\mpc.mpc");
  EXPECT_EQ(none.headerPath, "c:\\header.mpc");
}

TEST_F(SettingsFileTest, FirstStartCreatesDefaultSettingsAndHeaderSilently) {
  SettingsRecord record;
  SettingsLoadResult result = LoadSettings(files_, record);
  EXPECT_EQ(result.outcome, SettingsLoadOutcome::CreatedDefaults);
  EXPECT_TRUE(result.written);
  EXPECT_EQ(record, Defaults());
  EXPECT_EQ(drive_.Read("obs/pellucor.ini"), DefaultImage());
  EXPECT_EQ(drive_.Read("obs/header.mpc"), MpcHeaderText(Defaults()));
  // A first start shows no message at all.
  EXPECT_TRUE(messages_->texts().empty());
  // Written through temporary files that are gone afterwards.
  std::vector<std::string> names;
  // The sorted listing must hold exactly the two target names and nothing else.
  for (const auto& entry : fs::directory_iterator(drive_.root() / "obs")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"header.mpc", "pellucor.ini"}));
}

TEST_F(SettingsFileTest, ValidFileIsLoadedAndLeftAsItIs) {
  // Bytes after the record do not make the file invalid. Because a valid load never rewrites the
  // file, they stay on disk.
  std::string image = SerializeSettingsRecord(Custom()) + "kept on disk";
  drive_.Write("obs/pellucor.ini", image);
  SettingsRecord record;
  SettingsLoadResult result = LoadSettings(files_, record);
  EXPECT_EQ(result.outcome, SettingsLoadOutcome::Loaded);
  EXPECT_FALSE(result.written);
  EXPECT_EQ(record, Custom());
  EXPECT_EQ(drive_.Read("obs/pellucor.ini"), image);
  EXPECT_TRUE(messages_->texts().empty());
}

// LoadSettingsFile puts the default address in place of the too-short one in the record but writes
// nothing back. The image on disk stays as it was, no message appears, and the other fields keep
// their loaded values.
TEST_F(SettingsFileTest, DamagedServiceAddressIsRepairedInMemoryOnly) {
  SettingsRecord stored = Custom();
  stored.catalogServiceBase.Set("abc");
  std::string image = SerializeSettingsRecord(stored);
  drive_.Write("obs/pellucor.ini", image);
  SettingsRecord record;
  EXPECT_EQ(LoadSettingsFile(files_.settingsPath, record).outcome, SettingsLoadOutcome::Loaded);
  EXPECT_EQ(record.catalogServiceBase.str(), kDefaultCatalogServiceBase);
  EXPECT_EQ(record.observer.str(), "A. Observer");
  EXPECT_EQ(drive_.Read("obs/pellucor.ini"), image);
  EXPECT_TRUE(messages_->texts().empty());
}

TEST_F(SettingsFileTest, InvalidFileIsReportedBackedUpAndReplacedByDefaults) {
  std::string valid = SerializeSettingsRecord(Custom());
  std::string wrongTag = valid;
  // Only the lowest byte of the little-endian tag changes. 1960 and 1961 share their upper bytes,
  // so the first integer now reads 1960.
  wrongTag[0] = static_cast<char>(1960 & 0xFF);
  std::string unterminated = valid;
  // Filling all 80 bytes leaves no zero byte anywhere in that field.
  unterminated.replace(752, 80, std::string(80, 'o'));  // observer without its zero byte
  struct Case {
    std::string name;
    std::string image;
    SettingsRecordCheck why;
  } cases[] = {{"2087 bytes", valid.substr(0, 2087), SettingsRecordCheck::TooShort},
               {"empty", "", SettingsRecordCheck::TooShort},
               {"first integer 1960", wrongTag, SettingsRecordCheck::WrongTag},
               {"unterminated text", unterminated, SettingsRecordCheck::UnterminatedText}};
  // Each start's damaged file is kept beside those of the starts before.
  std::vector<std::string> kept;
  // The cases run in order against one folder, so the backups pile up: "pellucor.ini.bad" first,
  // then "pellucor.ini.bad2", then "pellucor.ini.bad3" and so on.
  for (const Case& c : cases) {
    messages_->Clear();
    drive_.Write("obs/pellucor.ini", c.image);
    // The record starts as Custom, so matching Defaults afterwards proves that the load reset it.
    SettingsRecord record = Custom();
    SettingsLoadResult result = LoadSettingsFile(files_.settingsPath, record);
    EXPECT_EQ(result.outcome, SettingsLoadOutcome::ReplacedInvalid) << c.name;
    EXPECT_EQ(result.check, c.why) << c.name;
    EXPECT_TRUE(result.written) << c.name;
    EXPECT_EQ(messages_->texts(), std::vector<std::string>{"Setup file error !!"}) << c.name;
    EXPECT_EQ(record, Defaults()) << c.name;
    EXPECT_EQ(drive_.Read("obs/pellucor.ini"), DefaultImage()) << c.name;
    // With one earlier backup, kept.size() + 1 is 2, which gives "pellucor.ini.bad2". The first
    // case gets no number.
    const std::string name =
        "pellucor.ini.bad" + (kept.empty() ? "" : std::to_string(kept.size() + 1));
    EXPECT_EQ(result.backupPath, "C:\\obs\\" + name);
    kept.push_back(name);
    // Every earlier backup must still hold its own case's image, so a later start never overwrites
    // an older backup.
    for (size_t k = 0; k < kept.size(); ++k) {
      EXPECT_EQ(drive_.Read("obs/" + kept[k]), cases[k].image) << c.name << ": " << kept[k];
    }
  }
}

TEST_F(SettingsFileTest, InvalidFileIsNotReplacedWhenNoBackupCanBeMade) {
  drive_.Write("obs/pellucor.ini", "short");
  // A folder named like the first backup, with a file inside it, stands where the backup would be
  // written.
  drive_.Write("obs/pellucor.ini.bad/blocker", "a folder in the way of the backup");
  SettingsRecord record = Custom();
  SettingsLoadResult result = LoadSettingsFile(files_.settingsPath, record);
  EXPECT_EQ(result.outcome, SettingsLoadOutcome::InvalidKept);
  EXPECT_FALSE(result.written);
  EXPECT_EQ(messages_->texts(), std::vector<std::string>{"Setup file error !!"});
  // Even when the file is kept, the record in memory still falls back to the defaults and the
  // error is still shown.
  EXPECT_EQ(record, Defaults());
  EXPECT_EQ(drive_.Read("obs/pellucor.ini"), "short");
}

// The temporary drive tells case apart, so the exists check below shows that the upper-case file
// was found and was neither renamed nor copied to the lower-case name.
TEST_F(SettingsFileTest, SettingsFileNameIsFoundWithoutRegardToCase) {
  drive_.Write("obs/PELLUCOR.INI", SerializeSettingsRecord(Custom()));
  SettingsRecord record;
  EXPECT_EQ(LoadSettingsFile(files_.settingsPath, record).outcome, SettingsLoadOutcome::Loaded);
  EXPECT_EQ(record, Custom());
  EXPECT_FALSE(fs::exists(drive_.root() / "obs/pellucor.ini"));
}

TEST_F(SettingsFileTest, LoadingACopyChangesTheRecordButNeverTheFile) {
  drive_.Write("obs/night.ini", SerializeSettingsRecord(Custom()));
  drive_.Write("obs/broken.ini", "not a record");
  SettingsRecord record = Defaults();

  // A missing file gives Unreadable, leaves the record as it was and shows no message.
  EXPECT_EQ(LoadSettingsCopy("C:\\obs\\missing.ini", record), SettingsCopyOutcome::Unreadable);
  EXPECT_EQ(record, Defaults());

  EXPECT_EQ(LoadSettingsCopy("C:\\obs\\night.ini", record), SettingsCopyOutcome::Loaded);
  EXPECT_EQ(record, Custom());
  EXPECT_TRUE(messages_->texts().empty());

  // An invalid copy resets the record and shows the same error as an invalid settings file. Unlike
  // LoadSettingsFile, it makes no backup and leaves the file unchanged.
  EXPECT_EQ(LoadSettingsCopy("C:\\obs\\broken.ini", record), SettingsCopyOutcome::Invalid);
  EXPECT_EQ(messages_->texts(), std::vector<std::string>{"Setup file error !!"});
  EXPECT_EQ(record, Defaults());
  EXPECT_EQ(drive_.Read("obs/broken.ini"), "not a record");
  EXPECT_FALSE(fs::exists(drive_.root() / "obs/broken.ini.bad"));
}

TEST_F(SettingsFileTest, LoadingACopyKeepsAShortServiceAddress) {
  SettingsRecord stored = Custom();
  stored.catalogServiceBase.Set("abc");
  drive_.Write("obs/night.ini", SerializeSettingsRecord(stored));
  SettingsRecord record;
  // LoadSettingsFile replaces a short service address, but loading a copy keeps it exactly as
  // stored.
  EXPECT_EQ(LoadSettingsCopy("C:\\obs\\night.ini", record), SettingsCopyOutcome::Loaded);
  EXPECT_EQ(record, stored);
}

TEST_F(SettingsFileTest, SaveAsAsksForAnIniNameAndBeforeOverwriting) {
  // Cancelled picker: nothing written.
  messages_->QueueSaveFile(std::nullopt);
  // The first request also records how the picker was opened: the start folder with a trailing
  // backslash as the initial name, "ini" as the default extension, and a single filter.
  EXPECT_EQ(SaveSettingsAs(Custom(), files_.startFolder), SettingsSaveOutcome::Cancelled);
  ASSERT_EQ(messages_->saveRequests().size(), 1u);
  const auto& request = messages_->saveRequests()[0];
  EXPECT_EQ(request.initialName, "C:\\obs\\");
  EXPECT_EQ(request.defaultExtension, "ini");
  ASSERT_EQ(request.filters.size(), 1u);
  EXPECT_EQ(request.filters[0].description, "file Setup (*.ini )");
  EXPECT_EQ(request.filters[0].patterns, "*.ini");

  // A new name without extension gets ".ini"; no question.
  messages_->QueueSaveFile("C:\\obs\\night");
  // The overwrite question is asked only when the chosen file already exists.
  EXPECT_EQ(SaveSettingsAs(Custom(), files_.startFolder), SettingsSaveOutcome::Saved);
  EXPECT_EQ(drive_.Read("obs/night.ini"), SerializeSettingsRecord(Custom()));
  EXPECT_TRUE(messages_->texts().empty());

  // An existing file: No keeps it, Yes replaces it.
  messages_->QueueSaveFile("C:\\obs\\night.ini");
  // The queued answer goes to the overwrite question. No leaves the earlier Custom image in place.
  messages_->QueueAnswer(Answer::No);
  EXPECT_EQ(SaveSettingsAs(Defaults(), files_.startFolder), SettingsSaveOutcome::NotOverwritten);
  EXPECT_EQ(drive_.Read("obs/night.ini"), SerializeSettingsRecord(Custom()));
  EXPECT_EQ(messages_->texts(),
            std::vector<std::string>{"A file with the specified name already exists. Overwrite?"});

  // This name differs from the existing file only in case, yet it still counts as existing: Yes
  // overwrites night.ini and no upper-case file appears.
  messages_->QueueSaveFile("C:\\obs\\NIGHT.INI");
  messages_->QueueAnswer(Answer::Yes);
  EXPECT_EQ(SaveSettingsAs(Defaults(), files_.startFolder), SettingsSaveOutcome::Saved);
  EXPECT_EQ(drive_.Read("obs/night.ini"), DefaultImage());
  EXPECT_FALSE(fs::exists(drive_.root() / "obs/NIGHT.INI"));
}

TEST_F(SettingsFileTest, SaveToDefaultWritesWithoutAskingAndReportsAFailure) {
  drive_.Write("obs/pellucor.ini", DefaultImage());
  // Saving to the default name replaces an existing file without asking.
  EXPECT_EQ(SaveSettingsToDefault(Custom(), files_.startFolder), SettingsSaveOutcome::Saved);
  EXPECT_EQ(drive_.Read("obs/pellucor.ini"), SerializeSettingsRecord(Custom()));
  EXPECT_TRUE(messages_->texts().empty());

  // A folder where the file should be: the write fails and says so.
  fs::create_directories(drive_.root() / "other/pellucor.ini/x");
  EXPECT_EQ(SaveSettingsToDefault(Custom(), "C:\\other"), SettingsSaveOutcome::WriteFailed);
  // The failure message quotes the full target path and ends with "! ".
  EXPECT_EQ(messages_->texts(),
            std::vector<std::string>{"error create C:\\other\\pellucor.ini ! "});
}

// Only the current folder changes, not files_, so the settings file is still looked for in C:\obs.
// The created defaults take their tool paths from the folder that is current at load time.
TEST_F(SettingsFileTest, DefaultsFollowTheCurrentFolderWhenApplied) {
  fs::create_directories(drive_.root() / "elsewhere");
  fs::current_path(drive_.root() / "elsewhere");
  SettingsRecord record;
  LoadSettingsFile(files_.settingsPath, record);
  EXPECT_EQ(record.centroidToolPath.str(), "C:\\elsewhere\\Spotwell.exe");
}

}  // namespace

namespace {

// A valid file (its tag and texts whole) whose values lie outside what the
// program takes: each gets its default in memory, one message names the
// file, every such setting, its value and its range, and the file on disk
// keeps its bytes until the settings are saved. The values in range stay.
TEST_F(SettingsFileTest, ValuesOutOfRangeAreNamedAndReplacedByTheirDefaults) {
  SettingsRecord stored = Custom();
  stored.maxShiftPixels = 5000;
  stored.maxTiltDegrees = std::numeric_limits<double>::quiet_NaN();
  stored.scaleError = -1;
  stored.referenceCatalog = 9;
  stored.defaultOrientation = -3;
  stored.focalLengthMm = 0;
  stored.stepByStep = 7;
  stored.forcePixelSize = 2;
  stored.forcedPixelSize = 1e300;
  stored.forcedRotation = 400;
  stored.passBand = 'X';
  stored.defaultPlateOrder = '9';
  stored.magnitudeTo.Set("abc");
  stored.telescope.Set("0.4 m\r\nNET forged");
  stored.observatoryCode.Set("C 5");
  // Fifteen fields are changed in all, and fourteen of them are expected to be reported: every one
  // except the observatory code.
  const std::string image = SerializeSettingsRecord(stored);
  drive_.Write("obs/pellucor.ini", image);

  SettingsRecord record;
  const SettingsLoadResult result = LoadSettingsFile(files_.settingsPath, record);
  EXPECT_EQ(result.outcome, SettingsLoadOutcome::Loaded);
  // Starting from Defaults means any value not set below must come back as its default. For
  // example, the NaN tilt becomes 2 and the pass band 'X' becomes 'G'.
  SettingsRecord expected = Defaults();
  expected.observer.Set("A. Observer");  // in range: kept
  // Numbers beyond their range: its nearest end.
  expected.maxShiftPixels = 1000;
  expected.scaleError = 0.01;
  expected.referenceCatalog = 5;
  expected.defaultOrientation = 0;
  expected.focalLengthMm = 1;
  expected.forcedPixelSize = 60;
  expected.forcedRotation = 359.9;
  // The observatory code stays as it is: the runs refuse it, nothing
  // replaces it.
  expected.observatoryCode.Set("C 5");
  EXPECT_EQ(record, expected);
  // Fourteen entries: every changed field except observatoryCode.
  EXPECT_EQ(result.outOfRange.size(), 14u);
  // Nothing is written back, so the out-of-range bytes stay on disk.
  EXPECT_EQ(drive_.Read("obs/pellucor.ini"), image);
  ASSERT_EQ(messages_->texts().size(), 1u);
  const std::string message = messages_->texts()[0];
  // Each line is searched for on its own, so neither the order of the lines nor any further lines,
  // such as the one for rotation, are checked.
  for (const char* line :
       {"Setting out of range in C:\\obs\\pellucor.ini:",
        "\nMax Shift ( pixel ) = 5000 is outside 0 to 1000; 1000 is used",
        "\nMax Tilt (degrees) = nan is outside 0 to 359; 2 is used",
        "\nDimension Error = -1 is outside 0.01 to 0.2; 0.01 is used",
        "\nreference catalogue = 9 is outside 0 to 5; 5 is used",
        "\nfocal length (mm) = 0 is outside 1 to 100000; 1 is used",
        "\nAstrometry Step by Step = 7 is outside 0 (off) or 1 (on); 1 is used",
        "\nForce Pixel Size (arcsec) = 1e+300 is outside 0 to 60; 60 is used",
        "\nMagnitude Pass Band = X is outside G, R, V or B; G is used",
        "\nplate order = 9 is outside 1, 2 or 3; 1 is used",
        "\nMagnitude Extract Range (to) = \"abc\" is outside a magnitude from -5 to 30; \"19\" "
        "is used",
        "\nTelescope = \"0.4 m\\x0D\\x0ANET forged\" is outside a text without control "
        "characters; \"---\" is used"}) {
    EXPECT_NE(message.find(line), std::string::npos) << line << "\n" << message;
  }
  // The observatory code is refused elsewhere but is not named in this message.
  EXPECT_EQ(message.find("MPC - Code"), std::string::npos) << message;

  // "Load  Setup" of the same file: the same check, the file untouched.
  messages_->Clear();
  drive_.Write("obs/night.ini", image);
  // LoadSettingsCopy applies the same range repair, and its message names night.ini instead.
  EXPECT_EQ(LoadSettingsCopy("C:\\obs\\night.ini", record), SettingsCopyOutcome::Loaded);
  EXPECT_EQ(record, expected);
  ASSERT_EQ(messages_->texts().size(), 1u);
  // The first 44 characters cover the header line with the copy's path and the start of the first
  // setting line.
  EXPECT_EQ(messages_->texts()[0].substr(0, 44), "Setting out of range in C:\\obs\\night.ini:\nMa");
}

// Edges of the ranges are in range; defaults and the values the setup dialog
// can store never give a message.
TEST_F(SettingsFileTest, RangeEdgesAndDialogValuesAreTaken) {
  // Custom itself must give no entries.
  SettingsRecord record = Custom();
  EXPECT_TRUE(RepairSettingsRanges(record).empty());
  record.maxShiftPixels = 1000;
  record.maxTiltDegrees = 359;
  record.scaleError = 0.20;
  record.forcedPixelSize = 60;
  // Negative rotations down to -359.9 are in range, as are orientations from 0 to 4.
  record.forcedRotation = -359.9;
  record.referenceCatalog = 0;
  record.defaultOrientation = 4;
  record.passBand = 'B';
  record.defaultPlateOrder = '3';
  record.magnitudeFrom.Set("-1.5");
  record.magnitudeTo.Set("21.0");
  record.observatoryCode.Set("000");
  // Non-ASCII letters and punctuation in a text are not counted as control characters.
  record.contact.Set("Dr. Ümlaut <u@example.org>");
  const SettingsRecord before = record;
  // An empty result must also mean the record was left exactly as it was.
  EXPECT_TRUE(RepairSettingsRanges(record).empty());
  EXPECT_EQ(record, before);
}

// Two programs started at once in a folder without settings (two chains of
// one start folder): each either creates the defaults or reads the file the
// other has just written; neither takes the new file for one it cannot read.
TEST_F(SettingsFileTest, TwoFirstStartsAtOnceBothGetTheDefaults) {
  // A thousand rounds give the two loads many chances to overlap. Removing the file first makes
  // both of them start as a first start.
  for (int round = 0; round < 1000; ++round) {
    fs::remove(drive_.root() / "obs" / "pellucor.ini");
    SettingsLoadOutcome outcomes[2];
    SettingsRecord records[2];
    // Both threads share files_ and the scripted messages, and each writes only its own slot of
    // outcomes and records.
    std::thread other(
        [&] { outcomes[1] = LoadSettingsFile(files_.settingsPath, records[1]).outcome; });
    outcomes[0] = LoadSettingsFile(files_.settingsPath, records[0]).outcome;
    other.join();
    for (int i = 0; i < 2; ++i) {
      // A start that met a half-written file would give another outcome and show the setup error,
      // and the failure text prints that error.
      ASSERT_TRUE(outcomes[i] == SettingsLoadOutcome::CreatedDefaults ||
                  outcomes[i] == SettingsLoadOutcome::Loaded)
          << "round " << round << ", start " << i << ", outcome " << static_cast<int>(outcomes[i])
          << ": " << (messages_->texts().empty() ? std::string("-") : messages_->texts().back());
      EXPECT_EQ(records[i], Defaults());
    }
  }
  // No start in any round may have shown a message.
  EXPECT_TRUE(messages_->texts().empty());
}

}  // namespace
