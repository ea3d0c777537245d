/*
 * Stands in for the message service: each call records its arguments for the test to read, then
 * pops the oldest queued reply of its kind. When that queue is empty it falls back to a default.
 * ScopedScriptedMessages installs one and restores the previous service when it is destroyed.
 */
#include "scripted_message_service.h"

namespace velmora::platform {
namespace {

// Replies are consumed first in, first out; an empty queue yields fallback and stays empty.
template <typename T>
T TakeOr(std::deque<T>& queue, T fallback) {
  if (queue.empty()) return fallback;
  T value = std::move(queue.front());
  queue.pop_front();
  return value;
}

}  // namespace

Answer ScriptedMessageService::Show(const std::string& text, Buttons buttons, Icon icon,
                                    const std::string& caption, DefaultButton defaultButton) {
  shown_.push_back({text, caption, buttons, icon, defaultButton});
  return TakeOr(answers_, DefaultAnswer(buttons, defaultButton));
}

std::vector<std::string> ScriptedMessageService::PickOpenFiles(const OpenFileRequest& request) {
  openRequests_.push_back(request);
  return TakeOr(openFiles_, std::vector<std::string>{});
}

std::optional<std::string> ScriptedMessageService::PickSaveFile(const SaveFileRequest& request) {
  saveRequests_.push_back(request);
  return TakeOr(saveFiles_, std::optional<std::string>{});
}

// The folder, color and font pickers record no request; only their queues count.
std::optional<std::string> ScriptedMessageService::PickFolder(const std::string&,
                                                              const std::string&) {
  return TakeOr(folders_, std::optional<std::string>{});
}

std::optional<Rgb> ScriptedMessageService::PickColor(const Rgb&) {
  return TakeOr(colors_, std::optional<Rgb>{});
}

std::optional<FontChoice> ScriptedMessageService::PickFont(const FontChoice&) {
  return TakeOr(fonts_, std::optional<FontChoice>{});
}

std::vector<std::string> ScriptedMessageService::texts() const {
  std::vector<std::string> result;
  for (const Shown& s : shown_) result.push_back(s.text);
  return result;
}

// Resets every record and every queue, so answers queued but not yet used are dropped too.
void ScriptedMessageService::Clear() { *this = ScriptedMessageService(); }

ScopedScriptedMessages::ScopedScriptedMessages() {
  auto service = std::make_unique<ScriptedMessageService>();
  // The raw pointer is taken before ownership moves to the installed service, and it stays valid
  // only while that service is installed.
  service_ = service.get();
  previous_ = InstallMessageService(std::move(service));
}

ScopedScriptedMessages::~ScopedScriptedMessages() { InstallMessageService(std::move(previous_)); }

}  // namespace velmora::platform
