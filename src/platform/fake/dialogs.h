#pragma once

#include <deque>
#include <mutex>

#include "platform/dialogs.h"

namespace scorvel::platform::fake {

class FakeDialogs final : public Dialogs {
 public:
  struct Message {
    std::string title;
    std::string text;
    MessageKind kind;
  };

  std::optional<std::filesystem::path> save_file(const SaveDialogOptions& options) override {
    std::lock_guard lock(mutex);
    save_requests.push_back(options);
    if (save_answers.empty()) return std::nullopt;
    auto answer = save_answers.front();
    save_answers.pop_front();
    return answer;
  }
  std::optional<SaveTarget> save_target(const SaveDialogOptions& options) override {
    {
      std::lock_guard lock(mutex);
      if (!save_uri_answers.empty()) {
        save_requests.push_back(options);
        auto uri = std::move(save_uri_answers.front());
        save_uri_answers.pop_front();
        return SaveTarget{std::nullopt, std::move(uri)};
      }
    }
    return Dialogs::save_target(options);
  }
  void message(std::string title, std::string text, MessageKind kind,
               std::function<void()> on_closed) override {
    std::lock_guard lock(mutex);
    messages.push_back({std::move(title), std::move(text), kind});
    if (on_closed) on_closed();
  }
  bool confirm(std::string title, std::string text) override {
    std::lock_guard lock(mutex);
    messages.push_back({std::move(title), std::move(text), MessageKind::Info});
    return confirm_answer;
  }

  std::mutex mutex;
  std::deque<std::optional<std::filesystem::path>> save_answers;  // none = cancelled
  std::deque<std::string> save_uri_answers;  // answered first: a chosen place without a path
  std::vector<SaveDialogOptions> save_requests;
  std::vector<Message> messages;
  bool confirm_answer = true;
};

}  // namespace scorvel::platform::fake
