/*
 * Binds the configured shortcuts to their actions, takes them away, and suspends them while the
 * settings page records a combination. Registration starts from an empty table and reads the texts
 * from the stored configuration, so that must be up to date before the call. Clearing the table
 * removes Esc too, which is why a registration ends by asking for an Esc pass. The
 * suspended_for_recorder flag pairs each suspension with one resumption.
 */
#include "shortcuts/global_shortcuts.h"

#include "capture/capture.h"
#include "diagnostics/journal.h"
#include "overlay/modes.h"
#include "overlay/modules_above.h"
#include "pin/clipboard_pin.h"
#include "shortcuts/accelerator.h"
#include "shortcuts/shortcut_keys.h"
#include "state/app_state.h"
#include "util/log.h"

namespace scorvel::shortcuts {

namespace {

void journal(shell::App& app, std::string_view category, std::string_view message) {
  diagnostics::record_diagnostic_event(app.state<state::AppState>().diagnostics, category, message,
                                       nlohmann::json{{"reason", "global-shortcut"}});
}

void unregister_everything(platform::Hotkeys& hotkeys) {
  if (auto done = hotkeys.unregister_all(); !done)
    log::warn(log::target::shortcuts, "Failed to unregister shortcuts: {}", done.error());
}

}  // namespace

void on_toggle_drawing(shell::App& app) {
  journal(app, "session", "toggle drawing requested");
  overlay::toggle_drawing_mode(app);
}

void on_clear_drawing(shell::App& app) {
  journal(app, "action", "canvas cleared");
  overlay::on_clear_drawing_shortcut(app);
}

void on_toggle_click_through(shell::App& app) {
  journal(app, "action", "toggle penetration requested");
  overlay::toggle_penetration(app);
}

// "screenshot requested" is the capture's own journal line, written once per request there.
void on_screenshot(shell::App& app) {
  const auto delay = shortcuts_context(app).timings.screenshot_delay;
  if (auto started = capture::on_screenshot_shortcut(app, delay); !started)
    log::warn(log::target::shortcuts, "Screenshot shortcut failed: {}", started.error());
}

void on_pin_from_clipboard(shell::App& app) { pin::pin_from_clipboard(app); }

ShortcutsContext& shortcuts_context(shell::App& app) {
  if (auto* context = app.try_state<ShortcutsContext>()) return *context;
  // The application takes ownership of the new record, so the reference is fetched from it
  // afterwards.
  app.manage(std::make_unique<ShortcutsContext>());
  return app.state<ShortcutsContext>();
}

void register_global_shortcuts(shell::App& app) {
  // Copied before the UI thread is waited for, so the configuration's lock is not held during the
  // wait.
  const config::Shortcuts texts = lock_or_recover(app.state<state::AppState>().config)->shortcuts;
  platform::Hotkeys* hotkeys = app.platform().hotkeys;
  if (!hotkeys) return;
  (void)app.run_on_ui_and_wait([&] {
    // Without this, a shortcut changed from Ctrl+A to Ctrl+B would stay bound to Ctrl+A as well.
    unregister_everything(*hotkeys);
    for (const auto& key : kShortcutKeys) {
      const std::string& text = texts.*key.text;
      auto accelerator = parse_accelerator(text);
      // An empty text does not parse either, so clearing a shortcut's text leaves it unbound
      // without a warning.
      if (!accelerator) continue;
      // The binding keeps a reference to app, which therefore has to outlive it; the action
      // pointer is copied.
      auto registered = hotkeys->register_hotkey(*accelerator, [&app, action = key.action](platform::KeyState state) {
        if (state == platform::KeyState::Pressed) action(app);
      });
      if (!registered) {
        // One refused combination does not keep the remaining rows from being bound.
        log::warn(log::target::shortcuts, "Failed to register {} shortcut: {}", key.name, registered.error());
      } else if (key.name != "clear_drawing") {
        log::info(log::target::shortcuts, "Registered {} shortcut: {}", key.name, text);
      }
    }
  });
  // The unregistering above took Esc away as well; the pass puts it back when the mode wants it.
  overlay::start_escape_sync(app);
}

// Leaves suspended_for_recorder alone: the recorder's listener sets it before calling here, and
// other callers do not start a suspension.
void unregister_all_shortcuts(shell::App& app) {
  platform::Hotkeys* hotkeys = app.platform().hotkeys;
  if (!hotkeys) return;
  (void)app.run_on_ui_and_wait([&] { unregister_everything(*hotkeys); });
}

void suspend_shortcuts_while_recording(shell::App& app) {
  app.listen(std::string(kShortcutRecorderEvent), [&app](const shell::Json& payload) {
    // Anything but the boolean true ends the suspension, so null or the string "true" resumes the
    // shortcuts rather than taking them away.
    if (!payload.is_boolean() || !payload.get<bool>()) {
      resume_suspended_shortcuts(app);
      return;
    }
    // exchange returns the previous value: a second true in a row finds the flag set and stops
    // here.
    if (shortcuts_context(app).suspended_for_recorder.exchange(true)) return;
    unregister_all_shortcuts(app);
    log::info(log::target::shortcuts, "Global shortcuts suspended while a shortcut is recorded");
  });
}

void resume_suspended_shortcuts(shell::App& app) {
  // The recorder's event and the Esc pass can both ask for this; only the call that finds the flag
  // set binds again. It is cleared before registering, so the Esc pass that follows does not
  // resume a second time.
  if (!shortcuts_context(app).suspended_for_recorder.exchange(false)) return;
  register_global_shortcuts(app);
}

}  // namespace scorvel::shortcuts
