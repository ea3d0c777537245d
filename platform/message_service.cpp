#include "message_service.h"

#include "scripted_message_service.h"

namespace velmora::platform {
namespace {

std::unique_ptr<MessageService>& Current() {
  static std::unique_ptr<MessageService> service = std::make_unique<ScriptedMessageService>();
  return service;
}

}  // namespace

MessageService& Messages() { return *Current(); }

std::unique_ptr<MessageService> InstallMessageService(std::unique_ptr<MessageService> service) {
  std::unique_ptr<MessageService> previous = std::move(Current());
  Current() = std::move(service);
  if (!Current()) Current() = std::make_unique<ScriptedMessageService>();
  return previous;
}

Answer ShowMessage(const std::string& text, Buttons buttons, Icon icon,
                   const std::string& caption) {
  return Messages().Show(text, buttons, icon, caption);
}

}  // namespace velmora::platform
