// The system's text editor: the user's $VISUAL or $EDITOR, else the
// desktop's application for plain text (see text_editor_choice.h), started
// with the file as its argument. Tests put a recorder in its place to see
// which files were opened.
#pragma once

#include <functional>
#include <string>

namespace velmora::platform {

// The editor program, as shown in messages.
std::string TextEditorPath();

// Why the editor cannot be used: its program is missing (the program and
// "    editor file not found ! "), or it works in a terminal and none is
// installed; empty when it can.
std::string TextEditorProblem();

// Opens a file (Windows path) in the text editor; not waited for. Whether the
// file exists is left to the editor. A path on an unmapped drive opens nothing.
void OpenInTextEditor(const std::string& windowsPath);

// Replaces the opener while it lives: every open goes to record instead, and
// available says whether TextEditorProblem finds none.
class ScopedTextEditor {
 public:
  ScopedTextEditor(std::function<void(const std::string&)> record, bool available = true);
  ~ScopedTextEditor();
  ScopedTextEditor(const ScopedTextEditor&) = delete;
  ScopedTextEditor& operator=(const ScopedTextEditor&) = delete;
};

}  // namespace velmora::platform
