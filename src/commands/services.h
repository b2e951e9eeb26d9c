#pragma once
// What the commands use of parts of the program that live elsewhere (the toolbar window, the
// theme, the tray). Until a part exists its hook stays empty: an empty hook does nothing, and
// one with a result succeeds. The dispatcher gets them in one of two ways:
//
//   builder.invoke_handler(commands::command_handler({
//       .apply_theme = [](shell::App& app, config::ThemePreference theme) { ... },
//   }));
//
// or, with builder.invoke_handler(commands::dispatch_command), from the CommandServices object
// the application manages (Builder::manage), looked up for every call.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.h"
#include "config/config_commands.h"
#include "shell/app.h"

namespace scorvel::commands {

struct CommandServices {
  // Makes sure the window "toolbar" exists; shows it (on top, taking the mouse) or hides it.
  std::function<void(shell::App&, bool visible)> apply_toolbar_visibility;
  // Shows and focuses the settings window when it exists (switching to the tab when one is given).
  std::function<void(shell::App&, std::optional<std::string> tab)> focus_settings_window;
  // Applies the theme to the settings window and sets the brand icons.
  std::function<void(shell::App&, config::ThemePreference)> apply_theme;
  // Rebuilds the tray menu and tooltip in the current native language; its error is the
  // answer of save_locale.
  std::function<std::expected<void, std::string>(shell::App&)> build_tray_menu;
};

// The managed CommandServices, or an empty one when the application manages none.
const CommandServices& command_services(const shell::App& app);

// The configuration commands' neighbours on the shell: "config-changed" goes to every page and
// the native listeners, the settings window is re-titled when it is open, the rest goes to the
// hooks above.
class ShellConfigHost final : public config::ConfigCommandHost {
 public:
  ShellConfigHost(shell::App& app, const CommandServices& services) : app_(app), services_(services) {}

  std::expected<void, std::string> emit_to_all(std::string_view event, const std::string& payload_json) override;
  bool overlay_in_use() override;
  void apply_toolbar_visibility(bool visible) override;
  void apply_theme(config::ThemePreference theme) override;
  std::expected<void, std::string> build_tray_menu() override;
  std::optional<std::expected<void, std::string>> set_settings_window_title(const std::string& title) override;

 private:
  shell::App& app_;
  const CommandServices& services_;
};

}  // namespace scorvel::commands
