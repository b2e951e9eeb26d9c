#pragma once
// What the commands ask of parts of the program that live elsewhere (the toolbar window, the
// settings window, the theme, the tray). The program registers one implementation as managed
// state; the dispatcher looks it up for every call (or is given one: command_handler).

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.h"
#include "config/config_commands.h"
#include "shell/app.h"

namespace scorvel::commands {

class CommandServices {
 public:
  virtual ~CommandServices() = default;
  // Makes sure the window "toolbar" exists; shows it (on top, taking the mouse) or hides it.
  virtual void apply_toolbar_visibility(shell::App& app, bool visible) = 0;
  // Shows and focuses the settings window when it exists (switching to the tab when one is given).
  virtual void focus_settings_window(shell::App& app, std::optional<std::string> tab) = 0;
  // Applies the theme to the settings window and sets the brand icons.
  virtual void apply_theme(shell::App& app, config::ThemePreference theme) = 0;
  // Rebuilds the tray menu and tooltip in the current native language; its error is the
  // answer of save_locale.
  virtual std::expected<void, std::string> build_tray_menu(shell::App& app) = 0;
};

// The registered implementation.
CommandServices& command_services(const shell::App& app);

// The configuration commands' neighbours on the shell: "config-changed" goes to every page and
// the native listeners, the settings window is re-titled when it is open, the rest goes to the
// services above.
class ShellConfigHost final : public config::ConfigCommandHost {
 public:
  ShellConfigHost(shell::App& app, CommandServices& services) : app_(app), services_(services) {}

  std::expected<void, std::string> emit_to_all(std::string_view event, const std::string& payload_json) override;
  bool overlay_in_use() override;
  void apply_toolbar_visibility(bool visible) override;
  void apply_theme(config::ThemePreference theme) override;
  std::expected<void, std::string> build_tray_menu() override;
  std::optional<std::expected<void, std::string>> set_settings_window_title(const std::string& title) override;

 private:
  shell::App& app_;
  CommandServices& services_;
};

}  // namespace scorvel::commands
