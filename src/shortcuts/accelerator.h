#pragma once
// Accelerator texts as the settings store them: modifier words and one key joined by "+", such as
// "Ctrl+Shift+A" or "Esc". Letter case does not matter, and in a text of several words the spaces
// around each word are ignored. Two texts name the same accelerator when their modifier sets and
// keys are equal ("control + shift+a" and "Shift+Ctrl+A").

#include <expected>
#include <string>
#include <string_view>

#include "platform/hotkeys.h"

namespace scorvel::shortcuts {

// Modifier words: Ctrl/Control, Shift, Alt/Option, Super/Cmd/Command (the last three are the
// Windows key). Key words: the global-shortcut facility's key set (platform::hotkey_key_name);
// the accelerator carries the key's one canonical name ("A", "7", "F5", "Escape", "PageUp", ...).
// The error says what is wrong with the text.
std::expected<platform::Accelerator, std::string> parse_accelerator(std::string_view text);

// The accelerator of the preserved layer's Esc.
platform::Accelerator escape_accelerator();

}  // namespace scorvel::shortcuts
