#pragma once
// The window-event and run-event handlers: route the few events that matter to the overlay,
// toolbar, settings and pin windows, and release what the program holds when the loop ends.

#include <string_view>

#include "shell/app.h"

namespace scorvel::lib {

enum class WindowRole { Overlay, Toolbar, Settings, Pin, Other };

// By exact bytes: "overlay", "toolbar", "settings", or a label beginning "pin-".
WindowRole window_role(std::string_view label);

// A capture is running (false when no capture state is managed).
bool capture_in_progress(shell::App& app);

void on_window_event(shell::Window& window, const shell::WindowEvent& event);
void on_run_event(shell::App& app, const shell::RunEvent& event);

}  // namespace scorvel::lib
