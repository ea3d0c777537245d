// The settings file "pellucor.ini" of the start folder and its "*.ini"
// copies: loading and validation at start-up, "Load  Setup" of a chosen copy,
// "Save As" and "Save to Default". Every file is written through a temporary
// file and a rename, so a failed write never leaves a truncated settings file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/core/setting_ranges.h"
#include "app/core/settings_record.h"

namespace velmora::app {

inline constexpr const char* kSetupFileErrorText = "Setup file error !!";
inline constexpr const char* kOverwriteQuestionText =
    "A file with the specified name already exists. Overwrite?";

// The files of the start folder, as the application object holds them.
struct StartupFiles {
  std::string startFolder;   // Windows folder, no trailing backslash except at a drive root
  std::string settingsPath;  // start folder + "\pellucor.ini"
  std::string reportPath;    // start folder + "\mpc.mpc" (the collected MPC report)
  std::string headerPath;    // start folder + "\header.mpc"
};

// The paths for a start folder (a Windows folder, with or without its
// trailing backslash); without one (the current folder could not be read)
// the start folder is "c:\" and they are "c:\pellucor.ini", "c:\mpc.mpc"
// and "c:\header.mpc".
StartupFiles StartupFilesFor(const std::optional<std::string>& startFolder);

// folder + "\" + name, without doubling a backslash the folder ends with.
std::string JoinWindowsPath(const std::string& folder, const std::string& name);

// What happened to the settings file at start-up.
enum class SettingsLoadOutcome {
  Loaded,           // a valid file was read
  CreatedDefaults,  // the file was missing: defaults, and the file written with them
  ReplacedInvalid,  // invalid: "Setup file error !!", the file kept beside it with
                    // ".bad" appended (".bad2" ... beside an earlier one), then
                    // rewritten with the defaults
  InvalidKept,      // invalid: "Setup file error !!" and defaults in memory, but no backup
                    // could be made, so the file was left as it is
};

struct SettingsLoadResult {
  SettingsLoadOutcome outcome = SettingsLoadOutcome::Loaded;
  SettingsRecordCheck check = SettingsRecordCheck::Valid;  // why an existing file was refused
  bool written = false;    // the file was (re)written with the defaults
  std::string backupPath;  // the ".bad" copy, when one was made
  // Values of a valid file outside their ranges: reported in one message,
  // their defaults used in memory.
  std::vector<OutOfRangeSetting> outOfRange;
};

// The backup name of an invalid settings file.
std::string SettingsBackupPath(const std::string& settingsPath);

// Loads the settings file at start-up into record. A missing file is created
// with the defaults without a message; a file shorter than the record, with a
// wrong first integer or a text without its terminator shows
// "Setup file error !!", is copied to its backup and rewritten with the
// defaults. A valid file with a damaged service address gets the default
// address in memory only; so does every value outside its range, and one
// message names them with their ranges. The defaults' program paths follow
// the current folder.
SettingsLoadResult LoadSettingsFile(const std::string& settingsPath, SettingsRecord& record);

// The start-up sequence of the settings: the settings file, then the MPC
// header file when it is missing.
SettingsLoadResult LoadSettings(const StartupFiles& files, SettingsRecord& record);

// "Load  Setup" of a chosen file.
enum class SettingsCopyOutcome {
  Loaded,      // the record now holds the file's settings
  Unreadable,  // the file could not be opened: nothing changed
  Invalid,     // "Setup file error !!" and defaults in memory; the file is left unchanged
};
SettingsCopyOutcome LoadSettingsCopy(const std::string& path, SettingsRecord& record);

// Writes the record's 2088 bytes to path (temporary file and rename).
bool WriteSettingsFile(const std::string& path, const SettingsRecord& record);

// "Save As": asks for a "*.ini" name in the start folder, asks before
// replacing an existing file, writes the record.
enum class SettingsSaveOutcome { Saved, Cancelled, NotOverwritten, WriteFailed };
SettingsSaveOutcome SaveSettingsAs(const SettingsRecord& record, const std::string& startFolder);

// "Save to Default": writes start folder + "\pellucor.ini" without asking.
SettingsSaveOutcome SaveSettingsToDefault(const SettingsRecord& record,
                                          const std::string& startFolder);

}  // namespace velmora::app
