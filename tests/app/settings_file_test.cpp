#include "app/core/settings_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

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
  SettingsFileTest() {
    fs::create_directories(drive_.root() / "obs");
    fs::current_path(drive_.root() / "obs");
    files_ = StartupFilesFor(velmora::platform::CurrentFolderWindows());
  }

  SettingsRecord Defaults() const {
    SettingsRecord record;
    SetDefaultSettings(record, "C:\\obs");
    return record;
  }
  std::string DefaultImage() const { return SerializeSettingsRecord(Defaults()); }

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
  EXPECT_TRUE(messages_->texts().empty());
  // Written through temporary files that are gone afterwards.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(drive_.root() / "obs")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"header.mpc", "pellucor.ini"}));
}

TEST_F(SettingsFileTest, ValidFileIsLoadedAndLeftAsItIs) {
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
  wrongTag[0] = static_cast<char>(1960 & 0xFF);
  std::string unterminated = valid;
  unterminated.replace(752, 80, std::string(80, 'o'));  // observer without its zero byte
  struct Case {
    std::string name;
    std::string image;
    SettingsRecordCheck why;
  } cases[] = {{"2087 bytes", valid.substr(0, 2087), SettingsRecordCheck::TooShort},
               {"empty", "", SettingsRecordCheck::TooShort},
               {"first integer 1960", wrongTag, SettingsRecordCheck::WrongTag},
               {"unterminated text", unterminated, SettingsRecordCheck::UnterminatedText}};
  for (const Case& c : cases) {
    messages_->Clear();
    drive_.Write("obs/pellucor.ini", c.image);
    SettingsRecord record = Custom();
    SettingsLoadResult result = LoadSettingsFile(files_.settingsPath, record);
    EXPECT_EQ(result.outcome, SettingsLoadOutcome::ReplacedInvalid) << c.name;
    EXPECT_EQ(result.check, c.why) << c.name;
    EXPECT_TRUE(result.written) << c.name;
    EXPECT_EQ(messages_->texts(), std::vector<std::string>{"Setup file error !!"}) << c.name;
    EXPECT_EQ(record, Defaults()) << c.name;
    EXPECT_EQ(drive_.Read("obs/pellucor.ini"), DefaultImage()) << c.name;
    EXPECT_EQ(result.backupPath, "C:\\obs\\pellucor.ini.bad");
    EXPECT_EQ(drive_.Read("obs/pellucor.ini.bad"), c.image) << c.name;
  }
}

TEST_F(SettingsFileTest, InvalidFileIsNotReplacedWhenNoBackupCanBeMade) {
  drive_.Write("obs/pellucor.ini", "short");
  drive_.Write("obs/pellucor.ini.bad/blocker", "a folder in the way of the backup");
  SettingsRecord record = Custom();
  SettingsLoadResult result = LoadSettingsFile(files_.settingsPath, record);
  EXPECT_EQ(result.outcome, SettingsLoadOutcome::InvalidKept);
  EXPECT_FALSE(result.written);
  EXPECT_EQ(messages_->texts(), std::vector<std::string>{"Setup file error !!"});
  EXPECT_EQ(record, Defaults());
  EXPECT_EQ(drive_.Read("obs/pellucor.ini"), "short");
}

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

  EXPECT_EQ(LoadSettingsCopy("C:\\obs\\missing.ini", record), SettingsCopyOutcome::Unreadable);
  EXPECT_EQ(record, Defaults());

  EXPECT_EQ(LoadSettingsCopy("C:\\obs\\night.ini", record), SettingsCopyOutcome::Loaded);
  EXPECT_EQ(record, Custom());
  EXPECT_TRUE(messages_->texts().empty());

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
  EXPECT_EQ(LoadSettingsCopy("C:\\obs\\night.ini", record), SettingsCopyOutcome::Loaded);
  EXPECT_EQ(record, stored);
}

TEST_F(SettingsFileTest, SaveAsAsksForAnIniNameAndBeforeOverwriting) {
  // Cancelled picker: nothing written.
  messages_->QueueSaveFile(std::nullopt);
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
  EXPECT_EQ(SaveSettingsAs(Custom(), files_.startFolder), SettingsSaveOutcome::Saved);
  EXPECT_EQ(drive_.Read("obs/night.ini"), SerializeSettingsRecord(Custom()));
  EXPECT_TRUE(messages_->texts().empty());

  // An existing file: No keeps it, Yes replaces it.
  messages_->QueueSaveFile("C:\\obs\\night.ini");
  messages_->QueueAnswer(Answer::No);
  EXPECT_EQ(SaveSettingsAs(Defaults(), files_.startFolder), SettingsSaveOutcome::NotOverwritten);
  EXPECT_EQ(drive_.Read("obs/night.ini"), SerializeSettingsRecord(Custom()));
  EXPECT_EQ(messages_->texts(),
            std::vector<std::string>{"A file with the specified name already exists. Overwrite?"});

  messages_->QueueSaveFile("C:\\obs\\NIGHT.INI");
  messages_->QueueAnswer(Answer::Yes);
  EXPECT_EQ(SaveSettingsAs(Defaults(), files_.startFolder), SettingsSaveOutcome::Saved);
  EXPECT_EQ(drive_.Read("obs/night.ini"), DefaultImage());
  EXPECT_FALSE(fs::exists(drive_.root() / "obs/NIGHT.INI"));
}

TEST_F(SettingsFileTest, SaveToDefaultWritesWithoutAskingAndReportsAFailure) {
  drive_.Write("obs/pellucor.ini", DefaultImage());
  EXPECT_EQ(SaveSettingsToDefault(Custom(), files_.startFolder), SettingsSaveOutcome::Saved);
  EXPECT_EQ(drive_.Read("obs/pellucor.ini"), SerializeSettingsRecord(Custom()));
  EXPECT_TRUE(messages_->texts().empty());

  // A folder where the file should be: the write fails and says so.
  fs::create_directories(drive_.root() / "other/pellucor.ini/x");
  EXPECT_EQ(SaveSettingsToDefault(Custom(), "C:\\other"), SettingsSaveOutcome::WriteFailed);
  EXPECT_EQ(messages_->texts(),
            std::vector<std::string>{"error create C:\\other\\pellucor.ini ! "});
}

TEST_F(SettingsFileTest, DefaultsFollowTheCurrentFolderWhenApplied) {
  fs::create_directories(drive_.root() / "elsewhere");
  fs::current_path(drive_.root() / "elsewhere");
  SettingsRecord record;
  LoadSettingsFile(files_.settingsPath, record);
  EXPECT_EQ(record.centroidToolPath.str(), "C:\\elsewhere\\Spotwell.exe");
}

}  // namespace
