// The capture layer's wait for the first capture after the program starts: as between captures,
// mapped but unseen with its page painted ahead, so that the first Alt+S shows it as fast as the
// later ones rather than mapping it from hidden.

#include "capture/capture.h"
#include "capture/capture_context.h"
#include "monitor/monitor.h"
#include "overlay/modes.h"
#include "state/window_labels.h"
#include "util/log.h"

namespace scorvel::capture {

void wait_unseen_for_next_capture(shell::App& app) {
  auto overlay = app.get_window(kOverlayLabel);
  if (!overlay || capture_state(app).active()) return;
  if (overlay->is_veiled().value_or(false)) return announce_standby(app);
  // Shown for drawing, or about to be: the overlay is not the capture's to keep.
  if (overlay::current_mode(app) != state::OverlayMode::Hidden || overlay->is_visible().value_or(true)) return;
  // The monitor a capture would grab now: the one under the pointer.
  platform::Desktop* desktop = app.platform().desktop;
  const auto under = desktop ? monitor::monitor_at_cursor(*desktop) : std::nullopt;
  if (!under) return;
  const platform::PhysicalRect& bounds = under->monitor.bounds;
  // Where a capture from here would place it: the next one then leaves it where it is.
  (void)overlay->set_ignore_cursor_events(true);
  (void)overlay->set_position({bounds.x, bounds.y});
  (void)overlay->set_size({bounds.width, bounds.height});
  if (auto veiled = overlay->veil(); !veiled) {
    log::debug(log::target::capture, "The capture layer stays hidden until the first capture: {}", veiled.error());
    return;
  }
  log::info(log::target::capture, "The capture layer waits unseen for capture gen={}", capture_state(app).generation() + 1);
  announce_standby(app);
}

void answer_standby_requests(shell::App& app) {
  app.listen(std::string(kCaptureStandbyRequestEvent), [&app](const shell::Json&) {
    (void)app.run_on_ui_after(capture_context(app).timings.standby_after_start,
                              [](shell::App& owner) { wait_unseen_for_next_capture(owner); });
  });
}

}  // namespace scorvel::capture
