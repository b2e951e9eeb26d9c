/*
 * Maps the many spellings of a key word to one canonical name, and writes a key combination as
 * text. Two constant tables drive it: the canonical names, and alternative spellings paired with
 * the name each stands for. A lookup tries the whole word against both tables first, then retries
 * the tail of a web key code. Results are views of string literals in these tables, so they stay
 * valid for the life of the program.
 */
#include "platform/hotkeys.h"

#include <array>
#include <cctype>
#include <utility>

namespace scorvel::platform {

namespace {

using namespace std::string_view_literals;

constexpr auto kNames = std::to_array<std::string_view>({
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U",
    "V", "W", "X", "Y", "Z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "F1", "F2", "F3", "F4", "F5",
    "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20",
    "F21", "F22", "F23", "F24", "Escape", "Space", "Enter", "Tab", "Backspace", "Delete", "Insert", "Home",
    "End", "PageUp", "PageDown", "Up", "Down", "Left", "Right", "PrintScreen", "ScrollLock", "Pause",
    "ContextMenu", "Minus", "Equal", "Comma", "Period", "Slash", "Backslash", "Semicolon", "Quote",
    "Backquote", "BracketLeft", "BracketRight", "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4",
    "Numpad5", "Numpad6", "Numpad7", "Numpad8", "Numpad9", "NumpadAdd", "NumpadSubtract", "NumpadMultiply",
    "NumpadDivide", "NumpadDecimal", "NumpadEnter", "VolumeUp", "VolumeDown", "VolumeMute", "MediaPlayPause",
    "MediaStop", "MediaTrackNext", "MediaTrackPrevious",
});

// The right-hand side is returned as it stands, without a second lookup, so it must match an entry
// of kNames exactly, letter case included.
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"Esc", "Escape"},           {"Return", "Enter"},         {"Del", "Delete"},
    {"Ins", "Insert"},           {"ArrowUp", "Up"},           {"ArrowDown", "Down"},
    {"ArrowLeft", "Left"},       {"ArrowRight", "Right"},     {"AudioVolumeUp", "VolumeUp"},
    {"AudioVolumeDown", "VolumeDown"}, {"AudioVolumeMute", "VolumeMute"}, {"-", "Minus"},
    {"=", "Equal"},              {",", "Comma"},              {".", "Period"},
    {"/", "Slash"},              {"\\", "Backslash"},         {";", "Semicolon"},
    {"'", "Quote"},              {"`", "Backquote"},          {"[", "BracketLeft"},
    {"]", "BracketRight"},
};

bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values other than EOF, and a plain char may be negative
    // for non-ASCII bytes, hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::optional<std::string_view> canonical(std::string_view word) {
  // Returns the table's spelling, not the caller's: "escape" and "ESC" both give "Escape".
  for (auto name : kNames) {
    if (same_word(name, word)) return name;
  }
  for (auto [alias, name] : kAliases) {
    if (same_word(alias, word)) return name;
  }
  return std::nullopt;
}

}  // namespace

std::span<const std::string_view> hotkey_key_names() { return kNames; }

std::optional<std::string_view> hotkey_key_name(std::string_view word) {
  // Must precede the prefix checks, which accept only one letter or digit after the prefix. "KeyA"
  // is in neither table, so it falls through and its tail "A" is looked up; "Key1" passes neither
  // check and gives none.
  if (auto name = canonical(word)) return name;
  // The web's key codes: "KeyA", "Digit1".
  if (word.size() == 4 && same_word(word.substr(0, 3), "Key") && std::isalpha(static_cast<unsigned char>(word[3])))
    return canonical(word.substr(3));
  if (word.size() == 6 && same_word(word.substr(0, 5), "Digit") && std::isdigit(static_cast<unsigned char>(word[5])))
    return canonical(word.substr(5));
  return std::nullopt;
}

std::string accelerator_text(const Accelerator& accelerator) {
  std::string text;
  if (accelerator.ctrl) text += "Ctrl+";
  if (accelerator.alt) text += "Alt+";
  if (accelerator.shift) text += "Shift+";
  if (accelerator.super) text += "Super+";
  // The key is appended unchecked: ctrl and shift with "F5" give "Ctrl+Shift+F5".
  return text + accelerator.key;
}

}  // namespace scorvel::platform
