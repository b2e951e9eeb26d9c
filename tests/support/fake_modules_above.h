#pragma once
// What the lower modules ask of the ones above them (the overlay's way up, the capture's and the
// commands' settings window, theme and tray), for a part of the program built on its own. Each
// call goes to the test's function for it; without one it does nothing (a request with an answer
// succeeds), and the running capture is the one the application's CaptureState holds, as in the
// program.

#include <functional>
#include <memory>

#include "capture/capture_context.h"
#include "capture/capture_state.h"
#include "commands/services.h"
#include "overlay/modules_above.h"

namespace scorvel::testing {

class FakeModulesAbove final : public overlay::ModulesAbove {
 public:
  struct Calls {
    std::function<void(shell::App&)> end_follow;
    std::function<void(shell::App&)> sync_preserved_layer_escape;
    // None: the application's CaptureState says.
    std::function<std::optional<std::uint64_t>(shell::App&)> active_capture;
    std::function<void(shell::App&, std::uint64_t generation, bool finish)> end_capture;
    std::function<void(shell::App&)> leave_capture_standby;
  };
  Calls calls;

  void end_follow(shell::App& app) override {
    if (calls.end_follow) calls.end_follow(app);
  }
  void sync_preserved_layer_escape(shell::App& app) override {
    if (calls.sync_preserved_layer_escape) calls.sync_preserved_layer_escape(app);
  }
  std::optional<std::uint64_t> active_capture(shell::App& app) override {
    if (calls.active_capture) return calls.active_capture(app);
    auto* capture = app.try_state<capture::CaptureState>();
    return capture ? capture->active_generation() : std::nullopt;
  }
  void end_capture(shell::App& app, std::uint64_t generation, bool finish) override {
    if (calls.end_capture) calls.end_capture(app, generation, finish);
  }
  void leave_capture_standby(shell::App& app) override {
    if (calls.leave_capture_standby) calls.leave_capture_standby(app);
  }
};

class FakeCaptureSettingsWindow final : public capture::SettingsWindowPort {
 public:
  struct Calls {
    std::function<void(shell::App&)> focus_settings_window;
  };
  Calls calls;

  void focus_settings_window(shell::App& app) override {
    if (calls.focus_settings_window) calls.focus_settings_window(app);
  }
};

class FakeSettingsAndTray final : public commands::SettingsAndTray {
 public:
  struct Calls {
    std::function<void(shell::App&, std::optional<std::string> tab)> focus_settings_window;
    std::function<void(shell::App&, config::ThemePreference)> apply_theme;
    std::function<std::expected<void, std::string>(shell::App&)> build_tray_menu;
  };
  FakeSettingsAndTray() = default;
  explicit FakeSettingsAndTray(Calls wired) : calls(std::move(wired)) {}
  Calls calls;

  void focus_settings_window(shell::App& app, std::optional<std::string> tab) override {
    if (calls.focus_settings_window) calls.focus_settings_window(app, std::move(tab));
  }
  void apply_theme(shell::App& app, config::ThemePreference theme) override {
    if (calls.apply_theme) calls.apply_theme(app, theme);
  }
  std::expected<void, std::string> build_tray_menu(shell::App& app) override {
    return calls.build_tray_menu ? calls.build_tray_menu(app) : std::expected<void, std::string>{};
  }
};

}  // namespace scorvel::testing
