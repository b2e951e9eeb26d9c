// The frozen frame painted natively over the capture page: it is on the screen with the capture
// layer's first frame (the page's own picture of it arrives a few hundred milliseconds later),
// and a page mapped again never shows its previous picture meanwhile. Input passes through it
// to the page.

#include <chrono>

#include "capture/capture.h"
#include "capture/capture_context.h"
#include "overlay/neighbours.h"
#include "util/log.h"

namespace scorvel::capture {

void show_capture_cover(shell::App& app, std::uint64_t generation, platform::FrozenFrame frame) {
  if (!capture_state(app).is_current(generation)) return;
  auto overlay = app.get_window(kOverlayLabel);
  if (!overlay) return;
  if (auto shown = overlay->show_frozen_cover(std::move(frame)); !shown) {
    log::debug(log::target::capture, "frozen cover of gen={} not shown: {}", generation, shown.error());
    return;
  }
  capture_state(app).shared->covered_at.store(std::chrono::steady_clock::now().time_since_epoch().count());
}

void capture_frame_painted(shell::App& app, std::uint64_t generation) {
  if (!capture_state(app).is_current(generation)) return;
  if (auto overlay = app.get_window(kOverlayLabel))
    (void)overlay->release_frozen_cover(capture_context(app).timings.cover_release_limit);
}

void hide_capture_cover(shell::App& app) {
  if (auto overlay = app.get_window(kOverlayLabel)) (void)overlay->hide_frozen_cover();
}

}  // namespace scorvel::capture
