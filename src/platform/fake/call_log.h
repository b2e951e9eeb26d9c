#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scorvel::platform::fake {

// One ordered record of what the program asked of the fake host, desktop and hotkeys, so a test
// can check the order of window operations, page scripts (events), cursor confinement and
// shortcut calls across facilities. Entries read "<operation> <subject> <arguments>", windows by
// label: "show overlay noactivate", "set_ignore_cursor_events overlay true", "confine_cursor
// 0,0 1920x1080", "register Ctrl+Shift+A", "press Ctrl+Shift+A", "script overlay <text>".
class FakeCallLog {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  // The entries that start with one of `prefixes` (all when none is given), in order.
  std::vector<std::string> matching(std::initializer_list<std::string_view> prefixes = {}) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& entry : entries_) {
      bool wanted = prefixes.size() == 0;
      for (auto prefix : prefixes) wanted = wanted || std::string_view(entry).starts_with(prefix);
      if (wanted) out.push_back(entry);
    }
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

  // Turns a script sent to a page into its entry (for example "event overlay overlay-mode-changed
  // \"drawing\"", decoded by the shell's tests); none keeps "script <label> <script>".
  std::function<std::optional<std::string>(std::string_view label, std::string_view script)> describe_script;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

}  // namespace scorvel::platform::fake
