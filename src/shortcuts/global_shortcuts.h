#pragma once
// The five system-wide shortcuts of the configuration (toggle drawing, clear the drawing, toggle
// click-through, screenshot, pin the clipboard's image), bound as a whole to their handlers and
// taken away again at quit. Handlers act on the press only; the facility delivers one press per
// hold.
//
// Threads: register_global_shortcuts on the UI thread; unregister_all_shortcuts from any thread
// (the facility's calls are carried to the UI thread).

#include <chrono>
#include <mutex>

#include "shell/app.h"

namespace scorvel::shortcuts {

struct ShortcutTimings {
  // The screenshot shortcut asks for the capture this long after the press (the keys are up).
  std::chrono::milliseconds screenshot_delay{32};
};

// The shortcuts module's record, managed next to AppState: its timings and the one mutex of the
// preserved layer's Esc synchronisation.
struct ShortcutsContext {
  ShortcutTimings timings;
  std::mutex escape_mutex;
};
// The application's record; made on first use when none is managed yet.
ShortcutsContext& shortcuts_context(shell::App& app);

// Replaces every binding by the configured shortcuts, then starts an Esc synchronisation pass.
void register_global_shortcuts(shell::App& app);
// Takes every binding away (the five and Esc).
void unregister_all_shortcuts(shell::App& app);

}  // namespace scorvel::shortcuts
