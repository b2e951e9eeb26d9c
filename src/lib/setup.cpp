/*
 * Takes the application from a started loop to idle in one run of named steps, where later steps
 * lean on earlier ones: logging comes before the start line, the language before the tray texts,
 * the tray before its handlers. A failure in the log folder, logging, configuration or tray ends
 * the run with an error. File work for update notes and autostart goes to background tasks, which
 * first take a lease on the application and do nothing when they get none. The answer to a second
 * launch reuses the shortcut registration and then toggles drawing.
 */
#include "lib/setup.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "capture/capture.h"
#include "config/autostart_sync.h"
#include "config/config_store.h"
#include "config/data_dirs.h"
#include "config/native_language.h"
#include "diagnostics/journal.h"
#include "diagnostics/log_setup.h"
#include "lib/lifecycle.h"
#include "lib/quit.h"
#include "lib/settings_window.h"
#include "lib/tray.h"
#include "overlay/modes.h"
#include "overlay/placement.h"
#include "pin/pin_windows.h"
#include "shell/disk_writes.h"
#include "shortcuts/global_shortcuts.h"
#include "state/app_state.h"
#include "util/log.h"
#include "state/window_labels.h"
#include "updater/update.h"

namespace scorvel::lib {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUpdaterTimingFile = "updater-timing.log";

// None when the time cannot be read, for instance because the file vanished in between. The file
// clock has its own epoch and tick, so the value is converted before it can be compared with the
// system clock.
std::optional<std::chrono::system_clock::time_point> write_time(const fs::path& path) {
  std::error_code ec;
  const auto written = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      std::chrono::file_clock::to_sys(written));
}

// Whole seconds from `then` to `now`; 0 when `then` lies in the future.
std::int64_t whole_seconds_since(std::chrono::system_clock::time_point then,
                                 std::chrono::system_clock::time_point now) {
  if (then >= now) return 0;
  // The cast drops the fraction: 90.7 s counts as 90.
  return std::chrono::duration_cast<std::chrono::seconds>(now - then).count();
}

// Blank or empty text gives an empty view. The result points into `text`, so it must not outlive
// it.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlank);
  return text.substr(first, last - first + 1);
}

// For "\r\n  \r\n 42 \r\nend" the first two lines trim to nothing and the third returns "42". Text
// with no such line returns an empty string.
std::string first_non_empty_line(std::string_view text) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto trimmed = trim(line); !trimmed.empty()) return std::string(trimmed);
    // The last line has no newline after it; stopping here keeps `end + 1` from wrapping round.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return {};
}

void note_installer_timing(const fs::path& log_dir, std::chrono::system_clock::time_point now) {
  const fs::path file = log_dir / kUpdaterTimingFile;
  std::error_code ec;
  // The usual case of no recent update: nothing is logged.
  if (!fs::exists(file, ec)) return;
  const auto written = write_time(file);
  std::string text;
  // The stream lives only as long as this if statement, so the file is closed before it is removed
  // below; Windows can refuse to delete an open one.
  if (std::ifstream in{file, std::ios::binary}) {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) text.clear();
  }
  // An unreadable write time is logged as 0 s, and unreadable content as an empty text.
  log::info(log::target::diagnostics, "Updater installer started {}s before this launch ({})",
            written ? whole_seconds_since(*written, now) : 0, first_non_empty_line(text));
  // Removing the file keeps the next launch from reporting the same installer again.
  fs::remove(file, ec);
}

// Looks one level down, in the update folders of the temporary folder, for the newest installer,
// and logs it only when it is recent enough.
void note_recent_installer(const fs::path& temp, std::chrono::system_clock::time_point now,
                           std::chrono::seconds recent_age) {
  std::error_code ec;
  fs::directory_iterator entries(temp, ec);
  if (ec) return;
  std::optional<fs::path> newest;
  std::optional<std::chrono::system_clock::time_point> newest_time;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 9 || !name.starts_with("Tindrelo-") || name.find("-updater-") == std::string::npos)
      continue;
    std::error_code list_ec;
    fs::directory_iterator files(entry.path(), list_ec);
    // A matching entry that cannot be listed, such as a plain file, is passed over and the search
    // goes on.
    if (list_ec) continue;
    for (const auto& file : files) {
      // The Windows installer, or the package our own updater downloads.
      if (file.path().extension() != ".exe" && file.path().extension() != ".pkg") continue;
      const auto written = write_time(file.path());
      if (!written) continue;
      // Strictly later wins, so of two files with equal times the one met first stays.
      if (!newest_time || *written > *newest_time) {
        newest = file.path();
        newest_time = written;
      }
    }
  }
  if (!newest) return;
  const auto age = whole_seconds_since(*newest_time, now);
  // With the default limit of 1800 a file 1800 s old is still noted and one of 1801 s is not. A
  // write time in the future counts as age 0 and is noted.
  if (age <= recent_age.count())
    log::info(log::target::diagnostics, "Updater installer downloaded {}s before this launch ({})", age,
              newest->string());
}

}  // namespace

void log_update_notes(const platform::System& system, const platform::Clock& clock,
                      std::chrono::seconds recent_installer_age, std::chrono::seconds stale_download_age) {
  auto log_dir = diagnostics::resolve_log_dir(system);
  // Without a log folder the clean-up of old download folders is skipped too, not just the notes.
  if (!log_dir) return;
  const auto now = clock.system_now();
  note_installer_timing(*log_dir, now);
  auto temp = system.known_folder(platform::KnownFolder::Temp);
  if (!temp) return;
  note_recent_installer(*temp, now, recent_installer_age);
  // Installs that were killed half-way leave their download folder (up to the package's size);
  // cleared once their notes are taken, with logging up to say so.
  if (const auto removed = updater::remove_stale_download_folders(*temp, now, stale_download_age))
    log::info(log::target::lib, "Removed {} download folders of unfinished updates", removed);
}

// The new launch leaves its request to this running instance, which acts as for a click on the
// tray icon; the journal's reason tells the two apart.
void on_second_instance(shell::App& app) {
  shortcuts::register_global_shortcuts(app);
  diagnostics::record_diagnostic_event(app.state<state::AppState>().diagnostics, "session", "toggle drawing requested",
                                       nlohmann::json{{"reason", "second-instance"}});
  overlay::toggle_drawing_mode(app);
}

std::expected<void, std::string> setup_app(shell::App& app) {
  auto& lc = lifecycle(app);
  platform::System& system = *app.platform().system;
  platform::Clock& clock = *app.platform().clock;
  auto& state = app.state<state::AppState>();
  // From here the application's blocking pool writes the journal.
  diagnostics::write_journal_on(app.tasks_handle());

  lc.step("migrate legacy identifier dirs");
  config::migrate_legacy_identifier_dirs(system);

  lc.step("resolve log dir");
  // Only checks that the folder resolves; the path itself is not kept here.
  if (auto log_dir = diagnostics::resolve_log_dir(system); !log_dir) return std::unexpected(log_dir.error().display());

  lc.step("init logging");
  diagnostics::LogSetupOptions log_options;
  log_options.system = &system;
  log_options.clock = &clock;
  log_options.console = lc.log_console;
  log_options.install_library_bridge = lc.install_library_log_bridge;
  // A hook left empty means the real logging set-up.
  auto guard = (lc.init_logging ? lc.init_logging : diagnostics::init_logging)(log_options);
  if (!guard) {
    // Logging is not up at this point, so the text is kept in the lifecycle as well as returned.
    lc.fatal_stop = guard.error().display();
    return std::unexpected(*lc.fatal_stop);
  }
  // Held by the lifecycle, so the guard outlives this function.
  lc.log_guard = *guard;
  // What the single-instance guard said before there was a log.
  if (lc.start_early_log) lc.start_early_log();

  lc.step("hydrate diagnostics");
  diagnostics::hydrate_diagnostic_journal(state.diagnostics);

  lc.step("start line");
  if (config::is_portable_mode(system)) {
    log::info(log::target::lib, "Starting Scorvel (portable mode)");
  } else {
    log::info(log::target::lib, "Starting Scorvel");
  }

  lc.step("update notes");
  // They read and remove files: on the blocking pool.
  shell::write_off_ui(app.tasks(), [handle = app.handle(), recent = lc.timings.recent_installer_age,
                                    stale = lc.timings.stale_download_age] {
    // The task may run after the application has begun to go; then there is no lease and the notes
    // are dropped.
    if (auto lease = handle.lease())
      log_update_notes(*lease->platform().system, *lease->platform().clock, recent, stale);
  });

  lc.step("load config");
  auto loaded = config::load_startup_config(system, clock);
  if (!loaded) {
    lc.fatal_stop = loaded.error();
    return std::unexpected(loaded.error());
  }
  // Refers into `loaded`, which lives until the set-up returns. Background work must copy what it
  // needs, as the autostart task does with `auto_start`.
  const config::AppConfig& config = *loaded;

  lc.step("native language");
  // Has to be set before the tray is created, which reads it for its tooltip and menu.
  state.chinese_ui = config::resolve_native_language(config.general.locale, system);

  lc.step("install config");
  *lock_or_recover(state.config) = config;

  lc.step("sync autostart");
  // The start-up entry is a file: read and rewritten on the configuration's writer, in order with
  // the saves that follow.
  if (platform::Autostart* autostart = app.platform().autostart)
    config::config_writer(app).submit(app.tasks(), [handle = app.handle(), system = &system, autostart,
                                                     wanted = config.general.auto_start] {
      // The captured raw pointers are used only while the lease is held.
      if (auto lease = handle.lease())
        config::sync_autostart(*system, *autostart, lease->state<state::AppState>().config, wanted,
                               &config::config_writer(*lease), &lease->tasks());
    });

  lc.step("tray icon");
  // Sets `tray_exists`; without it the handlers below would not be turned on and the theme step
  // would skip the tray icon.
  if (auto tray = create_tray_icon(app); !tray) return std::unexpected(tray.error());

  lc.step("remove stale pin images");
  pin::remove_stale_pin_images(app);

  lc.step("tray handlers");
  // Until this step the tray's callbacks are in place but ignore clicks and menu choices.
  register_tray_handlers(app);

  lc.step("theme");
  apply_theme(app, config.general.theme);

  auto overlay = app.get_window(kOverlayLabel);
  lc.step("overlay tool window");
  // The lookup may find no overlay; then this step is skipped and the set-up continues.
  if (overlay) overlay::make_overlay_tool_window(app);

  lc.step("fit overlay");
  overlay::fit_overlay_to_cursor_monitor(app);
  overlay::answer_mode_requests(app);
  capture::answer_standby_requests(app);

  lc.step("global shortcuts");
  shortcuts::register_global_shortcuts(app);
  shortcuts::suspend_shortcuts_while_recording(app);

  lc.step("console handler");
  watch_overlay_drawing(app);
  install_console_handler(app);

  lc.step("parent watch");
  // Called without a check for an empty function, unlike the logging hook, so it must have been
  // filled in before the set-up runs.
  lc.watch_parent(app);
  return {};
}

}  // namespace scorvel::lib
