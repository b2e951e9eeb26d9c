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

LifecycleServices program_services() {
  LifecycleServices services;
  services.make_overlay_tool_window = overlay::make_overlay_tool_window;
  services.fit_overlay_to_cursor_monitor = overlay::fit_overlay_to_cursor_monitor;
  services.answer_overlay_mode_requests = overlay::answer_mode_requests;
  services.release_cursor_clip = overlay::release_cursor_clip;
  services.toggle_drawing_mode = overlay::toggle_drawing_mode;
  services.on_overlay_focus_lost = overlay::on_overlay_focus_lost;
  services.keep_keyboard_in_overlay = overlay::keep_keyboard_in_overlay;
  services.register_global_shortcuts = shortcuts::register_global_shortcuts;
  services.unregister_all_shortcuts = shortcuts::unregister_all_shortcuts;
  services.sync_preserved_layer_escape = shortcuts::sync_preserved_layer_escape;
  services.suspend_shortcuts_while_recording = shortcuts::suspend_shortcuts_while_recording;
  services.request_screenshot = capture::request_screenshot;
  services.end_capture = capture::end_capture;
  services.serve_temp_image = capture::serve_temp_image;
  services.open_settings_window = open_settings_window;
  services.apply_brand_icons = apply_brand_icons;
  services.apply_theme = apply_theme;
  services.brand_icon = []() -> std::expected<platform::TrayIconImage, std::string> {
    const platform::RgbaImage& icon = brand_icon_image();
    return platform::TrayIconImage{icon.width, icon.height, icon.rgba};
  };
  services.remove_stale_pin_images = pin::remove_stale_pin_images;
  return services;
}

namespace {

// The program's one implementation of what the lower modules ask of the higher ones.
class ProgramServices final : public overlay::Neighbours,
                              public commands::CommandServices,
                              public capture::CaptureNeighbours {
 public:
  // The overlay and the shortcuts.
  void apply_toolbar_visibility(shell::App& app, bool visible) override { overlay::apply_toolbar_visibility(app, visible); }
  void reapply_follow_rect(shell::App& app) override { follow::reapply_follow_rect(app); }
  void sync_preserved_layer_escape(shell::App& app) override { shortcuts::sync_preserved_layer_escape(app); }
  std::optional<std::uint64_t> active_capture(shell::App& app) override {
    return app.state<capture::CaptureState>().active_generation();
  }
  void end_capture(shell::App& app, std::uint64_t generation, bool finish) override {
    capture::end_capture(app, generation, finish);
  }
  std::expected<void, std::string> screenshot_shortcut(shell::App& app, std::chrono::milliseconds delay) override {
    return capture::on_screenshot_shortcut(app, delay);
  }
  void pin_from_clipboard(shell::App& app) override { pin::pin_from_clipboard(app); }
  void close_pin_window(shell::App& app, const std::string& label) override { pin::close_pin_window(app, label); }

  // The commands (the toolbar's visibility is the overlay's above).
  void focus_settings_window(shell::App& app, std::optional<std::string> tab) override {
    lib::focus_settings_window(app, std::move(tab));
  }
  void apply_theme(shell::App& app, config::ThemePreference theme) override { lib::apply_theme(app, theme); }
  std::expected<void, std::string> build_tray_menu(shell::App& app) override { return lib::build_tray_menu(app); }

  // The capture.
  void prewarm_pin_window(shell::App& app) override { pin::prewarm_pin_window(app); }
  void force_show_pin_window(shell::App& app, const std::string& label) override {
    if (auto window = app.get_window(label)) (void)pin::force_show_pin_window(app, *window);
  }
  void merge_capturable_pins(shell::App& app, std::vector<std::string> labels, std::uint64_t generation) override {
    pin::merge_capturable_pins(app.state<pin::PinManager>(), generation, labels);
  }
  void focus_settings_window(shell::App& app) override { lib::focus_settings_window(app, std::nullopt); }
};

}  // namespace

std::shared_ptr<capture::CaptureNeighbours> program_capture_neighbours() {
  return std::make_shared<ProgramServices>();
}

std::shared_ptr<overlay::Neighbours> program_overlay_neighbours() { return std::make_shared<ProgramServices>(); }

std::shared_ptr<commands::CommandServices> program_command_services() { return std::make_shared<ProgramServices>(); }

}  // namespace scorvel::lib
