/*
 * Chooses the command that opens a text file for editing. $VISUAL or $EDITOR comes first, split
 * into words and run in a terminal unless a desktop entry starting that program says otherwise.
 * Failing those, it uses the plain-text application found through the mimeapps.list files and
 * mimeinfo.cache, expanded from its Exec line. DesktopEnvironment::FromProcess gathers the inputs
 * once; every helper reads only the folders that struct lists. Files that are missing or
 * unreadable are skipped rather than treated as errors.
 */
#include "platform/text_editor_choice.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace velmora::platform {
namespace fs = std::filesystem;
namespace {

constexpr const char* kTextType = "text/plain";

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Strips blanks, tabs and carriage returns at both ends; text made only of these gives an empty
// string.
std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// Parts are trimmed and empty ones dropped, so "a;;b;" gives {a, b}, and the trailing ';' of
// desktop lists leaves no empty id.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) {
    part = Trim(part);
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// The value of key in one section of a desktop-style key file, or nothing.
std::optional<std::string> KeyFileValue(const fs::path& file, const std::string& section,
                                        const std::string& key) {
  // A "[X]" line changes the current section wherever it appears. The first matching key wins,
  // compared after trimming: " Exec = vi %f" yields "vi %f". Only '#' starts a comment.
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string line, current;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      current = line.substr(1, line.size() - 2);
      continue;
    }
    const size_t equals = line.find('=');
    if (current == section && equals != std::string::npos && Trim(line.substr(0, equals)) == key) {
      return Trim(line.substr(equals + 1));
    }
  }
  return std::nullopt;
}

std::vector<std::string> PathList(const char* variable, const std::vector<std::string>& fallback) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return fallback;
  return Split(value, ':');
}

std::string HomeSubfolder(const char* variable, const char* below) {
  // A set, non-empty variable is used as it stands; otherwise it is $HOME/below, or an empty path
  // when HOME is unset as well.
  if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') return value;
  const char* home = std::getenv("HOME");
  return home != nullptr ? std::string(home) + "/" + below : std::string();
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  for (const std::string& folder : Split(path, ':')) {
    std::error_code error;
    const fs::path candidate = fs::path(folder) / program;
    // A file counts only when it is regular and executable by others; a program executable only by
    // its owner or group is not found.
    if (fs::is_regular_file(candidate, error) &&
        (fs::status(candidate, error).permissions() & fs::perms::others_exec) != fs::perms::none) {
      return true;
    }
  }
  return false;
}

// A desktop entry that can open files.
struct DesktopEntry {
  std::vector<std::string> exec;  // with its field codes
  bool terminal = false;
};

std::optional<DesktopEntry> ReadDesktopEntry(const DesktopEnvironment& environment,
                                             const std::string& id) {
  // The first data folder whose applications/id has an Exec key and is not Hidden wins. The user's
  // folder comes first in dataDirs, so it overrides the system's.
  for (const fs::path& data : environment.dataDirs) {
    const fs::path file = data / "applications" / id;
    const std::optional<std::string> exec = KeyFileValue(file, "Desktop Entry", "Exec");
    if (!exec) continue;
    if (KeyFileValue(file, "Desktop Entry", "Hidden") == "true") continue;
    DesktopEntry entry;
    entry.exec = SplitCommandWords(*exec);
    entry.terminal = KeyFileValue(file, "Desktop Entry", "Terminal") == "true";
    // An Exec that splits into no words sends the search on to the next folder.
    if (!entry.exec.empty()) return entry;
  }
  return std::nullopt;
}

// The mimeapps.list files in the order the desktop reads them.
std::vector<fs::path> AssociationFiles(const DesktopEnvironment& environment) {
  std::vector<fs::path> files;
  // Desktop-specific lists come before the generic one in each folder: with desktopNames {gnome},
  // ~/.config/gnome-mimeapps.list is read before ~/.config/mimeapps.list.
  auto add = [&](const fs::path& folder) {
    for (const std::string& desktop : environment.desktopNames) {
      files.push_back(folder / (desktop + "-mimeapps.list"));
    }
    files.push_back(folder / "mimeapps.list");
  };
  for (const fs::path& config : environment.configDirs) add(config);
  for (const fs::path& data : environment.dataDirs) add(data / "applications");
  return files;
}

// The desktop's application for plain text: the first default that is
// installed, else the first added association, else the first of the
// installed applications that declare the type.
std::optional<DesktopEntry> PlainTextApplication(const DesktopEnvironment& environment) {
  const std::vector<fs::path> lists = AssociationFiles(environment);
  // Every Default Applications entry in any list is tried before any Added Associations entry. Ids
  // are tried in written order, and an id without a usable entry is passed over.
  for (const char* section : {"Default Applications", "Added Associations"}) {
    for (const fs::path& list : lists) {
      const std::optional<std::string> ids = KeyFileValue(list, section, kTextType);
      if (!ids) continue;
      for (const std::string& id : Split(*ids, ';')) {
        if (auto entry = ReadDesktopEntry(environment, id)) return entry;
      }
    }
  }
  // Reached only when no association resolved; each data folder's mimeinfo.cache is read in order.
  for (const fs::path& data : environment.dataDirs) {
    const auto ids =
        KeyFileValue(data / "applications" / "mimeinfo.cache", "MIME Cache", kTextType);
    if (!ids) continue;
    for (const std::string& id : Split(*ids, ';')) {
      if (auto entry = ReadDesktopEntry(environment, id)) return entry;
    }
  }
  return std::nullopt;
}

// The desktop's own word on whether a program needs a terminal: true or
// false when one of its entries starts that program, nothing when none does.
std::optional<bool> KnownToNeedTerminal(const DesktopEnvironment& environment,
                                        const std::string& program) {
  // Compared by file name only, so "/usr/bin/vim" and "vim" match the same entries.
  const std::string name = fs::path(program).filename().string();
  for (const fs::path& data : environment.dataDirs) {
    std::error_code error;
    // A missing applications folder yields no files. The first .desktop file whose program has
    // that name decides, in listing order, and a missing Terminal key counts as false.
    for (const auto& file : fs::directory_iterator(data / "applications", error)) {
      if (file.path().extension() != ".desktop") continue;
      const auto exec = KeyFileValue(file.path(), "Desktop Entry", "Exec");
      if (!exec) continue;
      const std::vector<std::string> words = SplitCommandWords(*exec);
      if (words.empty() || fs::path(words.front()).filename().string() != name) continue;
      return KeyFileValue(file.path(), "Desktop Entry", "Terminal") == "true";
    }
  }
  return std::nullopt;
}

EditorCommand InTerminal(const DesktopEnvironment& environment, EditorCommand command) {
  // With no terminal found, the command is returned as it is but flagged, so the caller can tell
  // it would show nothing.
  if (environment.terminal.empty()) {
    command.lacksTerminal = true;
    return command;
  }
  EditorCommand wrapped;
  wrapped.program = environment.terminal;
  // The editor and its arguments follow -e as separate words: vi with a.txt becomes
  // "x-terminal-emulator -e vi a.txt".
  wrapped.arguments = {"-e", command.program};
  wrapped.arguments.insert(wrapped.arguments.end(), command.arguments.begin(),
                           command.arguments.end());
  return wrapped;
}

// The entry's command line for one file: %f %F %u %U stand for it, the
// other field codes are dropped, "%%" is a percent sign; without a file
// code the file comes last.
EditorCommand CommandOfEntry(const DesktopEntry& entry, const std::string& file) {
  std::vector<std::string> words;
  bool placed = false;
  for (const std::string& word : entry.exec) {
    // Only whole words that are a file code are replaced; a code inside a word, as in "--file=%f",
    // is dropped like the other codes.
    if (word == "%f" || word == "%F" || word == "%u" || word == "%U") {
      words.push_back(file);
      placed = true;
      continue;
    }
    std::string text;
    for (size_t i = 0; i < word.size(); ++i) {
      if (word[i] == '%' && i + 1 < word.size()) {
        if (word[i + 1] == '%') text += '%';
        ++i;
      } else {
        text += word[i];
      }
    }
    // A word that was only a dropped code, such as %i, vanishes instead of leaving an empty
    // argument.
    if (!text.empty()) words.push_back(text);
  }
  if (!placed) words.push_back(file);
  EditorCommand command;
  // The word list is never empty here, because the file was either placed or appended: "gedit %U"
  // gives gedit with the file, and "kate" gives kate with the file.
  command.program = words.front();
  command.arguments.assign(words.begin() + 1, words.end());
  return command;
}

}  // namespace

std::vector<std::string> SplitCommandWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Inside double quotes a backslash escapes the next character; inside single quotes it is kept
    // as written.
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else if (c == '\\' && quote == '"' && i + 1 < text.size()) {
        word += text[++i];
      } else {
        word += c;
      }
    } else if (c == '"' || c == '\'') {
      // A quote starts a word even if it closes at once, so "" yields one empty word.
      quote = c;
      inWord = true;
    } else if (c == '\\' && i + 1 < text.size()) {
      word += text[++i];
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  // An unclosed quote still ends the last word, with the rest of the text in it.
  if (inWord) words.push_back(word);
  return words;
}

DesktopEnvironment DesktopEnvironment::FromProcess() {
  DesktopEnvironment environment;
  if (const char* visual = std::getenv("VISUAL")) environment.visual = visual;
  if (const char* editor = std::getenv("EDITOR")) environment.editor = editor;
  // The user's folder comes before the system folders in each list.
  environment.configDirs.push_back(HomeSubfolder("XDG_CONFIG_HOME", ".config"));
  for (const std::string& folder : PathList("XDG_CONFIG_DIRS", {"/etc/xdg"})) {
    environment.configDirs.push_back(folder);
  }
  environment.dataDirs.push_back(HomeSubfolder("XDG_DATA_HOME", ".local/share"));
  for (const std::string& folder : PathList("XDG_DATA_DIRS", {"/usr/local/share", "/usr/share"})) {
    environment.dataDirs.push_back(folder);
  }
  if (const char* desktops = std::getenv("XDG_CURRENT_DESKTOP")) {
    for (const std::string& name : Split(desktops, ':')) {
      environment.desktopNames.push_back(Lower(name));
    }
  }
  // Only these two names are looked for, and x-terminal-emulator is preferred.
  for (const char* terminal : {"x-terminal-emulator", "xterm"}) {
    if (OnPath(terminal)) {
      environment.terminal = terminal;
      break;
    }
  }
  return environment;
}

std::optional<EditorCommand> TextEditorCommand(const DesktopEnvironment& environment,
                                               const std::string& nativeFile) {
  // $VISUAL wins over $EDITOR; a variable that splits into no words, such as one set to blanks,
  // passes to the next.
  for (const std::string* variable : {&environment.visual, &environment.editor}) {
    std::vector<std::string> words = SplitCommandWords(*variable);
    if (words.empty()) continue;
    EditorCommand command;
    command.program = words.front();
    command.arguments.assign(words.begin() + 1, words.end());
    command.arguments.push_back(nativeFile);
    // These variables mostly name editors that work in a terminal.
    if (KnownToNeedTerminal(environment, command.program).value_or(true)) {
      return InTerminal(environment, std::move(command));
    }
    return command;
  }
  if (const std::optional<DesktopEntry> entry = PlainTextApplication(environment)) {
    EditorCommand command = CommandOfEntry(*entry, nativeFile);
    // A desktop application gets a terminal only when its entry's Terminal key is "true".
    return entry->terminal ? InTerminal(environment, std::move(command)) : command;
  }
  return std::nullopt;
}

}  // namespace velmora::platform
