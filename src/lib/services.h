#pragma once
// What the lifecycle asks of the overlay, the shortcuts, capture, pins, the settings window and
// the theme. Each of those modules plugs its function in here; until then a member is empty and
// its call does nothing.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "config/app_config.h"
#include "platform/host.h"
#include "platform/tray.h"
#include "shell/app.h"

namespace scorvel::lib {

struct LifecycleServices {
  // Overlay: its window style and place, transparency, modes and the cursor confinement.
  std::function<void(shell::App&)> make_overlay_tool_window;
  std::function<void(shell::App&)> fit_overlay_to_cursor_monitor;
  // Tells the overlay page the mode when it asks (it may have loaded after a change).
  std::function<void(shell::App&)> answer_overlay_mode_requests;
  std::function<void(shell::App&)> release_cursor_clip;
  std::function<void(shell::App&)> toggle_drawing_mode;
  std::function<void(shell::App&)> on_overlay_focus_lost;
  // A window that may have held the keyboard closed: while drawing, the overlay takes it back.
  std::function<void(shell::App&)> keep_keyboard_in_overlay;

  // Global shortcuts and the preserved layer's Esc.
  std::function<void(shell::App&)> register_global_shortcuts;
  std::function<void(shell::App&)> unregister_all_shortcuts;
  // One pass; the lifecycle runs it on a thread of its own.
  std::function<void(shell::App&)> sync_preserved_layer_escape;
  // Suspends the shortcuts while the settings page records one (its event), until it stops.
  std::function<void(shell::App&)> suspend_shortcuts_while_recording;

  // Capture and pins.
  std::function<std::expected<void, std::string>(shell::App&, std::chrono::milliseconds delay)> request_screenshot;
  std::function<void(shell::App&, std::uint64_t generation, bool finish)> end_capture;
  // The "tindrelo" image scheme; without it every request is answered 404.
  std::function<platform::SchemeResponse(const platform::System&, const shell::UriSchemeRequest&)> serve_temp_image;
  std::function<void(shell::App&)> remove_stale_pin_images;

  // Settings window, theme and brand icons.
  std::function<void(shell::App&, std::optional<std::string> tab)> open_settings_window;
  std::function<void(shell::App&)> apply_brand_icons;
  std::function<void(shell::App&, config::ThemePreference)> apply_theme;
  // The tray's picture; without it the brand mark drawn by brand_icon.h.
  std::function<std::expected<platform::TrayIconImage, std::string>()> brand_icon;

  // Development aid: quit when the launcher that started the program goes away. Default: the
  // lifecycle's own watch of the development runner (quit.h).
  std::function<void(shell::App&)> watch_parent;
};

// Calls `service` when it is plugged in.
template <typename F, typename... Args>
void call_service(const F& service, Args&&... args) {
  if (service) service(std::forward<Args>(args)...);
}

}  // namespace scorvel::lib
