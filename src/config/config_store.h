#pragma once
// config.json on disk: loading with normalisation and migration, saving through a temporary file
// and one rename with the previous good file kept as config.json.bak, and the start-up load that
// falls back to the backup, to configurations of older installations, then to the defaults.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "platform/clock.h"
#include "platform/system.h"

namespace scorvel::config {

// Reads and normalises one file; none when it cannot be read or parsed (a parse failure is
// logged). Never writes.
std::optional<AppConfig> load_config_file(const std::filesystem::path& path);

// The rules every loaded configuration is brought up to: version migration, the old
// click-through shortcut, the angle range, the drag mode from the legacy flags, widths, positions.
void normalize_loaded_config(AppConfig& config);
// An angle step outside 1..90 (or not finite) becomes 15.
double clamp_angle_snap_step(double step);
// Fills an unset drag mode from the legacy flags and clears them.
void resolve_drag_mode(GeneralConfig& general);

// Writes `config` to `path` (indented), keeping the previous parsable file as config.json.bak.
// Failures are logged at WARN; the error is the logged text ("Failed to write config to {}: {}").
std::expected<void, std::string> save_config(const std::filesystem::path& path, const AppConfig& config);
// The same to config_path(); a path that cannot be formed is logged and returned as the error.
std::expected<void, std::string> save_config_to_config_path(const platform::System& system,
                                                            const AppConfig& config);

// config.json files older installations may have left, newest first.
std::vector<std::filesystem::path> legacy_config_candidates(const platform::System& system);

// The configuration to start with. Fails only when the configuration path cannot be formed.
std::expected<AppConfig, std::string> load_startup_config(const platform::System& system,
                                                          const platform::Clock& clock);

// "config.json" -> "config.json.bak", "config.corrupt-12.json", ...
std::filesystem::path config_companion(const std::filesystem::path& config_file, std::string_view extension);

}  // namespace scorvel::config
