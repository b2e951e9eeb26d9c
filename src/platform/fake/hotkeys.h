#pragma once

#include <set>
#include <vector>

#include "platform/hotkeys.h"

namespace scorvel::platform::fake {

class FakeHotkeys final : public Hotkeys {
 public:
  std::expected<void, std::string> register_hotkey(const Accelerator& accelerator,
                                                   std::function<void(KeyState)> on_key) override {
    for (const auto& taken : held_elsewhere) {
      if (taken == accelerator) return std::unexpected("HotKey already registered");
    }
    for (auto& entry : table) {
      if (entry.first == accelerator) return std::unexpected("HotKey already registered");
    }
    table.emplace_back(accelerator, std::move(on_key));
    return {};
  }
  std::expected<void, std::string> unregister_hotkey(const Accelerator& accelerator) override {
    for (auto it = table.begin(); it != table.end(); ++it) {
      if (it->first == accelerator) {
        table.erase(it);
        return {};
      }
    }
    return std::unexpected("HotKey not registered");
  }
  bool is_registered(const Accelerator& accelerator) const override {
    for (const auto& entry : table) {
      if (entry.first == accelerator) return true;
    }
    return false;
  }

  // Simulates the user pressing (and releasing) a registered shortcut; false if none matches.
  bool press(const Accelerator& accelerator, KeyState state = KeyState::Pressed) {
    for (auto& entry : table) {
      if (entry.first == accelerator) {
        entry.second(state);
        return true;
      }
    }
    return false;
  }

  std::vector<std::pair<Accelerator, std::function<void(KeyState)>>> table;
  std::vector<Accelerator> held_elsewhere;  // taken by "another program"
};

}  // namespace scorvel::platform::fake
