#pragma once
// The overlay's two direct copies: the monitor under the pointer with the drawing on it (the
// toolbar taken off the screen for the grab), and the whiteboard page as the page rendered it.
// UI thread.

#include <expected>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace scorvel::capture {

struct ScreenCopyTimings {
  // After the toolbar's hide request, before the grab.
  std::chrono::milliseconds toolbar_hide_wait{64};
  // At most this long more for the display server to take the toolbar off the screen.
  std::chrono::milliseconds toolbar_gone_limit{400};
  std::chrono::milliseconds poll{5};
};

std::expected<void, std::string> copy_screen(shell::App& app);
// Grabs the monitor under the pointer (or nearest it) as a packed bitmap onto the clipboard.
std::expected<void, std::string> grab_monitor_dib(shell::App& app);
// `data_url`: "data:...;base64," and the Base64 of an image (PNG); only the data is read.
std::expected<void, std::string> copy_whiteboard(shell::App& app, std::string_view data_url);

}  // namespace scorvel::capture
