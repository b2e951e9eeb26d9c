/*
 * Finds the capture's shared records in the application's managed state, and hands window
 * exclusion and job starts on to the desktop and the application.
 */
#include "capture/capture_context.h"

#include "capture/capture.h"
#include "shell/window_failure.h"

namespace scorvel::capture {

CaptureContext& capture_context(shell::App& app) {
  if (auto* context = app.try_state<CaptureContext>()) return *context;
  app.manage(std::make_unique<CaptureContext>());
  return app.state<CaptureContext>();
}

// Makes no fallback when none is registered, unlike capture_context.
SettingsWindowPort& settings_window_port(shell::App& app) { return app.state<SettingsWindowPort>(); }

CaptureState& capture_state(shell::App& app) { return app.state<CaptureState>(); }

void set_excluded_from_grab(shell::App& app, shell::Window& window, bool excluded) {
  platform::Desktop* desktop = app.platform().desktop;
  auto handle = window.native_window();
  if (!desktop || !handle) return;
  // Capturing the locals by reference relies on this call waiting for the lambda to finish.
  auto done = app.run_on_ui_and_wait([&] { return desktop->set_capture_excluded(*handle, excluded); });
  // The outer result tells whether the UI thread answered, the inner one is the desktop's; only an
  // inner failure is logged.
  if (done && !*done) shell::log_window_failure(window.label(), "set_capture_excluded", done->error());
}

std::expected<void, std::string> start_capture_thread(shell::App& app, std::string name, std::function<void()> body) {
  return app.start_named_job(std::move(name), std::move(body));
}

}  // namespace scorvel::capture
