/*
 * Opens files in the user's text editor or, while a ScopedTextEditor lives, hands each path to its
 * recorder instead. The editor is chosen from the process environment through TextEditorCommand.
 * TextEditorPath and TextEditorProblem describe the editor for messages. OpenInTextEditor maps the
 * Windows path to a native one, refuses a terminal editor when no terminal is installed, and
 * starts the program without waiting. The replacement is one heap object behind a function-local
 * static pointer, which all four entry points read.
 */
#include "platform/qt/text_editor.h"

#include "platform/message_service.h"
#include "platform/process.h"
#include "platform/text_editor_choice.h"
#include "platform/win_path.h"

namespace velmora::platform {
namespace {

struct Replacement {
  std::function<void(const std::string&)> record;
  bool available = true;
};

Replacement*& Current() {
  static Replacement* replacement = nullptr;
  return replacement;
}

// A program named by a native path goes to the process start as a Windows
// path, which is what it reads.
std::string ProgramForStart(const std::string& program) {
  // Only a slash marks a native path here; a Windows path or a bare program name passes through
  // unchanged.
  return program.find('/') != std::string::npos ? ToWindows(program) : program;
}

std::optional<EditorCommand> ChosenEditor(const std::string& nativeFile) {
  return TextEditorCommand(DesktopEnvironment::FromProcess(), nativeFile);
}

}  // namespace

std::string TextEditorPath() {
  // An empty file name is enough to learn which program would run.
  const std::optional<EditorCommand> command = ChosenEditor("");
  return command ? command->program : std::string("text editor ($VISUAL, $EDITOR or text/plain)");
}

std::string TextEditorProblem() {
  if (Current())
    return Current()->available ? "" : TextEditorPath() + "    editor file not found ! ";
  const std::optional<EditorCommand> command = ChosenEditor("");
  if (!command) return TextEditorPath() + "    editor file not found ! ";
  try {
    // ResolveProgram is called only for its ProcessError, so a program that cannot be found is
    // reported as missing.
    ResolveProgram(ProgramForStart(command->program));
  } catch (const ProcessError&) {
    return command->program + "    editor file not found ! ";
  }
  if (command->lacksTerminal) {
    return command->program +
           " works in a terminal window, and no terminal program (x-terminal-emulator or xterm) "
           "is installed: install one, or name a desktop editor in VISUAL or EDITOR.";
  }
  return "";
}

void OpenInTextEditor(const std::string& windowsPath) {
  if (Current()) {
    Current()->record(windowsPath);
    return;
  }
  std::string native;
  try {
    native = ToNative(windowsPath).string();
  } catch (const PathError&) {
    return;
  }
  const std::optional<EditorCommand> command = ChosenEditor(native);
  if (!command) return;
  // Started without a terminal it would show nothing: the reason is said.
  if (command->lacksTerminal) {
    ShowMessage(TextEditorProblem());
    return;
  }
  ProcessRequest request;
  request.program = ProgramForStart(command->program);
  request.arguments = command->arguments;
  request.wait = false;
  try {
    RunProcess(request);
  } catch (const ProcessError& error) {
    ShowMessage(error.what());
  }
}

ScopedTextEditor::ScopedTextEditor(std::function<void(const std::string&)> record, bool available) {
  delete Current();
  Current() = new Replacement{std::move(record), available};
}

ScopedTextEditor::~ScopedTextEditor() {
  // Clearing the pointer sends every entry point back to the real editor.
  delete Current();
  Current() = nullptr;
}

}  // namespace velmora::platform
