#pragma once
// What the overlay uses of the rest of the program: the lifecycle's services (toolbar, capture,
// the preserved layer's Esc), the capture's active flag, and work for later on the UI thread.

#include <chrono>
#include <functional>

#include "lib/lifecycle.h"
#include "shell/app.h"

namespace scorvel::overlay {

// The lifecycle's services; none when the application has no lifecycle (a bare shell).
const lib::LifecycleServices* services(shell::App& app);

// A capture is running.
bool capture_active(shell::App& app);

// Starts a pass of the preserved layer's Esc synchronisation on the task runtime; the caller
// never waits for it.
void start_escape_sync(shell::App& app);

// Runs `task` on the UI thread once `delay` has passed on the platform's scheduler. Dropped when
// the application is gone by then or has no scheduler.
void run_on_ui_after(shell::App& app, std::chrono::milliseconds delay, std::function<void(shell::App&)> task);

// "now" of the application's clock.
std::chrono::steady_clock::time_point now(shell::App& app);

}  // namespace scorvel::overlay
