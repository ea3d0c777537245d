#include "app/core/settings_file.h"

#include <cerrno>

#include "app/core/file_start.h"
#include "app/core/mpc_header_file.h"
#include "app/core/setting_ranges.h"
#include "platform/message_service.h"
#include "platform/win_file.h"

namespace velmora::app {
namespace {

namespace pf = velmora::platform;

// A record's worth of a file: further bytes are ignored (and stay on disk).
std::optional<std::string> ReadRecordBytes(const std::string& path) {
  return ReadFileStart(path, SettingsRecord::kSize);
}

std::string WriteErrorText(const std::string& path) { return "error create " + path + " ! "; }

SettingsSaveOutcome WriteReported(const std::string& path, const SettingsRecord& record) {
  if (WriteSettingsFile(path, record)) return SettingsSaveOutcome::Saved;
  // An explicit save that fails must not look like a success.
  pf::ShowMessage(WriteErrorText(path), pf::Buttons::Ok, pf::Icon::Error);
  return SettingsSaveOutcome::WriteFailed;
}

// Values out of range get their defaults, in memory only (the file keeps
// them until the settings are saved), and one message names them.
void ReportOutOfRange(const std::string& path, SettingsRecord& record,
                      std::vector<OutOfRangeSetting>& found) {
  found = RepairSettingsRanges(record);
  if (!found.empty())
    pf::ShowMessage(OutOfRangeMessage(path, found), pf::Buttons::Ok, pf::Icon::Warning);
}

bool HasExtension(const std::string& path) {
  std::size_t name = path.find_last_of("\\/:");
  std::size_t dot = path.find_last_of('.');
  return dot != std::string::npos && (name == std::string::npos || dot > name);
}

}  // namespace

std::string JoinWindowsPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '\\') return folder + name;
  return folder + "\\" + name;
}

StartupFiles StartupFilesFor(const std::optional<std::string>& startFolder) {
  StartupFiles files;
  std::string folder = startFolder ? *startFolder : std::string("c:\\");
  // A folder keeps no trailing backslash, except a drive root ("C:\").
  while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  // Without a folder to start in, the root of drive C: is the start folder
  // too: the programs' folder and "Save to Default" must not fall on
  // whatever folder a relative path would find.
  files.startFolder = folder;
  files.settingsPath = JoinWindowsPath(folder, "pellucor.ini");
  files.reportPath = JoinWindowsPath(folder, "mpc.mpc");
  files.headerPath = JoinWindowsPath(folder, "header.mpc");
  return files;
}

std::string SettingsBackupPath(const std::string& settingsPath) { return settingsPath + ".bad"; }

bool WriteSettingsFile(const std::string& path, const SettingsRecord& record) {
  return pf::WriteFileAtomic(path, SerializeSettingsRecord(record));
}

SettingsLoadResult LoadSettingsFile(const std::string& settingsPath, SettingsRecord& record) {
  SettingsLoadResult result;
  // Whether anything is there is asked first: another program starting in
  // this folder may create the file at any moment, and a file, once there,
  // stays one.
  if (!pf::PathExists(settingsPath)) {
    SetDefaultSettings(record);
    result.outcome = SettingsLoadOutcome::CreatedDefaults;
    // A folder that cannot be written is not reported at start-up.
    result.written = WriteSettingsFile(settingsPath, record);
    return result;
  }
  // Something there that is no file (a folder, a FIFO, a device) is named
  // and left as it is.
  if (!pf::FileExists(settingsPath)) {
    SetDefaultSettings(record);
    const std::optional<std::string> refusal =
        ReadRecordBytes(settingsPath) ? std::nullopt : pf::InputRefusal(settingsPath, errno);
    pf::ShowMessage(
        refusal.value_or(settingsPath + " is not read") + "; the default settings are used",
        pf::Buttons::Ok, pf::Icon::Warning);
    result.outcome = SettingsLoadOutcome::InvalidKept;
    return result;
  }

  // A file that exists but cannot be read counts as invalid, never as missing:
  // it is not replaced unless a backup of it could be made.
  std::optional<std::string> bytes = ReadRecordBytes(settingsPath);
  std::optional<SettingsRecord> loaded;
  if (bytes) {
    loaded = ParseSettingsRecord(*bytes, &result.check);
  } else {
    result.check = SettingsRecordCheck::TooShort;
  }
  if (loaded) {
    record = *loaded;
    RepairCatalogServiceBase(record);
    ReportOutOfRange(settingsPath, record, result.outOfRange);
    result.outcome = SettingsLoadOutcome::Loaded;
    return result;
  }

  pf::ShowMessage(kSetupFileErrorText);
  SetDefaultSettings(record);
  // A copy an earlier start set aside is kept: it may be the more whole
  // one. This one goes beside it (".bad2", ".bad3" ...).
  std::string backup = SettingsBackupPath(settingsPath);
  for (int k = 2; pf::FileExists(backup); ++k) {
    backup = SettingsBackupPath(settingsPath) + std::to_string(k);
  }
  if (!pf::CopyFile(settingsPath, backup, /*overwrite=*/false)) {
    result.outcome = SettingsLoadOutcome::InvalidKept;
    return result;
  }
  result.backupPath = backup;
  result.outcome = SettingsLoadOutcome::ReplacedInvalid;
  result.written = WriteSettingsFile(settingsPath, record);
  return result;
}

SettingsLoadResult LoadSettings(const StartupFiles& files, SettingsRecord& record) {
  SettingsLoadResult result = LoadSettingsFile(files.settingsPath, record);
  EnsureMpcHeaderFile(files.headerPath, record);
  return result;
}

SettingsCopyOutcome LoadSettingsCopy(const std::string& path, SettingsRecord& record) {
  std::optional<std::string> bytes = ReadRecordBytes(path);
  if (!bytes) {
    if (const auto refusal = pf::InputRefusal(path, errno)) pf::ShowMessage(*refusal);
    return SettingsCopyOutcome::Unreadable;
  }
  if (std::optional<SettingsRecord> loaded = ParseSettingsRecord(*bytes)) {
    record = *loaded;
    std::vector<OutOfRangeSetting> ignored;
    ReportOutOfRange(path, record, ignored);
    return SettingsCopyOutcome::Loaded;
  }
  pf::ShowMessage(kSetupFileErrorText);
  SetDefaultSettings(record);
  return SettingsCopyOutcome::Invalid;
}

SettingsSaveOutcome SaveSettingsAs(const SettingsRecord& record, const std::string& startFolder) {
  pf::SaveFileRequest request;
  request.caption = "Save As";
  request.initialName = JoinWindowsPath(startFolder, "");
  request.filters = {{"file Setup (*.ini )", "*.ini"}};
  request.defaultExtension = "ini";
  request.confirmOverwrite = false;  // asked below, once, in the setup's own words
  std::optional<std::string> chosen = pf::Messages().PickSaveFile(request);
  if (!chosen || chosen->empty()) return SettingsSaveOutcome::Cancelled;
  std::string path = *chosen;
  if (!HasExtension(path)) path += ".ini";
  if (pf::FileExists(path) && !pf::ConfirmDroppingWork(kOverwriteQuestionText)) {
    return SettingsSaveOutcome::NotOverwritten;
  }
  return WriteReported(path, record);
}

SettingsSaveOutcome SaveSettingsToDefault(const SettingsRecord& record,
                                          const std::string& startFolder) {
  return WriteReported(JoinWindowsPath(startFolder, "pellucor.ini"), record);
}

}  // namespace velmora::app
