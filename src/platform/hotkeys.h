#pragma once
// System-wide keyboard shortcuts.
//
// Threads: every call runs on the UI thread (callers elsewhere hop there through the shell's
// run_on_ui_and_wait); handlers are called there too.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace scorvel::platform {

// A combination of modifiers and one key. `key` is a canonical name of the facility's key set
// (hotkey_key_names()); parsers turn the words users write into it with hotkey_key_name().
struct Accelerator {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;  // the Windows key
  std::string key;     // "A", "7", "F5", "Escape", "Space", "Minus", ...
  bool operator==(const Accelerator&) const = default;
};

enum class KeyState { Pressed, Released };

// The facility's key set, canonical names: the letters "A".."Z", the digits "0".."9", "F1".."F24",
// and named keys ("Escape", "Space", "Enter", "Tab", "Backspace", "Delete", "Insert", "Home", "End",
// "PageUp", "PageDown", "Up", "Down", "Left", "Right", "PrintScreen", "ScrollLock", "Pause",
// "ContextMenu", "Minus", "Equal", "Comma", "Period", "Slash", "Backslash", "Semicolon", "Quote",
// "Backquote", "BracketLeft", "BracketRight", "Numpad0".."Numpad9", "NumpadAdd",
// "NumpadSubtract", "NumpadMultiply", "NumpadDivide", "NumpadDecimal", "NumpadEnter",
// "VolumeUp", "VolumeDown", "VolumeMute", "MediaPlayPause", "MediaStop", "MediaTrackNext",
// "MediaTrackPrevious").
std::span<const std::string_view> hotkey_key_names();

// The canonical name of a key word, letter case ignored: a canonical name itself, or one of its
// other spellings ("Esc", "Return", "Del", "Ins", "ArrowUp", "KeyA", "Digit1", "AudioVolumeUp",
// "-", "=", ",", ".", "/", "\\", ";", "'", "`", "[", "]"). None for a word outside the key set.
std::optional<std::string_view> hotkey_key_name(std::string_view word);

// "Ctrl+Alt+Shift+Super+Key" (only the modifiers held): for log lines and error texts.
std::string accelerator_text(const Accelerator& accelerator);

class Hotkeys {
 public:
  virtual ~Hotkeys() = default;
  // Registers `accelerator` system-wide; `on_key` runs on the UI thread for each press and
  // release (holding the keys gives one press). An empty `on_key` holds the combination without
  // acting (a trial registration). Fails with a text when an equal accelerator is registered
  // already, another program holds the combination, or the keyboard has no such key.
  virtual std::expected<void, std::string> register_hotkey(
      const Accelerator& accelerator, std::function<void(KeyState)> on_key) = 0;
  virtual std::expected<void, std::string> unregister_hotkey(const Accelerator& accelerator) = 0;
  // Every registration of this program.
  virtual std::expected<void, std::string> unregister_all() = 0;
  // Answered from the facility's own table.
  virtual bool is_registered(const Accelerator& accelerator) const = 0;
  // The time stamp of the last key event a registration received (on X11 the server time, which
  // focus requests carry so the window manager takes them for the user's own); 0 before any.
  virtual std::uint32_t last_key_event_time() const = 0;
};

}  // namespace scorvel::platform
