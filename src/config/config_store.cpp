/*
 * Loads, repairs and saves the settings file. Loading goes through load_config_file, which reads,
 * checks and normalises one file; load_startup_config tries it on the main file, the backup and
 * older installations' files in turn, and the first that loads wins. Saves end in save_config,
 * reached directly or on a worker through ConfigWriter. Both sides share the process-wide set of
 * protected paths: start-up adds a file it could not set aside, and save_config refuses to write
 * there. The start-up load therefore has to come before the first save, or an unreadable file
 * could be replaced before it is preserved.
 */
#include "config/config_store.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

#include "config/data_dirs.h"
#include "config/protected_config_files.h"
#include "platform/durable_file.h"
#include "platform/file.h"
#include "shell/app.h"
#include "util/log.h"
#include "util/utf.h"

namespace scorvel::config {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLegacyIdentifiers[] = {"com.tindrelo.app", "com.tindro.app", "com.qarpex.scorvel"};
// Looked for inside package folders; the third identifier above is looked for only directly under
// the application data folders.
constexpr std::string_view kPackagedIdentifiers[] = {"com.tindrelo.app", "com.tindro.app"};

detail::ProtectedConfigFiles& protected_files() { return detail::protected_config_files(); }

// Paths are compared element by element as written, without resolving links or "..", so protect()
// and save_config() must be given the same spelling. Both normally get it from config_path().
bool is_protected(const fs::path& path) {
  auto& files = protected_files();
  std::lock_guard lock(files.mutex);
  return files.paths.contains(path);
}

void protect(const fs::path& path) {
  auto& files = protected_files();
  std::lock_guard lock(files.mutex);
  files.paths.insert(path);
}

// A settings file is a few KiB; anything far larger is not one.
constexpr std::uint64_t kMaxConfigFileBytes = 4ull * 1024 * 1024;

// The settings file's text: a regular file (reached through a link, as users keep them elsewhere),
// read without waiting on a pipe and never beyond the bound. Anything else is unreadable.
std::optional<std::string> read_text_file(const fs::path& path) {
  auto text = platform::read_regular_file_through_links(path, kMaxConfigFileBytes);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Only an object is a configuration: any other top-level value (null, an array, a number) would
// read as the defaults and then take the backup's place.
std::expected<AppConfig, std::string> parse_config_text(std::string_view text) {
  // Looks only at the first non-blank byte: "  null" has 'n' at index 2 and is refused. 0xEF
  // passes because a UTF-8 byte order mark starts with it. Blank text and anything after the first
  // byte are left to the deserializer.
  const auto first = text.find_first_not_of(" \t\n\r");
  if (first != std::string_view::npos && text[first] != '{' && text[first] != '\xEF') {
    return std::unexpected(std::string("the settings are not a JSON object"));
  }
  return deserialize_app_config(text);
}

std::uint64_t unix_seconds(const platform::Clock& clock) {
  const auto since = clock.system_now().time_since_epoch();
  // A clock set before 1970 gives a negative count, which would wrap to a huge number in the
  // unsigned result.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  // Asks about the entry itself, so a dangling link also counts as taken.
  return fs::exists(fs::symlink_status(path, ec));
}

// A free config.corrupt-SECONDS.json name, with "-1", "-2", ... when one is taken.
fs::path corrupt_name(const fs::path& path, std::uint64_t seconds) {
  fs::path candidate = config_companion(path, fmt::format("corrupt-{}.json", seconds));
  for (int n = 1; entry_exists(candidate); ++n) {
    candidate = config_companion(path, fmt::format("corrupt-{}-{}.json", seconds, n));
  }
  return candidate;
}

// Sets an unloadable config.json aside; false when it could neither be moved nor copied.
bool preserve_corrupt(const fs::path& path, const platform::Clock& clock) {
  const fs::path aside = corrupt_name(path, unix_seconds(clock));
  std::error_code ec;
  fs::rename(path, aside, ec);
  if (!ec) {
    log::warn(log::target::config, "Preserved corrupted config as {}", aside.string());
    return true;
  }
  // Renaming can be refused where copying is not; keep a copy before the file is replaced.
  fs::copy_file(path, aside, fs::copy_options::none, ec);
  if (!ec) {
    log::warn(log::target::config, "Preserved corrupted config as {}", aside.string());
    return true;
  }
  // A copy that broke off may have left a partial file under the new name.
  fs::remove(aside, ec);
  log::warn(log::target::config, "Could not preserve corrupted config {}; it will not be overwritten",
            path.string());
  // From here on save_config() refuses this path, so the only copy of the user's settings stays in
  // place.
  protect(path);
  return false;
}

// Where a save puts the text: a settings file kept elsewhere and linked to is written where the
// link leads (its backup and temporary beside it, so the rename stays on one file system). A link
// to anything but a regular file, or one that dangles, is replaced as a plain file would be.
fs::path save_target(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec) || !fs::is_regular_file(path, ec)) return path;
  fs::path target = path;
  // The hop limit ends the walk even if the links change into a loop meanwhile.
  for (int hops = 0; hops < 40 && fs::is_symlink(target, ec); ++hops) {
    const fs::path next = fs::read_symlink(target, ec);
    if (ec) return path;
    // A relative link counts from the folder holding the link: a/b/config.json pointing to
    // ../c/s.json gives a/b/../c/s.json, which the last line shortens to a/c/s.json.
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target.lexically_normal();
}

}  // namespace

fs::path config_companion(const fs::path& config_file, std::string_view extension) {
  fs::path out = config_file;
  // Replaces the part from the last dot and adds the dot itself, so the argument must repeat
  // "json" to keep it: "json.bak" gives config.json.bak, while "bak" would give config.bak.
  out.replace_extension(fs::path(std::string(extension)));
  return out;
}

detail::ProtectedConfigFiles& detail::protected_config_files() {
  static ProtectedConfigFiles files;
  return files;
}

double clamp_angle_snap_step(double step) {
  // Out of range means the default, not the nearest bound: 120 becomes 15, while 90 stays. NaN
  // needs the isfinite test, since both comparisons are false for it.
  if (!std::isfinite(step) || step < 1.0 || step > 90.0) return kDefaultAngleSnapStep;
  return step;
}

void resolve_drag_mode(GeneralConfig& general) {
  // A stored mode wins over the old flags. Without one, the modifier flag is tested first, so a
  // file with both flags set gets Modifier and not Hover.
  if (!general.drag_mode) {
    if (general.drag_requires_modifier) {
      general.drag_mode = DragMode::Modifier;
    } else if (general.enable_dragging) {
      general.drag_mode = DragMode::Hover;
    } else {
      general.drag_mode = DragMode::Off;
    }
  }
  general.enable_dragging = false;
  general.drag_requires_modifier = false;
}

void normalize_loaded_config(AppConfig& config) {
  // Runs once per older file: only the former default shortcuts are replaced, and a custom one is
  // kept. After a save the file carries the current version, so a user who then picks Ctrl+Shift+A
  // again keeps it. The change is in memory only, so an unsaved file is simply migrated again at
  // the next load.
  if (config.config_version < kCurrentConfigVersion) {
    auto& screenshot = config.shortcuts.screenshot;
    if (screenshot == "Ctrl+Shift+A" || screenshot == "Command+Shift+A") screenshot = "Alt+S";
    log::info(log::target::config, "Migrating config from version {} to {}", config.config_version,
              kCurrentConfigVersion);
    config.config_version = kCurrentConfigVersion;
  }
  // Outside the version test, so it applies to files of the current version too.
  if (config.shortcuts.toggle_penetration == "Ctrl+Shift+P") config.shortcuts.toggle_penetration = "Ctrl+Shift+X";

  GeneralConfig& general = config.general;
  general.angle_snap_step = clamp_angle_snap_step(general.angle_snap_step);
  resolve_drag_mode(general);
  for (std::uint32_t* width : {&general.line_widths.stroke, &general.line_widths.highlighter,
                               &general.line_widths.eraser, &general.line_widths.text}) {
    *width = snap_line_width(*width);
  }
  for (auto* position : {&config.ui.toolbar_position, &config.ui.toolbar_window_position}) {
    if (*position) *position = sanitize_toolbar_position(**position);
  }
}

std::optional<AppConfig> load_config_file(const fs::path& path) {
  auto text = read_text_file(path);
  // Missing, unreadable and non-UTF-8 files all give the same silent empty result; a caller that
  // must tell a missing file from a bad one has to look at the disk itself, as
  // load_startup_config() does.
  if (!text || !utf::is_valid_utf8(*text)) return std::nullopt;
  auto parsed = parse_config_text(*text);
  if (!parsed) {
    log::warn(log::target::config, "Config file {} is invalid ({}), trying backup", path.string(), parsed.error());
    return std::nullopt;
  }
  normalize_loaded_config(*parsed);
  return std::move(*parsed);
}

std::expected<void, std::string> save_config(const fs::path& path, const AppConfig& config) {
  const std::string text = serialize_app_config_pretty(config);
  auto fail = [&](const std::string& reason) -> std::expected<void, std::string> {
    std::string message = fmt::format("Failed to write config to {}: {}", path.string(), reason);
    log::warn(log::target::config, "{}", message);
    return std::unexpected(std::move(message));
  };
  // Checked before anything on disk is touched, the backup included.
  if (is_protected(path)) return fail("the unreadable configuration there could not be preserved");
  const fs::path target = save_target(path);

  std::error_code ec;
  const fs::path folder = target.parent_path();
  // An error here is not reported on its own; if the folder is really missing, the write below
  // fails and gives the reason. A bare file name has no parent folder to create.
  if (!folder.empty()) fs::create_directories(folder, ec);

  // Only a file that still parses may become the backup, and it replaces the old backup whole
  // (written aside and renamed): a save cut short never leaves a damaged backup over a good one.
  if (fs::is_regular_file(target, ec)) {
    // The old text is copied byte for byte, not serialized again. A backup that cannot be written
    // does not stop the save.
    if (auto previous = read_text_file(target); previous && parse_config_text(*previous)) {
      (void)durable::replace_file(config_companion(target, "json.bak"), *previous);
    }
  }

  // A failed temporary stays until the next save deletes it.
  const fs::path temporary = config_companion(target, "json.tmp");
  fs::remove(temporary, ec);
  auto replaced = durable::replace_file(
      target, text, {.temporary = temporary, .keep_failed_temporary = true, .log_target = log::target::config});
  if (!replaced) return fail(replaced.error().message());
  return {};
}

std::expected<void, std::string> save_config_to_config_path(const platform::System& system,
                                                            const AppConfig& config) {
  auto path = config_path(system);
  if (!path) {
    log::warn(log::target::config, "Failed to save config: {}", path.error());
    return std::unexpected(path.error());
  }
  return save_config(*path, config);
}

void ConfigWriter::save(shell::TaskRuntime& tasks, const platform::System& system, AppConfig config,
                        SaveAnswer answer) {
  // The job owns its copy of the configuration, so later changes in memory do not reach this
  // write. The system is held by address and must outlive the job.
  submit(tasks, [system = &system, config = std::move(config), answer = std::move(answer)] {
    auto saved = save_config_to_config_path(*system, config);
    if (answer) answer(std::move(saved));
  });
}

ConfigWriter& config_writer(shell::App& app) {
  if (auto* writer = app.try_state<ConfigWriter>()) return *writer;
  app.manage(std::make_unique<ConfigWriter>());
  return app.state<ConfigWriter>();
}

void save_config_through(ConfigWriter* writer, shell::TaskRuntime* tasks, const platform::System& system,
                         AppConfig config, SaveAnswer answer) {
  if (writer && tasks) {
    writer->save(*tasks, system, std::move(config), std::move(answer));
    return;
  }
  // Here the answer runs on the calling thread before the function returns, so the caller must not
  // hold a lock that the answer takes.
  auto saved = save_config_to_config_path(system, config);
  if (answer) answer(std::move(saved));
}

std::vector<fs::path> legacy_config_candidates(const platform::System& system) {
  std::vector<fs::path> list;
  auto add = [&list](fs::path path) {
    // Keeps the first of equal paths. With both folders known and one matching package, the list
    // holds up to 1 + 2 * 3 + 2 * 2 = 11 entries.
    if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(std::move(path));
  };

  if (auto exe = system.executable_path(); exe && exe->has_parent_path()) {
    add(exe->parent_path() / "data" / "config.json");
  }
  // The same bases as the program's own folders.
  const auto roaming = system.known_folder(platform::KnownFolder::RoamingAppData);
  const auto local = system.known_folder(platform::KnownFolder::LocalAppData);
  for (const auto* base : {&roaming, &local}) {
    if (!*base) continue;
    for (std::string_view id : kLegacyIdentifiers) add(**base / id / "config.json");
  }
  if (local) {
    std::error_code ec;
    // A missing Packages folder sets the error and skips the loop; an error while stepping ends
    // the scan with what was found so far.
    fs::directory_iterator it(*local / "Packages", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const std::string name = utf::sanitize_utf8(it->path().filename().string());
      // The cleaned name serves only this test; the path below is built from the entry itself, so
      // unusual characters survive. The underscore is part of the prefix, so "TindreloX_1" does
      // not match.
      if (!name.starts_with("brisel.Tindrelo_") && !name.starts_with("Tindrelo_")) continue;
      const fs::path entry = it->path();
      for (std::string_view place : {"Roaming", "Local"}) {
        for (std::string_view id : kPackagedIdentifiers) {
          add(entry / "LocalCache" / place / id / "config.json");
        }
      }
    }
  }

  if (list.size() >= 2) {
    // Times are read once, before sorting, so the order stays consistent even if a file changes
    // meanwhile. Files without a readable time, mostly ones that do not exist, go last in the
    // order they were added.
    std::vector<std::pair<fs::path, std::optional<fs::file_time_type>>> timed;
    for (auto& path : list) {
      std::error_code ec;
      auto time = fs::last_write_time(path, ec);
      timed.emplace_back(std::move(path), ec ? std::nullopt : std::optional(time));
    }
    std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) {
      if (a.second && b.second) return *a.second > *b.second;
      return a.second.has_value() && !b.second.has_value();
    });
    list.clear();
    for (auto& [path, time] : timed) list.push_back(std::move(path));
  }
  return list;
}

std::expected<AppConfig, std::string> load_startup_config(const platform::System& system,
                                                          const platform::Clock& clock) {
  auto path_result = config_path(system);
  if (!path_result) return std::unexpected(path_result.error());
  const fs::path path = *path_result;
  const std::vector<fs::path> candidates = legacy_config_candidates(system);

  if (auto loaded = load_config_file(path)) {
    log::info(log::target::config, "Loaded config from {}", path.string());
    return std::move(*loaded);
  }

  std::error_code ec;
  // The file exists but did not load, so it is set aside before the saves below write to the same
  // path. If that fails the path is protected: those saves are refused, yet the settings found are
  // still returned and used for this run.
  if (fs::is_regular_file(path, ec)) preserve_corrupt(path, clock);

  const fs::path backup = config_companion(path, "json.bak");
  if (auto recovered = load_config_file(backup)) {
    log::warn(log::target::config, "Recovered config from backup {}", backup.string());
    (void)save_config(path, *recovered);
    return std::move(*recovered);
  }

  for (const auto& candidate : candidates) {
    // Both were tried above. In portable mode data/config.json beside the executable is the main
    // file itself.
    if (candidate == path || candidate == backup) continue;
    if (auto migrated = load_config_file(candidate)) {
      log::info(log::target::config, "Migrated config from {}", candidate.string());
      (void)save_config(path, *migrated);
      return std::move(*migrated);
    }
  }

  // Nothing is written here; the file first appears with the next save.
  log::info(log::target::config, "No config file found, using defaults");
  return default_app_config();
}

}  // namespace scorvel::config
