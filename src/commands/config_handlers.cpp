// The pages' configuration commands: get_config, save_general, save_line_widths, save_locale,
// is_portable, supports_autostart, and the event "config-changed" the saves announce.

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "commands/arguments.h"
#include "commands/handlers.h"
#include "config/autostart_sync.h"
#include "config/config_store.h"
#include "config/data_dirs.h"
#include "config/native_language.h"
#include "overlay/toolbar.h"
#include "state/app_state.h"
#include "state/window_labels.h"
#include "util/log.h"
#include "util/strict_json.h"

namespace scorvel::commands::handlers {

namespace {

constexpr std::string_view kConfigChangedEvent = "config-changed";

// A save command's answer: given once config.json is written and the command's other steps are
// done, from the writer's worker or from the caller, whichever finishes last.
using SaveCommandAnswer = std::function<void(std::expected<void, AppError>)>;

// What a save reaches: the live configuration, the session's start-up entry, the pages, the
// toolbar and the program's theme and tray.
struct ConfigSave {
  shell::App& app;
  SettingsAndTray& program;
  state::AppState& state;
  const platform::System& system;
  platform::Autostart& autostart;
};

config::AppConfig snapshot(Guarded<config::AppConfig>& config) {
  return config::clone_app_config(*lock_or_recover(config));
}

// Sends "config-changed" with the configuration as compact JSON to every page, then to the
// native listeners; a failure is only logged.
void announce(shell::App& app, const config::AppConfig& config) {
  auto payload = json::parse_strict<shell::Json>(config::serialize_app_config_json(config));
  if (!payload) {
    log::warn(log::target::config, "Failed to emit config-changed: {}", payload.error().display());
    return;
  }
  app.emit(kConfigChangedEvent, std::move(*payload));
}

// Only while the overlay is drawing or click-through does a saved toolbar visibility show or hide
// the toolbar.
bool overlay_in_use(state::AppState& state) {
  const state::OverlayMode mode = *lock_or_recover(state.overlay_mode);
  return mode == state::OverlayMode::Drawing || mode == state::OverlayMode::ClickThrough;
}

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
  void finish(std::unique_lock<std::mutex>& lock) {
    if (!write_done_ || !steps_done_ || !answer_) return;
    auto answer = std::exchange(answer_, nullptr);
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
void save_copy(ConfigSave& save, const config::AppConfig& config, const std::shared_ptr<SaveJoin>& join) {
  config::save_config_through(&config::config_writer(save.app), &save.app.tasks(), save.system,
                              config::clone_app_config(config), [join](std::expected<void, std::string> saved) { join->written(saved); });
}

// Each save applies the change in memory and runs its later steps even when config.json cannot be
// written, then answers the write failure (a Config error).
void save_general(ConfigSave& save, config::GeneralConfig general, SaveCommandAnswer answer) {
  general.angle_snap_step = config::clamp_angle_snap_step(general.angle_snap_step);
  for (std::uint32_t* width : {&general.line_widths.stroke, &general.line_widths.highlighter,
                               &general.line_widths.eraser, &general.line_widths.text}) {
    *width = config::snap_line_width(*width);
  }
  config::resolve_drag_mode(general);

  auto join = std::make_shared<SaveJoin>(std::move(answer));
  bool auto_start;
  {
    auto config = lock_or_recover(save.state.config);
    config->general = std::move(general);
    save_copy(save, *config, join);
    auto_start = config->general.auto_start;
  }

  const config::AppConfig copy = snapshot(save.state.config);
  announce(save.app, copy);

  if (overlay_in_use(save.state)) {
    const config::ToolbarVisibility visibility = lock_or_recover(save.state.config)->general.toolbar_visibility;
    overlay::apply_toolbar_visibility(save.app, visibility == config::ToolbarVisibility::Always);
  }
  save.program.apply_theme(save.app, copy.general.theme);
  log::info(log::target::config, "General config saved");

  // The session's start-up entry is a file: it is read and written on the writer's worker, after
  // this save. A correction made there is saved and announced from the worker, and the page hears
  // the answer once both are done.
  config::config_writer(save.app).submit(save.app.tasks(), [handle = save.app.handle(), system = &save.system,
                                                          autostart = &save.autostart, auto_start, join] {
    if (auto lease = handle.lease()) {
      auto& app_state = lease->state<state::AppState>();
      if (config::sync_autostart(*system, *autostart, app_state.config, auto_start, &config::config_writer(*lease),
                                 &lease->tasks()))
        announce(*lease, snapshot(app_state.config));
    }
    join->steps_done();
  });
}

void save_line_widths(ConfigSave& save, config::LineWidthsConfig widths, SaveCommandAnswer answer) {
  for (std::uint32_t* width : {&widths.stroke, &widths.highlighter, &widths.eraser, &widths.text}) {
    *width = config::snap_line_width(*width);
  }
  auto join = std::make_shared<SaveJoin>(std::move(answer));
  config::AppConfig copy;
  {
    auto config = lock_or_recover(save.state.config);
    if (config->general.line_widths == widths) {
      join->written({});
      join->steps_done();
      return;
    }
    config->general.line_widths = widths;
    save_copy(save, *config, join);
    copy = config::clone_app_config(*config);
  }
  announce(save.app, copy);
  log::info(log::target::config, "Line widths saved");
  join->steps_done();
}

void save_locale(ConfigSave& save, std::string locale, SaveCommandAnswer answer) {
  auto join = std::make_shared<SaveJoin>(std::move(answer));
  {
    auto config = lock_or_recover(save.state.config);
    config->general.locale = locale;
    save_copy(save, *config, join);
  }
  const bool chinese = config::locale_is_chinese(locale);
  save.state.chinese_ui = chinese;

  auto tray = save.program.build_tray_menu(save.app);
  // The title follows the language even when the tray could not be rebuilt.
  if (auto settings = save.app.get_window(kSettingsLabel)) {
    if (auto titled = settings->set_title(config::settings_window_title(chinese)); !titled)
      log::warn(log::target::config, "Failed to set settings window title: {}", titled.error());
  }
  // Like the other saves, a failed write is answered after the change has been applied.
  if (tray) log::info(log::target::config, "Locale changed to {}", locale);
  if (!tray) {
    join->steps_done(std::unexpected(AppError::other(tray.error())));
    return;
  }
  join->steps_done();
}

// The records arrive as the shell's ordered JSON; the configuration readers take plain JSON.
std::expected<config::GeneralConfig, std::string> read_general(const shell::Json& value) {
  return config::general_config_from_json(nlohmann::json(value));
}

std::expected<config::LineWidthsConfig, std::string> read_line_widths(const shell::Json& value) {
  return config::line_widths_from_json(nlohmann::json(value));
}

// Answers the call once the save is written (Runs::Later).
SaveCommandAnswer answer_later(const Invocation& in) {
  return [reply = in.call.reply](std::expected<void, AppError> saved) {
    if (saved)
      reply.ok(shell::Json(nullptr));
    else
      reply.error(app_error_to_string(saved.error()));
  };
}

std::expected<const platform::System*, std::string> system_of(const Invocation& in) {
  const platform::System* system = in.app.platform().system;
  if (!system) return std::unexpected(fmt::format("Command {} needs the system facility", in.call.name));
  return system;
}

// Runs `body` with what a save reaches for this call.
template <typename Body>
CommandResult with_config_save(Invocation& in, Body&& body) {
  const platform::Platform& platform = in.app.platform();
  if (!platform.system || !platform.autostart)
    return std::unexpected(fmt::format("Command {} needs the system and autostart facilities", in.call.name));
  ConfigSave save{in.app, in.program, in.app_state(), *platform.system, *platform.autostart};
  return body(save);
}

struct GeneralArgs {
  config::GeneralConfig general;
};
constexpr std::tuple kGeneralFields{args::field("general", &GeneralArgs::general, args::record_of<read_general>)};

struct LineWidthsArgs {
  config::LineWidthsConfig widths;
};
constexpr std::tuple kLineWidthsFields{
    args::field("lineWidths", &LineWidthsArgs::widths, args::record_of<read_line_widths>)};

struct LocaleArgs {
  std::string locale;
};
constexpr std::tuple kLocaleFields{args::field("locale", &LocaleArgs::locale, args::text)};

}  // namespace

CommandResult get_config(Invocation& in) {
  return json_text_result(config::serialize_app_config_json(snapshot(in.app_state().config)));
}

CommandResult save_general(Invocation& in) {
  return args::with(in.call, kGeneralFields, [&](GeneralArgs a) {
    return with_config_save(in, [&](ConfigSave& save) {
      save_general(save, std::move(a.general), answer_later(in));
      return null_result();  // answered once written
    });
  });
}

CommandResult save_line_widths(Invocation& in) {
  return args::with(in.call, kLineWidthsFields, [&](const LineWidthsArgs& a) {
    return with_config_save(in, [&](ConfigSave& save) {
      save_line_widths(save, a.widths, answer_later(in));
      return null_result();  // answered once written
    });
  });
}

CommandResult save_locale(Invocation& in) {
  return args::with(in.call, kLocaleFields, [&](LocaleArgs a) {
    return with_config_save(in, [&](ConfigSave& save) {
      save_locale(save, std::move(a.locale), answer_later(in));
      return null_result();  // answered once written
    });
  });
}

CommandResult is_portable(Invocation& in) {
  auto system = system_of(in);
  if (!system) return std::unexpected(std::move(system.error()));
  return shell::Json(config::is_portable_mode(**system));
}

CommandResult supports_autostart(Invocation& in) {
  auto system = system_of(in);
  if (!system) return std::unexpected(std::move(system.error()));
  return shell::Json(!config::is_portable_mode(**system));
}

}  // namespace scorvel::commands::handlers
