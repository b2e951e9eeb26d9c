#pragma once
// The tray icon "main": the brand picture, a tooltip and a menu in the native interface
// language; a left click toggles drawing, the menu opens the settings, starts a screenshot or quits.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tray.h"
#include "shell/app.h"

namespace scorvel::lib {

inline constexpr std::string_view kTrayIconId = "main";

std::string tray_tooltip(bool chinese);
platform::TrayMenuItem quit_menu_item(bool chinese);
// Screenshot, separator, Settings, Help, About, separator, Quit.
std::vector<platform::TrayMenuItem> tray_menu_items(bool chinese);

// Creates the icon with the brand picture and the tooltip, then builds its menu (a menu failure
// is ignored). Fails when the picture cannot be had or the icon cannot be created.
std::expected<void, std::string> create_tray_icon(shell::App& app);
// Sets the menu and the tooltip in the current language; nothing when there is no icon.
std::expected<void, std::string> build_tray_menu(shell::App& app);
// Makes the icon deliver menu choices and pointer events to the two handlers below.
void register_tray_handlers(shell::App& app);

void on_tray_menu_event(shell::App& app, std::string_view id);
void on_tray_icon_event(shell::App& app, const platform::TrayIconEvent& event);

}  // namespace scorvel::lib
