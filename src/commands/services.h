#pragma once
// What the commands ask of the program above them: its settings window, theme and tray. The
// program registers one implementation as managed state; the dispatcher looks it up for every
// call (or is given one: command_handler).

#include <expected>
#include <optional>
#include <string>

#include "config/app_config.h"
#include "shell/app.h"

namespace scorvel::commands {

class SettingsAndTray {
 public:
  virtual ~SettingsAndTray() = default;
  // Shows and focuses the settings window when it exists (switching to the tab when one is given).
  virtual void focus_settings_window(shell::App& app, std::optional<std::string> tab) = 0;
  // Applies the theme to the settings window and sets the brand icons.
  virtual void apply_theme(shell::App& app, config::ThemePreference theme) = 0;
  // Rebuilds the tray menu and tooltip in the current native language; its error is the
  // answer of save_locale.
  virtual std::expected<void, std::string> build_tray_menu(shell::App& app) = 0;
};

// The registered implementation.
SettingsAndTray& settings_and_tray(const shell::App& app);

}  // namespace scorvel::commands
