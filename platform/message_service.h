// Message boxes and pickers. The program asks one service for every message
// box and every file, folder, colour and font choice, so that commands run
// headless in tests (ScriptedMessageService) and in windows in the desktop
// program (the Qt service in platform/qt).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

// The button sets of the message boxes the program shows.
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class Icon { None, Information, Warning, Error, Question };
enum class Answer { Ok, Cancel, Yes, No, Retry, Abort, Ignore };
// The button Enter presses: the first of the set (Ok, Yes, Retry, Abort)
// unless a question whose first answer loses the user's work (unsaved
// changes, a file replaced) makes the second, which keeps it, the default.
enum class DefaultButton { First, Second };

struct FileFilter {
  std::string description;  // "FITS files"
  std::string patterns;     // "*.fit;*.fits;*.fts"
};

struct OpenFileRequest {
  std::string caption;
  std::string initialFolder;  // Windows path; empty for the current folder
  std::vector<FileFilter> filters;
  bool multiple = false;
};

struct SaveFileRequest {
  std::string caption;
  std::string initialName;  // Windows path or bare name
  std::vector<FileFilter> filters;
  std::string defaultExtension;
  // The picker asks before a chosen file is replaced; false when the
  // caller asks in its own words.
  bool confirmOverwrite = true;
};

struct Rgb {
  unsigned char red = 0, green = 0, blue = 0;
  bool operator==(const Rgb&) const = default;
};

struct FontChoice {
  std::string family;
  int pointSize = 10;
  bool bold = false;
  bool italic = false;
  bool operator==(const FontChoice&) const = default;
};

class MessageService {
 public:
  virtual ~MessageService() = default;
  // A modal message box; the caption is the application's title when empty.
  // Esc and the window's close button answer as the cancelling button
  // (No, Cancel) does.
  virtual Answer Show(const std::string& text, Buttons buttons, Icon icon,
                      const std::string& caption, DefaultButton defaultButton) = 0;
  // Chosen Windows paths in the picker's order; empty when cancelled.
  virtual std::vector<std::string> PickOpenFiles(const OpenFileRequest& request) = 0;
  virtual std::optional<std::string> PickSaveFile(const SaveFileRequest& request) = 0;
  virtual std::optional<std::string> PickFolder(const std::string& caption,
                                                const std::string& initialFolder) = 0;
  virtual std::optional<Rgb> PickColor(const Rgb& initial) = 0;
  virtual std::optional<FontChoice> PickFont(const FontChoice& initial) = 0;
};

// The service in use. Until one is installed, a scripted service that
// answers every box with its default button stands in, so that window-free
// programs and tests never block.
MessageService& Messages();
// Installs a service and returns the previous one (ownership passes back).
std::unique_ptr<MessageService> InstallMessageService(std::unique_ptr<MessageService> service);

// The answer of a box whose default button is pressed (Enter).
Answer DefaultAnswer(Buttons buttons, DefaultButton defaultButton = DefaultButton::First);

// Shorthands for the common message boxes.
Answer ShowMessage(const std::string& text, Buttons buttons = Buttons::Ok, Icon icon = Icon::None,
                   const std::string& caption = "");
// A Yes/No question whose Yes drops the user's work (closes images with
// unsaved changes, replaces a file). No is the default, so Enter and Esc
// keep the work. True only when the user chose Yes.
bool ConfirmDroppingWork(const std::string& question);

}  // namespace velmora::platform
