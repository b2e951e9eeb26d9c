#pragma once
// The settings window: made when the user first asks for it (the tray's Settings, Help and
// About), kept afterwards and brought forward, switching its tab, on later requests. The tray
// icon and the window carry the brand picture.

#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.h"
#include "platform/host.h"
#include "shell/app.h"
#include "shell/window_definition.h"
#include "state/window_labels.h"

namespace scorvel::lib {

// "general", "shortcuts", "snapshots", "help", "diagnostics", "about".
bool is_settings_tab(std::string_view tab);
// Hidden, 660 x 500 (at least 540 x 420), resizable, centred; the title in the native language.
shell::WindowDefinition settings_window_definition(const std::optional<std::string>& tab, bool chinese);

// Brings the window forward when it exists, else builds it; it stays hidden until its page
// asks to be revealed. A failed build only warns: the next request tries again.
void open_settings_window(shell::App& app, std::optional<std::string> tab);
// Shows and focuses an existing window, sets the brand icons and, with a tab, sends it
// "switch-tab". Nothing when the window does not exist.
void focus_settings_window(shell::App& app, std::optional<std::string> tab);

// The brand picture, 512 x 512, drawn once.
const platform::RgbaImage& brand_icon_image();
// Sets the brand picture on the tray icon and the settings window; failures only warn.
void apply_brand_icons(shell::App& app);
// The settings window's frame in the resolved theme, then the brand icons.
void apply_theme(shell::App& app, config::ThemePreference preference);

}  // namespace scorvel::lib
