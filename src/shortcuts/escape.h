#pragma once
// The preserved layer's Esc: while the drawing stays on screen without the mouse (click-through or
// preserved), Esc pressed anywhere brings drawing back or dismisses the layer. It is held
// system-wide only then, and not while the settings window or a pinned image has the focus (Esc
// is theirs there), nor when one of the configured shortcuts is Esc itself.
//
// Threads: UI thread only. A pass is posted there after the step that asked for it
// (overlay::start_escape_sync), so passes run one after another and none waits for another
// thread; the handler runs there too.

#include "platform/hotkeys.h"
#include "shell/app.h"

namespace scorvel::shortcuts {

// One synchronisation pass.
void sync_preserved_layer_escape(shell::App& app);
// The handler bound to Esc.
void on_escape_shortcut(shell::App& app, platform::KeyState state);

// The settings window has the focus, or is shown and disabled (its modal dialog is open).
bool is_settings_window_focused(shell::App& app);
// The label of the first focused window whose label begins "pin-"; empty for none.
std::string find_focused_pin_window(shell::App& app);
// One of the five configured texts names Esc.
bool escape_is_configured_shortcut(shell::App& app);

}  // namespace scorvel::shortcuts
