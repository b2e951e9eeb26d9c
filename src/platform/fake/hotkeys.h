#pragma once

#include <set>
#include <vector>

#include "platform/fake/call_log.h"
#include "platform/fake/host.h"
#include "platform/hotkeys.h"

namespace scorvel::platform::fake {

// A table of registrations like the real facility's, combinations "held by another program",
// and key presses the test injects (holding gives one press, as on the real keyboard).
class FakeHotkeys final : public Hotkeys {
 public:
  struct Registration {
    Accelerator accelerator;
    std::function<void(KeyState)> on_key;
    bool down = false;
  };

  std::expected<void, std::string> register_hotkey(const Accelerator& accelerator,
                                                   std::function<void(KeyState)> on_key) override {
    note_thread();
    const auto text = accelerator_text(accelerator);
    note("register " + text);
    // Like the real backends, only the key set's canonical names.
    if (hotkey_key_name(accelerator.key) != accelerator.key) return std::unexpected("unknown key " + accelerator.key);
    if (find(accelerator)) return std::unexpected(text + " is already registered");
    for (const auto& taken : held_elsewhere) {
      if (taken == accelerator) return std::unexpected(text + " is held by another program");
    }
    table.push_back({accelerator, std::move(on_key)});
    return {};
  }
  std::expected<void, std::string> unregister_hotkey(const Accelerator& accelerator) override {
    note_thread();
    note("unregister " + accelerator_text(accelerator));
    if (unregister_failure) return std::unexpected(*unregister_failure);
    for (auto it = table.begin(); it != table.end(); ++it) {
      if (it->accelerator == accelerator) {
        table.erase(it);
        return {};
      }
    }
    return std::unexpected(accelerator_text(accelerator) + " is not registered");
  }
  std::expected<void, std::string> unregister_all() override {
    note_thread();
    note("unregister_all");
    if (unregister_failure) return std::unexpected(*unregister_failure);
    table.clear();
    return {};
  }
  bool is_registered(const Accelerator& accelerator) const override { return find(accelerator) != nullptr; }
  std::uint32_t last_key_event_time() const override { return key_time; }

  // The user presses or releases a combination. A press while it is held already is the
  // keyboard's repeat and dropped. False when nothing of this program receives it (not
  // registered, or a repeat).
  bool press(const Accelerator& accelerator, KeyState state = KeyState::Pressed) {
    auto* entry = find(accelerator);
    if (!entry) return false;
    if (state == KeyState::Pressed && entry->down) return false;
    entry->down = state == KeyState::Pressed;
    key_time += 10;
    note(std::string(state == KeyState::Pressed ? "press " : "release ") + accelerator_text(accelerator));
    // The handler may change the table; call a copy.
    auto on_key = entry->on_key;
    if (on_key) on_key(state);
    return true;
  }
  // A press and its release.
  bool tap(const Accelerator& accelerator) {
    bool pressed = press(accelerator, KeyState::Pressed);
    press(accelerator, KeyState::Released);
    return pressed;
  }

  std::vector<Registration> table;
  std::vector<Accelerator> held_elsewhere;  // taken by "another program"
  std::optional<std::string> unregister_failure;
  std::uint32_t key_time = 0;
  FakeHost* host = nullptr;  // when attached, calls off its UI thread are counted
  FakeCallLog* call_log = nullptr;
  std::atomic<int> calls_off_ui_thread{0};

 private:
  Registration* find(const Accelerator& accelerator) {
    for (auto& entry : table)
      if (entry.accelerator == accelerator) return &entry;
    return nullptr;
  }
  const Registration* find(const Accelerator& accelerator) const {
    for (const auto& entry : table)
      if (entry.accelerator == accelerator) return &entry;
    return nullptr;
  }
  void note(std::string entry) {
    if (call_log) call_log->add(std::move(entry));
  }
  void note_thread() {
    if (host && !host->on_ui_thread()) ++calls_off_ui_thread;
  }
};

}  // namespace scorvel::platform::fake
