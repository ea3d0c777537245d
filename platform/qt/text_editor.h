// The system's text editor: a file is handed to the desktop's opener, which
// shows it in the user's editor for that kind of file. Tests put a recorder
// in its place to see which files were opened.
#pragma once

#include <functional>
#include <string>

namespace velmora::platform {

// The opener the editor is reached through ("xdg-open" with its full path
// when found on PATH), as shown in messages.
std::string TextEditorPath();

// True when the opener is there.
bool TextEditorAvailable();

// Opens a file (Windows path) in the text editor; not waited for. Whether the
// file exists is left to the editor. A path on an unmapped drive opens nothing.
void OpenInTextEditor(const std::string& windowsPath);

// Replaces the opener while it lives: every open goes to record instead, and
// available answers TextEditorAvailable.
class ScopedTextEditor {
 public:
  ScopedTextEditor(std::function<void(const std::string&)> record, bool available = true);
  ~ScopedTextEditor();
  ScopedTextEditor(const ScopedTextEditor&) = delete;
  ScopedTextEditor& operator=(const ScopedTextEditor&) = delete;
};

}  // namespace velmora::platform
