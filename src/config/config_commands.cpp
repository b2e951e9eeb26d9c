/*
 * Carries out the configuration commands: reading the settings, and saving the general settings,
 * the line widths or the locale. A save changes the live configuration under its lock and hands a
 * copy to the writer in the same locked block, then updates the host once the lock is released.
 * The write may finish before or after those host steps, so a shared SaveJoin collects both
 * outcomes and answers the caller once.
 */
#include "config/config_commands.h"

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "config/autostart_sync.h"
#include "config/config_store.h"
#include "config/data_dirs.h"
#include "config/native_language.h"
#include "util/log.h"

namespace scorvel::config {

namespace {

// A failed announcement is only logged; it never reaches the command's answer, because the new
// configuration is already live.
void announce(ConfigCommandHost& host, const AppConfig& snapshot) {
  if (auto emitted = emit_config_changed(host, snapshot); !emitted) {
    log::warn(log::target::config, "Failed to emit config-changed: {}", emitted.error());
  }
}

// The temporary guard lives until the end of the full expression, so the whole copy is made under
// the lock.
AppConfig snapshot(Guarded<AppConfig>& config) { return clone_app_config(*lock_or_recover(config)); }

// Answers a save once both its write and its steps on the caller's thread are done, so the page
// hears of the save after the change was announced and after it is on disk.
class SaveJoin {
 public:
  explicit SaveJoin(SaveCommandAnswer answer) : answer_(std::move(answer)) {}

  // The write's answer; called once.
  void written(const std::expected<void, std::string>& saved) {
    std::unique_lock lock(mutex_);
    if (!saved) write_error_ = AppError::config(saved.error());
    write_done_ = true;
    finish(lock);
  }
  // The command's own outcome (a failure after the write, such as the tray's); called once.
  void steps_done(std::expected<void, AppError> outcome = {}) {
    std::unique_lock lock(mutex_);
    steps_outcome_ = std::move(outcome);
    steps_done_ = true;
    finish(lock);
  }

 private:
  // Called with the mutex held by both reporting methods; whichever comes second gets past the
  // first check. Taking the answer out leaves the member empty, so it can't run twice, and
  // unlocking first keeps the callback from running under this mutex.
  void finish(std::unique_lock<std::mutex>& lock) {
    if (!write_done_ || !steps_done_ || !answer_) return;
    auto answer = std::exchange(answer_, nullptr);
    // A write error wins: if both the write and the tray rebuild fail, the caller gets the write's
    // error and the tray's is dropped.
    std::expected<void, AppError> outcome = write_error_ ? std::unexpected(*write_error_) : steps_outcome_;
    lock.unlock();
    answer(std::move(outcome));
  }

  std::mutex mutex_;
  SaveCommandAnswer answer_;
  std::optional<AppError> write_error_;
  std::expected<void, AppError> steps_outcome_;
  bool write_done_ = false;
  bool steps_done_ = false;
};

// Hands a copy of the configuration to the writer; `join` hears when it is written.
void save_copy(ConfigServices& services, const AppConfig& config, const std::shared_ptr<SaveJoin>& join) {
  // The callback owns a share of the join, which keeps it alive if the write finishes after the
  // command has returned.
  save_config_through(services.writer, services.tasks, services.system, clone_app_config(config),
                      [join](std::expected<void, std::string> saved) { join->written(saved); });
}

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

void save_general(ConfigServices& services, GeneralConfig general, SaveCommandAnswer answer) {
  // Values are adjusted before they are stored, so the live configuration, the saved copy and the
  // announcement agree.
  general.angle_snap_step = clamp_angle_snap_step(general.angle_snap_step);
  for (std::uint32_t* width : {&general.line_widths.stroke, &general.line_widths.highlighter,
                               &general.line_widths.eraser, &general.line_widths.text}) {
    *width = snap_line_width(*width);
  }
  resolve_drag_mode(general);

  auto join = std::make_shared<SaveJoin>(std::move(answer));
  bool auto_start;
  {
    auto config = lock_or_recover(services.config);
    config->general = std::move(general);
    save_copy(services, *config, join);
    // Read from the live configuration because `general` has been moved from.
    auto_start = config->general.auto_start;
  }

  sync_autostart(services.system, services.autostart, services.config, auto_start, services.writer, services.tasks);

  // Taken after the autostart sync, which may have flipped auto_start: if enabling failed and the
  // entry is off, pages are told false although true was requested.
  const AppConfig copy = snapshot(services.config);
  announce(services.host, copy);

  if (services.host.overlay_in_use()) {
    const ToolbarVisibility visibility = lock_or_recover(services.config)->general.toolbar_visibility;
    services.host.apply_toolbar_visibility(visibility == ToolbarVisibility::Always);
  }
  services.host.apply_theme(copy.general.theme);
  log::info(log::target::config, "General config saved");
  join->steps_done();
}

void save_line_widths(ConfigServices& services, LineWidthsConfig widths, SaveCommandAnswer answer) {
  for (std::uint32_t* width : {&widths.stroke, &widths.highlighter, &widths.eraser, &widths.text}) {
    *width = snap_line_width(*width);
  }
  auto join = std::make_shared<SaveJoin>(std::move(answer));
  AppConfig copy;
  {
    auto config = lock_or_recover(services.config);
    // Compared after snapping, so a request that lands on the stored steps changes nothing. No
    // write or announcement follows, so both halves are reported done here.
    if (config->general.line_widths == widths) {
      join->written({});
      join->steps_done();
      return;
    }
    config->general.line_widths = widths;
    save_copy(services, *config, join);
    copy = clone_app_config(*config);
  }
  announce(services.host, copy);
  log::info(log::target::config, "Line widths saved");
  join->steps_done();
}

void save_locale(ConfigServices& services, std::string locale, SaveCommandAnswer answer) {
  auto join = std::make_shared<SaveJoin>(std::move(answer));
  {
    auto config = lock_or_recover(services.config);
    config->general.locale = locale;
    save_copy(services, *config, join);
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
  // The new locale stays live and its write goes ahead even when the tray fails; only the answer
  // carries the error.
  if (!tray) {
    join->steps_done(std::unexpected(AppError::other(tray.error())));
    return;
  }
  join->steps_done();
}

bool is_portable(const platform::System& system) { return is_portable_mode(system); }
// Matches sync_autostart, which leaves the start-up entry alone in portable mode.
bool supports_autostart(const platform::System& system) { return !is_portable_mode(system); }

}  // namespace scorvel::config
