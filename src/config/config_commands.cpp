#include "config/config_commands.h"

#include <fmt/format.h>

#include "config/autostart_sync.h"
#include "config/config_store.h"
#include "config/data_dirs.h"
#include "config/native_language.h"
#include "util/log.h"

namespace scorvel::config {

namespace {

std::expected<void, AppError> save_outcome(const std::expected<void, std::string>& saved) {
  if (saved) return {};
  return std::unexpected(AppError::config(saved.error()));
}

void announce(ConfigCommandHost& host, const AppConfig& snapshot) {
  if (auto emitted = emit_config_changed(host, snapshot); !emitted) {
    log::warn(log::target::config, "Failed to emit config-changed: {}", emitted.error());
  }
}

AppConfig snapshot(Guarded<AppConfig>& config) { return clone_app_config(*lock_or_recover(config)); }

}  // namespace

std::string settings_window_title(bool chinese) {
  return chinese ? "Pemberlo Scorvel 设置" : "Scorvel Settings";
}

std::expected<void, std::string> emit_config_changed(ConfigCommandHost& host, const AppConfig& config) {
  return host.emit_to_all(kConfigChangedEvent, serialize_app_config_json(config));
}

std::expected<std::string, AppError> get_config(Guarded<AppConfig>& config) {
  return serialize_app_config_json(snapshot(config));
}

std::expected<void, AppError> save_general(ConfigServices& services, GeneralConfig general) {
  general.angle_snap_step = clamp_angle_snap_step(general.angle_snap_step);
  for (std::uint32_t* width : {&general.line_widths.stroke, &general.line_widths.highlighter,
                               &general.line_widths.eraser, &general.line_widths.text}) {
    *width = snap_line_width(*width);
  }
  resolve_drag_mode(general);

  std::expected<void, std::string> saved;
  bool auto_start;
  {
    auto config = lock_or_recover(services.config);
    config->general = std::move(general);
    saved = save_config_to_config_path(services.system, *config);
    auto_start = config->general.auto_start;
  }

  sync_autostart(services.system, services.autostart, services.config, auto_start);

  const AppConfig copy = snapshot(services.config);
  announce(services.host, copy);

  if (services.host.overlay_in_use()) {
    const ToolbarVisibility visibility = lock_or_recover(services.config)->general.toolbar_visibility;
    services.host.apply_toolbar_visibility(visibility == ToolbarVisibility::Always);
  }
  services.host.apply_theme(copy.general.theme);
  log::info(log::target::config, "General config saved");
  return save_outcome(saved);
}

std::expected<void, AppError> save_line_widths(ConfigServices& services, LineWidthsConfig widths) {
  for (std::uint32_t* width : {&widths.stroke, &widths.highlighter, &widths.eraser, &widths.text}) {
    *width = snap_line_width(*width);
  }
  std::expected<void, std::string> saved;
  AppConfig copy;
  {
    auto config = lock_or_recover(services.config);
    if (config->general.line_widths == widths) return {};
    config->general.line_widths = widths;
    saved = save_config_to_config_path(services.system, *config);
    copy = clone_app_config(*config);
  }
  announce(services.host, copy);
  log::info(log::target::config, "Line widths saved");
  return save_outcome(saved);
}

std::expected<void, AppError> save_locale(ConfigServices& services, std::string locale) {
  std::expected<void, std::string> saved;
  {
    auto config = lock_or_recover(services.config);
    config->general.locale = locale;
    saved = save_config_to_config_path(services.system, *config);
  }
  const bool chinese = locale_is_chinese(locale);
  services.chinese_ui = chinese;

  auto tray = services.host.build_tray_menu();
  // The title follows the language even when the tray could not be rebuilt.
  if (auto titled = services.host.set_settings_window_title(settings_window_title(chinese)); titled && !*titled) {
    log::warn(log::target::config, "Failed to set settings window title: {}", titled->error());
  }
  // Like the other saves, a failed write is answered after the change has been applied.
  if (tray) log::info(log::target::config, "Locale changed to {}", locale);
  if (!saved) return std::unexpected(AppError::config(saved.error()));
  if (!tray) return std::unexpected(AppError::other(tray.error()));
  return {};
}

bool is_portable(const platform::System& system) { return is_portable_mode(system); }
bool supports_autostart(const platform::System& system) { return !is_portable_mode(system); }

}  // namespace scorvel::config
