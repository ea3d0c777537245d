#include "app/ui/window/qt_services.h"

#include <QMainWindow>
#include <QStatusBar>
#include <memory>

#include "platform/progress.h"
#include "platform/qt/qt_browser.h"
#include "platform/qt/qt_message_service.h"
#include "platform/qt/status_bar_progress.h"

namespace velmora::app {
namespace {

platform::QtMessageService* service = nullptr;
std::unique_ptr<platform::StatusBarProgress> progress;

}  // namespace

void InstallQtServices() {
  auto qtService = std::make_unique<platform::QtMessageService>();
  service = qtService.get();
  platform::InstallMessageService(std::move(qtService));
  platform::InstallQtBrowserOpener();
}

void AttachProgressToFrame(QMainWindow* frame) {
  if (service) service->SetParent(frame);
  progress = std::make_unique<platform::StatusBarProgress>(frame->statusBar());
  platform::InstallProgress(progress.get());
}

}  // namespace velmora::app
