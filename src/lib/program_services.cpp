#include "lib/program_services.h"

#include "capture/capture.h"
#include "capture/capture_state.h"
#include "follow/follow.h"
#include "lib/settings_window.h"
#include "lib/tray.h"
#include "shortcuts/escape.h"

namespace scorvel::lib {

namespace {

// The program's one implementation of what the lower modules ask of the modules above them. A
// function that several interfaces declare (the capture's end, the theme, the settings window)
// is implemented once here and serves them all.
class ProgramServices final : public overlay::ModulesAbove,
                              public commands::SettingsAndTray,
                              public capture::SettingsWindowPort {
 public:
  // What the overlay asks of the follow, the shortcuts and the capture.
  void end_follow(shell::App& app) override { follow::end_follow(app); }
  void sync_preserved_layer_escape(shell::App& app) override { shortcuts::sync_preserved_layer_escape(app); }
  std::optional<std::uint64_t> active_capture(shell::App& app) override {
    return app.state<capture::CaptureState>().active_generation();
  }
  void end_capture(shell::App& app, std::uint64_t generation, bool finish) override {
    capture::end_capture(app, generation, finish);
  }
  void leave_capture_standby(shell::App& app) override { capture::leave_standby(app); }

  // What the commands and the capture ask of the settings window, the theme and the tray.
  void focus_settings_window(shell::App& app, std::optional<std::string> tab) override {
    lib::focus_settings_window(app, std::move(tab));
  }
  // The capture gives the settings window back without a tab.
  void focus_settings_window(shell::App& app) override { lib::focus_settings_window(app, std::nullopt); }
  void apply_theme(shell::App& app, config::ThemePreference theme) override { lib::apply_theme(app, theme); }
  std::expected<void, std::string> build_tray_menu(shell::App& app) override { return lib::build_tray_menu(app); }
};

}  // namespace

Services program_services() {
  auto program = std::make_shared<ProgramServices>();
  return {.modules_above = program,
          .settings_and_tray = program,
          .capture_settings_window = program};
}

}  // namespace scorvel::lib
