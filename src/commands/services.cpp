#include "commands/services.h"

#include "overlay/toolbar.h"
#include "state/app_state.h"
#include "util/strict_json.h"
#include "state/window_labels.h"

namespace scorvel::commands {

SettingsAndTray& settings_and_tray(const shell::App& app) { return app.state<SettingsAndTray>(); }

std::expected<void, std::string> ShellConfigHost::emit_to_all(std::string_view event,
                                                              const std::string& payload_json) {
  auto payload = json::parse_strict<shell::Json>(payload_json);
  if (!payload) return std::unexpected(payload.error().display());
  app_.emit(event, std::move(*payload));
  return {};
}

bool ShellConfigHost::overlay_in_use() {
  const state::OverlayMode mode = *lock_or_recover(app_.state<state::AppState>().overlay_mode);
  return mode == state::OverlayMode::Drawing || mode == state::OverlayMode::ClickThrough;
}

void ShellConfigHost::apply_toolbar_visibility(bool visible) {
  overlay::apply_toolbar_visibility(app_, visible);
}

void ShellConfigHost::apply_theme(config::ThemePreference theme) {
  program_.apply_theme(app_, theme);
}

std::expected<void, std::string> ShellConfigHost::build_tray_menu() {
  return program_.build_tray_menu(app_);
}

std::optional<std::expected<void, std::string>> ShellConfigHost::set_settings_window_title(const std::string& title) {
  auto window = app_.get_window(kSettingsLabel);
  if (!window) return std::nullopt;
  return window->set_title(title);
}

}  // namespace scorvel::commands
