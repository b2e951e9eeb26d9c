#pragma once
// What the commands ask of the program above them: its settings window, theme and tray. The
// program registers one implementation as managed state; the dispatcher looks it up for every
// call (or is given one: command_handler).

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.h"
#include "config/config_commands.h"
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

// The configuration commands' host: "config-changed" goes to every page and the native
// listeners, the settings window is re-titled when it is open, the toolbar's visibility goes to
// the overlay, the theme and the tray to the program above.
class ShellConfigHost final : public config::ConfigCommandHost {
 public:
  ShellConfigHost(shell::App& app, SettingsAndTray& program) : app_(app), program_(program) {}

  std::expected<void, std::string> emit_to_all(std::string_view event, const std::string& payload_json) override;
  bool overlay_in_use() override;
  void apply_toolbar_visibility(bool visible) override;
  void apply_theme(config::ThemePreference theme) override;
  std::expected<void, std::string> build_tray_menu() override;
  std::optional<std::expected<void, std::string>> set_settings_window_title(const std::string& title) override;

 private:
  shell::App& app_;
  SettingsAndTray& program_;
};

}  // namespace scorvel::commands
