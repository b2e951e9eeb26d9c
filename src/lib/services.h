#pragma once
// What the lifecycle asks of the modules it starts and ends: one small interface per module it
// reaches (the overlay, the shortcuts, the capture with the pins, the settings window with the
// theme). With the interfaces the lower modules declare for what they need of the modules above
// them, they make up the program's services: lib/program_services.cpp implements each once, and a start with one left
// unregistered fails.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "capture/capture_context.h"
#include "commands/services.h"
#include "config/app_config.h"
#include "overlay/modules_above.h"
#include "platform/host.h"
#include "platform/tray.h"
#include "shell/app.h"

namespace scorvel::lib {

// The overlay: its window style and place, its modes and the cursor confinement.
class OverlayPort {
 public:
  virtual ~OverlayPort() = default;
  virtual void make_overlay_tool_window(shell::App& app) = 0;
  virtual void fit_overlay_to_cursor_monitor(shell::App& app) = 0;
  // Tells the overlay page the mode when it asks (it may have loaded after a change).
  virtual void answer_overlay_mode_requests(shell::App& app) = 0;
  virtual void release_cursor_clip(shell::App& app) = 0;
  virtual void toggle_drawing_mode(shell::App& app) = 0;
  virtual void on_overlay_focus_lost(shell::App& app) = 0;
  // A window that may have held the keyboard closed: while drawing, the overlay takes it back.
  virtual void keep_keyboard_in_overlay(shell::App& app) = 0;
};

// The global shortcuts.
class ShortcutsPort {
 public:
  virtual ~ShortcutsPort() = default;
  virtual void register_global_shortcuts(shell::App& app) = 0;
  virtual void unregister_all_shortcuts(shell::App& app) = 0;
  // Suspends the shortcuts while the settings page records one (its event), until it stops.
  virtual void suspend_shortcuts_while_recording(shell::App& app) = 0;
};

// The capture and the pins.
class CapturePort {
 public:
  virtual ~CapturePort() = default;
  virtual std::expected<void, std::string> request_screenshot(shell::App& app, std::chrono::milliseconds delay) = 0;
  virtual void end_capture(shell::App& app, std::uint64_t generation, bool finish) = 0;
  // The "tindrelo" image scheme.
  virtual platform::SchemeResponse serve_temp_image(const platform::System& system,
                                                    const shell::UriSchemeRequest& request) = 0;
  virtual void remove_stale_pin_images(shell::App& app) = 0;
};

// The settings window, the theme and the brand icons.
class SettingsPort {
 public:
  virtual ~SettingsPort() = default;
  virtual void open_settings_window(shell::App& app, std::optional<std::string> tab) = 0;
  virtual void apply_brand_icons(shell::App& app) = 0;
  virtual void apply_theme(shell::App& app, config::ThemePreference theme) = 0;
  // The tray's picture.
  virtual std::expected<platform::TrayIconImage, std::string> brand_icon() = 0;
};

// Every interface the lifecycle and the lower modules declare, each with its one implementation.
struct Services {
  std::shared_ptr<OverlayPort> overlay;
  std::shared_ptr<ShortcutsPort> shortcuts;
  std::shared_ptr<CapturePort> capture;
  std::shared_ptr<SettingsPort> settings;
  std::shared_ptr<overlay::ModulesAbove> modules_above;
  std::shared_ptr<commands::SettingsAndTray> settings_and_tray;
  std::shared_ptr<capture::SettingsWindowPort> capture_settings_window;
};

// The error a start stops with when a service is left unregistered; none when every one is.
std::optional<std::string> unregistered_service(const Services& services);

}  // namespace scorvel::lib
