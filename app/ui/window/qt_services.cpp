/*
 * Installs the Qt message service, wrapped so that every message text and caption is made
 * printable before display, along with the Qt browser opener. Once the main window exists,
 * AttachProgressToFrame gives the Qt service that window as its parent and installs a status-bar
 * progress. The file-scope service and progress pointers carry state between the two calls, so the
 * dialogs get a parent only when InstallQtServices ran first.
 */
#include "app/ui/window/qt_services.h"

#include <QMainWindow>
#include <QStatusBar>
#include <memory>

#include "common/printable_text.h"
#include "platform/progress.h"
#include "platform/qt/qt_browser.h"
#include "platform/qt/qt_message_service.h"
#include "platform/qt/status_bar_progress.h"

namespace velmora::app {
namespace {

// Not owning: the installed wrapper owns the Qt service, and this pointer only reaches it for
// SetParent.
platform::QtMessageService* service = nullptr;
// Owned here because InstallProgress receives only a raw pointer.
std::unique_ptr<platform::StatusBarProgress> progress;

// Every message box shows its text by the system's one rule for bytes
// outside printable ASCII (common/printable_text.h), whatever file, header
// or path the text was made of; the pickers are the Qt service's own.
class EscapingMessages : public platform::MessageService {
 public:
  explicit EscapingMessages(std::unique_ptr<platform::MessageService> shown)
      : shown_(std::move(shown)) {}
  platform::Answer Show(const std::string& text, platform::Buttons buttons, platform::Icon icon,
                        const std::string& caption,
                        platform::DefaultButton defaultButton) override {
    // Only the text and caption are rewritten, each by its own function; buttons, icon and default
    // button pass through unchanged.
    return shown_->Show(common::PrintableLines(text), buttons, icon, common::PrintableText(caption),
                        defaultButton);
  }
  // The pickers forward to the wrapped service unchanged.
  std::vector<std::string> PickOpenFiles(const platform::OpenFileRequest& request) override {
    return shown_->PickOpenFiles(request);
  }
  std::optional<std::string> PickSaveFile(const platform::SaveFileRequest& request) override {
    return shown_->PickSaveFile(request);
  }
  std::optional<std::string> PickFolder(const std::string& caption,
                                        const std::string& initialFolder) override {
    return shown_->PickFolder(caption, initialFolder);
  }
  std::optional<platform::Rgb> PickColor(const platform::Rgb& initial) override {
    return shown_->PickColor(initial);
  }
  std::optional<platform::FontChoice> PickFont(const platform::FontChoice& initial) override {
    return shown_->PickFont(initial);
  }

 private:
  std::unique_ptr<platform::MessageService> shown_;
};

}  // namespace

void InstallQtServices() {
  auto qtService = std::make_unique<platform::QtMessageService>();
  // Taken before the move below, after which qtService is empty.
  service = qtService.get();
  platform::InstallMessageService(std::make_unique<EscapingMessages>(std::move(qtService)));
  platform::InstallQtBrowserOpener();
}

void AttachProgressToFrame(QMainWindow* frame) {
  // Without an earlier InstallQtServices, only the progress is attached.
  if (service) service->SetParent(frame);
  // A second call replaces the earlier progress object.
  progress = std::make_unique<platform::StatusBarProgress>(frame->statusBar());
  platform::InstallProgress(progress.get());
}

}  // namespace velmora::app
