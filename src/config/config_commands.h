#pragma once
// The pages' configuration commands: get_config, save_general, save_line_widths, save_locale,
// is_portable, supports_autostart, and the event "config-changed".

#include <nlohmann/json.hpp>

#include <atomic>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.h"
#include "config/config_store.h"
#include "platform/autostart.h"
#include "platform/system.h"
#include "util/app_error.h"
#include "util/guarded.h"

namespace scorvel::config {

inline constexpr std::string_view kConfigChangedEvent = "config-changed";

// What the commands need of the windows and the tray; the shell provides it.
class ConfigCommandHost {
 public:
  virtual ~ConfigCommandHost() = default;
  // Delivers an event with a JSON payload to every page, then to native listeners.
  virtual std::expected<void, std::string> emit_to_all(std::string_view event, const std::string& payload_json) = 0;
  // True while the overlay is drawing or click-through: only then does a saved toolbar visibility
  // show or hide the toolbar.
  virtual bool overlay_in_use() = 0;
  // Shows (pinned, on top) or hides the toolbar window, creating it when missing.
  virtual void apply_toolbar_visibility(bool visible) = 0;
  virtual void apply_theme(ThemePreference theme) = 0;
  // Rebuilds the tray menu and tooltip in the current native language.
  virtual std::expected<void, std::string> build_tray_menu() = 0;
  // Re-titles the window "settings"; none when that window does not exist.
  virtual std::optional<std::expected<void, std::string>> set_settings_window_title(const std::string& title) = 0;
};

struct ConfigServices {
  Guarded<AppConfig>& config;
  const platform::System& system;
  platform::Autostart& autostart;
  ConfigCommandHost& host;
  // The native side's own texts in Chinese; save_locale sets it.
  std::atomic<bool>& chinese_ui;
  // Where config.json is written; without them, at once on the caller (save_config_through).
  ConfigWriter* writer = nullptr;
  shell::TaskRuntime* tasks = nullptr;
};

// A save command's answer: given once config.json is written and the command's other steps are
// done, from the writer's worker or from the caller, whichever finishes last.
using SaveCommandAnswer = std::function<void(std::expected<void, AppError>)>;

std::string settings_window_title(bool chinese);

// The whole configuration as compact JSON text.
std::expected<std::string, AppError> get_config(Guarded<AppConfig>& config);
// Each save applies the change in memory and runs its later steps even when config.json cannot be
// written, then answers the write failure (a Config error).
void save_general(ConfigServices& services, GeneralConfig general, SaveCommandAnswer answer);
void save_line_widths(ConfigServices& services, LineWidthsConfig widths, SaveCommandAnswer answer);
void save_locale(ConfigServices& services, std::string locale, SaveCommandAnswer answer);
bool is_portable(const platform::System& system);
bool supports_autostart(const platform::System& system);

// Sends "config-changed" with the configuration as compact JSON.
std::expected<void, std::string> emit_config_changed(ConfigCommandHost& host, const AppConfig& config);

}  // namespace scorvel::config
