#pragma once
// config.json on disk: loading with normalisation and migration, saving through a temporary file
// and one rename with the previous good file kept as config.json.bak, and the start-up load that
// falls back to the backup, to configurations of older installations, then to the defaults.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "platform/clock.h"
#include "platform/system.h"
#include "shell/disk_writes.h"

namespace scorvel::shell {
class App;
}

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

// What a save answers once config.json is written (or could not be): the logged failure text.
using SaveAnswer = std::function<void(std::expected<void, std::string>)>;

// The one writer of config.json while the program runs: the UI thread hands it a copy of the
// configuration (taken under the configuration's lock, so copies arrive in the order they were
// made), and a worker writes the copies one after another, answering each once it is written.
// A save the runtime no longer takes (the program is ending) is written on the caller.
class ConfigWriter : public shell::SerialWriter {
 public:
  void save(shell::TaskRuntime& tasks, const platform::System& system, AppConfig config, SaveAnswer answer = {});
};

// The application's writer of config.json, made on first use (on the UI thread).
ConfigWriter& config_writer(shell::App& app);

// Through `writer` on a worker of `tasks` when both are given; otherwise (start-up, before there
// is a loop to keep free) written at once and answered before returning.
void save_config_through(ConfigWriter* writer, shell::TaskRuntime* tasks, const platform::System& system,
                         AppConfig config, SaveAnswer answer = {});

// config.json files older installations may have left, newest first.
std::vector<std::filesystem::path> legacy_config_candidates(const platform::System& system);

// The configuration to start with. Fails only when the configuration path cannot be formed.
std::expected<AppConfig, std::string> load_startup_config(const platform::System& system,
                                                          const platform::Clock& clock);

// "config.json" -> "config.json.bak", "config.corrupt-12.json", ...
std::filesystem::path config_companion(const std::filesystem::path& config_file, std::string_view extension);

}  // namespace scorvel::config
