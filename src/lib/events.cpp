#include "lib/events.h"

#include "capture/capture.h"
#include "capture/capture_state.h"
#include "lib/lifecycle.h"
#include "lib/quit.h"
#include "lib/settings_window.h"
#include "overlay/modes.h"
#include "overlay/modules_above.h"
#include "overlay/placement.h"
#include "shortcuts/global_shortcuts.h"
#include "state/window_labels.h"

namespace scorvel::lib {

namespace {

void close_requested(shell::Window& window, const shell::WindowEvent& event, WindowRole role) {
  shell::App& app = window.app();
  if (role == WindowRole::Overlay) {
    event.prevent_close();
    if (capture_in_progress(app)) {
      // The capture may have ended between the two reads; then there is nothing left to end.
      auto* capture = app.try_state<capture::CaptureState>();
      if (auto running = capture ? capture->active_generation() : std::nullopt) {
        capture::end_capture(app, *running, true);
      }
      return;
    }
    // The window manager's close (Alt+F4) is the user leaving drawing: the ordinary exit runs, so
    // that the mode, the pointer and the toolbar go with what the screen shows. Hiding only the
    // window would leave the program drawing on nothing.
    if (overlay::current_mode(app) != overlay::OverlayMode::Hidden) overlay::exit_drawing_mode(app);
    else (void)window.hide();
  } else if (role == WindowRole::Toolbar) {
    event.prevent_close();
    (void)window.hide();
  }
}

void focus_changed(shell::Window& window, bool focused, WindowRole role) {
  shell::App& app = window.app();
  switch (role) {
    case WindowRole::Overlay:
      if (!focused && !capture_in_progress(app)) overlay::on_overlay_focus_lost(app);
      break;
    case WindowRole::Settings:
      if (focused) apply_brand_icons(app);
      overlay::start_escape_sync(app);
      break;
    case WindowRole::Pin:
      overlay::start_escape_sync(app);
      break;
    default:
      break;
  }
}

}  // namespace

WindowRole window_role(std::string_view label) {
  if (label == kOverlayLabel) return WindowRole::Overlay;
  if (label == kToolbarLabel) return WindowRole::Toolbar;
  if (label == kSettingsLabel) return WindowRole::Settings;
  if (is_pin_label(label)) return WindowRole::Pin;
  return WindowRole::Other;
}

bool capture_in_progress(shell::App& app) {
  auto* capture = app.try_state<capture::CaptureState>();
  return capture && capture->active();
}

void on_window_event(shell::Window& window, const shell::WindowEvent& event) {
  const WindowRole role = window_role(window.label());
  switch (event.kind) {
    case shell::WindowEventKind::CloseRequested:
      close_requested(window, event, role);
      break;
    case shell::WindowEventKind::Destroyed:
      if (role == WindowRole::Settings || role == WindowRole::Pin) {
        overlay::start_escape_sync(window.app());
        overlay::keep_keyboard_in_overlay(window.app());
      }
      break;
    case shell::WindowEventKind::Focused:
      focus_changed(window, event.focused, role);
      break;
    default:
      break;
  }
}

void on_run_event(shell::App& app, const shell::RunEvent& event) {
  switch (event.kind) {
    case shell::RunEventKind::Exit:
      shortcuts::unregister_all_shortcuts(app);
      hide_tray_icon(app);
      overlay::release_cursor_clip(app);
      // What was copied stays pasteable after the program is gone, where a clipboard manager runs.
      if (platform::Clipboard* clipboard = app.platform().clipboard) clipboard->hand_over();
      break;
    case shell::RunEventKind::ExitRequested:
      overlay::release_cursor_clip(app);
      break;
    default:
      break;
  }
}

}  // namespace scorvel::lib
