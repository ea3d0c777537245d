// The message service of tests and headless runs: records every text it is
// shown and every picker it is asked for, and returns answers the test queued
// beforehand (or the default button, or a cancelled picker, when none is).
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "message_service.h"

namespace velmora::platform {

class ScriptedMessageService : public MessageService {
 public:
  struct Shown {
    std::string text;
    std::string caption;
    Buttons buttons;
    Icon icon;
    DefaultButton defaultButton = DefaultButton::First;
  };

  Answer Show(const std::string& text, Buttons buttons, Icon icon, const std::string& caption,
              DefaultButton defaultButton) override;
  std::vector<std::string> PickOpenFiles(const OpenFileRequest& request) override;
  std::optional<std::string> PickSaveFile(const SaveFileRequest& request) override;
  std::optional<std::string> PickFolder(const std::string& caption,
                                        const std::string& initialFolder) override;
  std::optional<Rgb> PickColor(const Rgb& initial) override;
  std::optional<FontChoice> PickFont(const FontChoice& initial) override;

  // Queued answers, taken first in first out; without one a box answers
  // with its default button, as Enter would.
  void QueueAnswer(Answer answer) { answers_.push_back(answer); }
  void QueueOpenFiles(std::vector<std::string> paths) { openFiles_.push_back(std::move(paths)); }
  void QueueSaveFile(std::optional<std::string> path) { saveFiles_.push_back(std::move(path)); }
  void QueueFolder(std::optional<std::string> folder) { folders_.push_back(std::move(folder)); }
  void QueueColor(std::optional<Rgb> color) { colors_.push_back(color); }
  void QueueFont(std::optional<FontChoice> font) { fonts_.push_back(std::move(font)); }

  const std::vector<Shown>& shown() const { return shown_; }
  // The texts of the message boxes shown, in order.
  std::vector<std::string> texts() const;
  const std::vector<OpenFileRequest>& openRequests() const { return openRequests_; }
  const std::vector<SaveFileRequest>& saveRequests() const { return saveRequests_; }
  void Clear();

 private:
  std::vector<Shown> shown_;
  std::vector<OpenFileRequest> openRequests_;
  std::vector<SaveFileRequest> saveRequests_;
  std::deque<Answer> answers_;
  std::deque<std::vector<std::string>> openFiles_;
  std::deque<std::optional<std::string>> saveFiles_;
  std::deque<std::optional<std::string>> folders_;
  std::deque<std::optional<Rgb>> colors_;
  std::deque<std::optional<FontChoice>> fonts_;
};

// Installs a fresh scripted service for the lifetime of the object and puts
// the previous service back afterwards; tests use it to read the texts.
class ScopedScriptedMessages {
 public:
  ScopedScriptedMessages();
  ~ScopedScriptedMessages();
  ScopedScriptedMessages(const ScopedScriptedMessages&) = delete;
  ScopedScriptedMessages& operator=(const ScopedScriptedMessages&) = delete;
  ScriptedMessageService& operator*() { return *service_; }
  ScriptedMessageService* operator->() { return service_; }

 private:
  ScriptedMessageService* service_;
  std::unique_ptr<MessageService> previous_;
};

}  // namespace velmora::platform
