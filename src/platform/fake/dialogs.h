/*
 * Plays the user in front of the dialogs: each request is recorded and answered from what the test
 * queued beforehand. Save requests try the special cases first, a queued URI or a held dialog, and
 * otherwise fall through to the base class. One mutex guards the queues and records.
 */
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
    // An empty queue and a queued nullopt give the caller the same result, a cancelled dialog.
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
    // The lock has ended with the block above, because save_file() takes the same mutex and the
    // base version must be free to call it.
    return Dialogs::save_target(options);
  }
  void choose_save_target(const SaveDialogOptions& options,
                          std::function<void(std::optional<SaveTarget>)> done) override {
    {
      std::lock_guard lock(mutex);
      if (hold_save_dialogs) {
        save_requests.push_back(options);
        // Nothing is called yet: the test takes `done` from the list and calls it with a target,
        // or with nullopt to cancel.
        open_save_dialogs.push_back(std::move(done));
        return;
      }
    }
    Dialogs::choose_save_target(options, std::move(done));
  }
  void message(std::string title, std::string text, MessageKind kind,
               std::function<void()> on_closed) override {
    std::lock_guard lock(mutex);
    messages.push_back({std::move(title), std::move(text), kind});
    // Runs before message() returns and with the mutex held, so the callback must not ask this
    // object for another dialog.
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
  // Save dialogs asked for without waiting stay open until the test answers them.
  bool hold_save_dialogs = false;
  std::vector<std::function<void(std::optional<SaveTarget>)>> open_save_dialogs;
};

}  // namespace scorvel::platform::fake
