#pragma once
// The capture's timings and what it asks of the settings window above it. The application
// manages one record; made on first use when none is.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace scorvel::capture {

using std::chrono::milliseconds;

struct CaptureTimings {
  // The capture thread sleeps at least this long before it looks whether the overlay is gone.
  milliseconds min_hide_delay{48};
  milliseconds overlay_hide_limit{400};
  milliseconds poll{5};
  // With a compositor, the screen shows a change one frame (60 Hz, rounded up) after the server made it.
  milliseconds compositor_frame{17};
  // The page's drawing: first wait, then one more.
  milliseconds ink_wait{450};
  milliseconds ink_second_wait{150};
  milliseconds ack_limit{1000};
  milliseconds reveal_limit{1200};
  milliseconds after_reveal{40};
  milliseconds excluded_bake_delay_cap{24};
  // The watchdog's sleeps after a reveal: a resend after each one that finds no acknowledgement.
  milliseconds watchdog_first{100};
  milliseconds watchdog_second{270};
  milliseconds watchdog_third{450};
  // Copy and pin wait this long for a grab that is still running.
  milliseconds frame_wait{10000};
  // After copy or pin the capture ends this long later when the pin window never took over.
  milliseconds pin_release{4000};
  // The native frozen frame goes with the first frame of the window that shows the page's own
  // picture of it (some frames after the page drew it, later on a busy machine), at the latest
  // this long after the page said it painted it, so the selection never stays hidden.
  milliseconds cover_release_limit{2000};
  // The screen copy: after the toolbar's hide request, before the grab; then at most this long
  // more for the display server to take the toolbar off the screen.
  milliseconds toolbar_hide_wait{64};
  milliseconds toolbar_gone_limit{400};
  // The screen copy waits at most this long for the overlay window to paint its page's picture
  // without the chrome, which the page hid before asking.
  milliseconds overlay_paint_limit{1000};
  // A capture layer kept unseen between captures shows once its page's picture holds the
  // capture's marker, at the latest this long after it was asked to (then with the frozen frame
  // over its page, as a layer mapped from hidden shows first).
  milliseconds veil_lift_limit{60};
  // Asked by the overlay's page as it starts, the layer begins its wait for the first capture
  // this long after: past the page's and the program's own start-up work.
  milliseconds standby_after_start{300};
  // Focus loss keeps drawing this long after a capture that started in drawing mode.
  milliseconds drawing_suppression{600};
  // This long after a capture ended, unless another runs by then, the pages' engine collects what
  // the capture's pages let go (it holds the web process 10-20 ms): past the overlay's and a new
  // pin's first frames, and before the next capture of a user who captures one after another.
  milliseconds page_memory_release{250};
};

// What the capture asks of the settings window, which the program above it owns: a capture
// started from that window gives the focus back to it. The program registers one implementation
// as managed state; an application without it is a wiring fault.
class SettingsWindowPort {
 public:
  virtual ~SettingsWindowPort() = default;
  // Brings the settings window back (without a tab).
  virtual void focus_settings_window(shell::App& app) = 0;
};

struct CaptureContext {
  CaptureTimings timings;
};

CaptureContext& capture_context(shell::App& app);
// The registered implementation.
SettingsWindowPort& settings_window_port(shell::App& app);
// Leaves `window` out of screen grabs, or puts it back, on the UI thread. The capture goes on
// when the desktop cannot (X11 never can); the failure is logged at debug.
void set_excluded_from_grab(shell::App& app, shell::Window& window, bool excluded);
// Starts one of the capture's named jobs (the application's named-job starter).
std::expected<void, std::string> start_capture_thread(shell::App& app, std::string name, std::function<void()> body);

}  // namespace scorvel::capture
