#pragma once
// System-wide keyboard shortcuts.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace scorvel::platform {

struct Accelerator {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  std::string key;  // a key name such as "A", "F5", "Escape", "Space"
  bool operator==(const Accelerator&) const = default;
};

enum class KeyState { Pressed, Released };

class Hotkeys {
 public:
  virtual ~Hotkeys() = default;
  // Registers `accelerator`; `on_key` runs on the UI thread for each press and release (key
  // repeat suppressed). Fails with a text when another program holds it or the key is unknown.
  virtual std::expected<void, std::string> register_hotkey(
      const Accelerator& accelerator, std::function<void(KeyState)> on_key) = 0;
  virtual std::expected<void, std::string> unregister_hotkey(const Accelerator& accelerator) = 0;
  virtual bool is_registered(const Accelerator& accelerator) const = 0;
};

}  // namespace scorvel::platform
