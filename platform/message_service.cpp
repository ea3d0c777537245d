/*
 * Keeps the one message service the program asks, created on first use as a scripted service, and
 * maps a button set and its default button to the answer Enter gives. Messages and the shorthands
 * always go through Current, so installing a service redirects every later box.
 */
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
  // The old service is moved out before the swap, so it is handed back to the caller rather than
  // destroyed.
  std::unique_ptr<MessageService> previous = std::move(Current());
  Current() = std::move(service);
  // An empty service is replaced by a fresh scripted one, so Messages never dereferences null.
  if (!Current()) Current() = std::make_unique<ScriptedMessageService>();
  return previous;
}

Answer DefaultAnswer(Buttons buttons, DefaultButton defaultButton) {
  const bool second = defaultButton == DefaultButton::Second;
  switch (buttons) {
    case Buttons::Ok:
      return Answer::Ok;
    case Buttons::OkCancel:
      return second ? Answer::Cancel : Answer::Ok;
    case Buttons::YesNo:
    case Buttons::YesNoCancel:
      return second ? Answer::No : Answer::Yes;
    case Buttons::RetryCancel:
      return second ? Answer::Cancel : Answer::Retry;
    case Buttons::AbortRetryIgnore:
      return second ? Answer::Retry : Answer::Abort;
  }
  // Reached only for a value outside the enumerators.
  return Answer::Ok;
}

Answer ShowMessage(const std::string& text, Buttons buttons, Icon icon,
                   const std::string& caption) {
  return Messages().Show(text, buttons, icon, caption, DefaultButton::First);
}

bool ConfirmDroppingWork(const std::string& question) {
  // Second makes No the default, so only an explicit Yes returns true.
  return Messages().Show(question, Buttons::YesNo, Icon::Question, "", DefaultButton::Second) ==
         Answer::Yes;
}

}  // namespace velmora::platform
