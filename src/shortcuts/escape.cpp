/*
 * Keeps Esc registered system-wide while the overlay's mode and the focus call for it, and acts on
 * the press. A synchronisation pass compares what is wanted with what the facility holds and
 * changes the registration only where they differ. Mode and focus may have changed since the last
 * pass, so the handler checks them again and gives each press to a single target.
 */
#include "shortcuts/escape.h"

#include "capture/capture.h"
#include "capture/capture_state.h"
#include "diagnostics/journal.h"
#include "overlay/modes.h"
#include "overlay/modules_above.h"
#include "pin/pin_windows.h"
#include "shortcuts/accelerator.h"
#include "shortcuts/global_shortcuts.h"
#include "shortcuts/shortcut_keys.h"
#include "state/app_state.h"
#include "util/log.h"
#include "state/window_labels.h"

namespace scorvel::shortcuts {

namespace {

bool escape_wanted(shell::App& app) {
  const auto mode = overlay::current_mode(app);
  if (mode != overlay::OverlayMode::ClickThrough && mode != overlay::OverlayMode::Preserved) return false;
  if (is_settings_window_focused(app)) return false;
  return find_focused_pin_window(app).empty();
}

}  // namespace

// A visible but disabled window counts as focused, because its dialog has the keyboard then. A
// query that fails never counts in favour: if is_enabled fails, for instance, the second test is
// false.
bool is_settings_window_focused(shell::App& app) {
  auto settings = app.get_window(kSettingsLabel);
  if (!settings) return false;
  if (auto focused = settings->is_focused(); focused && *focused) return true;
  auto visible = settings->is_visible();
  auto enabled = settings->is_enabled();
  return visible && *visible && enabled && !*enabled;
}

std::string find_focused_pin_window(shell::App& app) {
  for (const auto& label : app.window_labels()) {
    if (!is_pin_label(label)) continue;
    auto window = app.get_window(label);
    // A listed label may no longer have a window; it is skipped.
    if (!window) continue;
    if (auto focused = window->is_focused(); focused && *focused) return label;
  }
  return {};
}

bool escape_is_configured_shortcut(shell::App& app) {
  // Copies the texts in one statement, so the lock is not held while they are parsed.
  const config::Shortcuts texts = lock_or_recover(app.state<state::AppState>().config)->shortcuts;
  const auto escape = escape_accelerator();
  for (const auto& key : kShortcutKeys) {
    auto accelerator = parse_accelerator(texts.*key.text);
    // Compares parsed accelerators rather than texts, so letter case is no obstacle, while
    // "Ctrl+Esc" differs by its modifier. Texts that do not parse, empty ones included, match
    // nothing.
    if (accelerator && *accelerator == escape) return true;
  }
  return false;
}

void sync_preserved_layer_escape(shell::App& app) {
  // The settings window left the keyboard while its recorder listened: the shortcuts come back.
  // Their registration starts a pass of its own.
  if (shortcuts_context(app).suspended_for_recorder.load() && !is_settings_window_focused(app)) {
    resume_suspended_shortcuts(app);
    return;
  }
  platform::Hotkeys* hotkeys = app.platform().hotkeys;
  if (!hotkeys) return;
  const bool wanted = escape_wanted(app);
  // The user's own shortcut keeps the key: neither taken nor given back here.
  if (escape_is_configured_shortcut(app)) return;
  const auto escape = escape_accelerator();
  // Asks the facility instead of keeping a flag, because unregister_all elsewhere removes Esc too
  // and a flag would go stale.
  const bool held = hotkeys->is_registered(escape);
  // A failure is only logged. Nothing about it is remembered, so a later pass compares afresh and
  // can try again.
  if (wanted && !held) {
    auto registered =
        hotkeys->register_hotkey(escape, [&app](platform::KeyState state) { on_escape_shortcut(app, state); });
    if (!registered)
      log::warn(log::target::shortcuts, "Failed to register preserved-layer Esc shortcut: {}", registered.error());
  } else if (!wanted && held) {
    if (auto released = hotkeys->unregister_hotkey(escape); !released)
      log::warn(log::target::shortcuts, "Failed to unregister preserved-layer Esc shortcut: {}", released.error());
  }
}

// The order sets the priority: settings window, focused pin, running capture, then the drawing
// mode. Each branch returns, so one press closes a pin or ends a capture but does not also leave
// the mode.
void on_escape_shortcut(shell::App& app, platform::KeyState state) {
  if (state != platform::KeyState::Pressed) return;
  if (is_settings_window_focused(app)) {
    // Esc belongs to the settings window now, so the press changes nothing here; a new pass is
    // asked for to bring the registration up to date.
    overlay::start_escape_sync(app);
    return;
  }
  if (auto pin = find_focused_pin_window(app); !pin.empty()) {
    pin::close_pin_window(app, pin);
    return;
  }
  if (auto generation = app.state<capture::CaptureState>().active_generation()) {
    capture::end_capture(app, *generation, true);
    return;
  }
  if (overlay::current_mode(app) == overlay::OverlayMode::ClickThrough) {
    overlay::resume_drawing_mode(app);
    return;
  }
  if (overlay::current_mode(app) != overlay::OverlayMode::Preserved) {
    // Neither mode that uses Esc is in force, so the registration is out of date: synchronise, and
    // leave the mode alone.
    overlay::start_escape_sync(app);
    return;
  }
  diagnostics::record_diagnostic_event(app.state<state::AppState>().diagnostics, "session", "preserved layer dismissed",
                                       nlohmann::json{{"reason", "global-shortcut"}, {"shortcut", "escape"}});
  overlay::exit_drawing_mode(app);
}

}  // namespace scorvel::shortcuts
