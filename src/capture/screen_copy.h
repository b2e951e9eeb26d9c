#pragma once
// The overlay's two direct copies: the monitor under the pointer with the drawing on it (the
// toolbar taken off the screen for the grab), and the whiteboard page as the page rendered it.
// Both run as tasks: the screen copy waits for the display server, and both encode an image.

#include <expected>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace scorvel::capture {

std::expected<void, std::string> copy_screen(shell::App& app);
// Grabs the monitor under the pointer (or nearest it) as a packed bitmap onto the clipboard.
std::expected<void, std::string> grab_monitor_dib(shell::App& app);
// `data_url`: "data:...;base64," and the Base64 of an image (PNG); only the data is read.
std::expected<void, std::string> copy_whiteboard(shell::App& app, std::string_view data_url);

}  // namespace scorvel::capture
