// Which program shows a text file for editing: the user's own editor
// ($VISUAL, else $EDITOR), else the application the desktop opens plain
// text with (its default for the type text/plain). The choice never goes
// by the file's name: report files end in ".mpc", which desktops know as
// an audio type, so opening them "by type" starts a music player.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

// What the choice looks at; FromProcess reads it from the environment.
struct DesktopEnvironment {
  std::string visual, editor;                     // $VISUAL, $EDITOR
  std::vector<std::filesystem::path> configDirs;  // $XDG_CONFIG_HOME, then $XDG_CONFIG_DIRS
  std::vector<std::filesystem::path> dataDirs;    // $XDG_DATA_HOME, then $XDG_DATA_DIRS
  std::vector<std::string> desktopNames;          // $XDG_CURRENT_DESKTOP, lower case
  std::string terminal;  // a terminal emulator on PATH ("x-terminal-emulator", "xterm"), or ""

  static DesktopEnvironment FromProcess();
};

// A program and its arguments, the file among them; started as they stand,
// never through a shell.
struct EditorCommand {
  std::string program;
  std::vector<std::string> arguments;
  // The editor works in a terminal window and there is no terminal program
  // to give it one: started as it stands it would show nothing.
  bool lacksTerminal = false;
};

// The command that opens the file (a native path) for editing, or nothing
// when neither variable is set and the desktop names no text application.
// The variables are split into words (quotes group words); an editor that
// needs a terminal (one the desktop marks so, or one it does not know) is
// started in a terminal window when there is one.
std::optional<EditorCommand> TextEditorCommand(const DesktopEnvironment& environment,
                                               const std::string& nativeFile);

// The words of a command line: blanks separate them, double or single
// quotes group them, a backslash keeps the next character.
std::vector<std::string> SplitCommandWords(const std::string& text);

}  // namespace velmora::platform
