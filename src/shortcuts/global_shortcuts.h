#pragma once
// The five system-wide shortcuts of the configuration (toggle drawing, clear the drawing, toggle
// click-through, screenshot, pin the clipboard's image), bound as a whole to their handlers and
// taken away again at quit. Handlers act on the press only; the facility delivers one press per
// hold.
//
// Threads: register_global_shortcuts on the UI thread; unregister_all_shortcuts from any thread
// (the facility's calls are carried to the UI thread).

#include <atomic>
#include <chrono>
#include <string_view>

#include "shell/app.h"

namespace scorvel::shortcuts {

struct ShortcutTimings {
  // The screenshot shortcut asks for the capture this long after the press (the keys are up).
  std::chrono::milliseconds screenshot_delay{32};
};

// The shortcuts module's record, managed next to AppState.
struct ShortcutsContext {
  ShortcutTimings timings;
  // The bindings were taken away while the settings page records a combination.
  std::atomic<bool> suspended_for_recorder = false;
};
// The application's record; made on first use when none is managed yet.
ShortcutsContext& shortcuts_context(shell::App& app);

// Replaces every binding by the configured shortcuts, then starts an Esc synchronisation pass.
void register_global_shortcuts(shell::App& app);
// Takes every binding away (the five and Esc).
void unregister_all_shortcuts(shell::App& app);

// Sent by the settings page: true while its recorder listens for a combination, false when it
// stops. Meanwhile the global shortcuts are suspended, so that a combination the program uses
// reaches the recorder instead of starting its action.
inline constexpr std::string_view kShortcutRecorderEvent = "shortcut-recorder-listening";
// Listens for the recorder's event (UI thread, once at start).
void suspend_shortcuts_while_recording(shell::App& app);
// Binds the shortcuts again after a suspension; nothing when none is in force. Also called when
// the settings window loses the keyboard or closes, so that no outcome leaves them suspended.
void resume_suspended_shortcuts(shell::App& app);

}  // namespace scorvel::shortcuts
