#include "lib/program_services.h"

#include "capture/capture.h"
#include "capture/capture_state.h"
#include "capture/image_scheme.h"
#include "follow/follow.h"
#include "lib/settings_window.h"
#include "lib/tray.h"
#include "overlay/modes.h"
#include "overlay/placement.h"
#include "overlay/toolbar.h"
#include "pin/clipboard_pin.h"
#include "pin/pin_manager.h"
#include "pin/pin_windows.h"
#include "shortcuts/escape.h"
#include "shortcuts/global_shortcuts.h"

namespace scorvel::lib {

namespace {

// The program's one implementation of what the modules ask of each other. A function that
// several interfaces declare (the capture's end, the theme, the settings window) is implemented
// once here and serves them all.
class ProgramServices final : public OverlayPort,
                              public ShortcutsPort,
                              public CapturePort,
                              public SettingsPort,
                              public overlay::ModulesAbove,
                              public commands::SettingsAndTray,
                              public capture::SettingsWindowPort {
 public:
  // The overlay.
  void make_overlay_tool_window(shell::App& app) override { overlay::make_overlay_tool_window(app); }
  void fit_overlay_to_cursor_monitor(shell::App& app) override { overlay::fit_overlay_to_cursor_monitor(app); }
  void answer_overlay_mode_requests(shell::App& app) override { overlay::answer_mode_requests(app); }
  void release_cursor_clip(shell::App& app) override { overlay::release_cursor_clip(app); }
  void toggle_drawing_mode(shell::App& app) override { overlay::toggle_drawing_mode(app); }
  void on_overlay_focus_lost(shell::App& app) override { overlay::on_overlay_focus_lost(app); }
  void keep_keyboard_in_overlay(shell::App& app) override { overlay::keep_keyboard_in_overlay(app); }
  void reapply_follow_rect(shell::App& app) override { follow::reapply_follow_rect(app); }
  void sync_preserved_layer_escape(shell::App& app) override { shortcuts::sync_preserved_layer_escape(app); }

  // The shortcuts.
  void register_global_shortcuts(shell::App& app) override { shortcuts::register_global_shortcuts(app); }
  void unregister_all_shortcuts(shell::App& app) override { shortcuts::unregister_all_shortcuts(app); }
  void suspend_shortcuts_while_recording(shell::App& app) override {
    shortcuts::suspend_shortcuts_while_recording(app);
  }

  // The capture and the pins.
  std::expected<void, std::string> request_screenshot(shell::App& app, std::chrono::milliseconds delay) override {
    return capture::request_screenshot(app, delay);
  }
  std::expected<void, std::string> screenshot_shortcut(shell::App& app, std::chrono::milliseconds delay) override {
    return capture::on_screenshot_shortcut(app, delay);
  }
  std::optional<std::uint64_t> active_capture(shell::App& app) override {
    return app.state<capture::CaptureState>().active_generation();
  }
  void end_capture(shell::App& app, std::uint64_t generation, bool finish) override {
    capture::end_capture(app, generation, finish);
  }
  platform::SchemeResponse serve_temp_image(const platform::System& system,
                                            const shell::UriSchemeRequest& request) override {
    return capture::serve_temp_image(system, request);
  }
  void pin_from_clipboard(shell::App& app) override { pin::pin_from_clipboard(app); }
  void close_pin_window(shell::App& app, const std::string& label) override { pin::close_pin_window(app, label); }
  void remove_stale_pin_images(shell::App& app) override { pin::remove_stale_pin_images(app); }

  // The settings window, the theme, the brand icons and the tray.
  void open_settings_window(shell::App& app, std::optional<std::string> tab) override {
    lib::open_settings_window(app, std::move(tab));
  }
  void focus_settings_window(shell::App& app, std::optional<std::string> tab) override {
    lib::focus_settings_window(app, std::move(tab));
  }
  // The capture gives the settings window back without a tab.
  void focus_settings_window(shell::App& app) override { lib::focus_settings_window(app, std::nullopt); }
  void apply_brand_icons(shell::App& app) override { lib::apply_brand_icons(app); }
  void apply_theme(shell::App& app, config::ThemePreference theme) override { lib::apply_theme(app, theme); }
  std::expected<platform::TrayIconImage, std::string> brand_icon() override {
    const platform::RgbaImage& icon = brand_icon_image();
    return platform::TrayIconImage{icon.width, icon.height, icon.rgba};
  }
  std::expected<void, std::string> build_tray_menu(shell::App& app) override { return lib::build_tray_menu(app); }
};

}  // namespace

Services program_services() {
  auto program = std::make_shared<ProgramServices>();
  return {.overlay = program,
          .shortcuts = program,
          .capture = program,
          .settings = program,
          .modules_above = program,
          .settings_and_tray = program,
          .capture_settings_window = program};
}

}  // namespace scorvel::lib
