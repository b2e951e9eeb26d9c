// The frozen frame painted natively beneath the capture page, which draws only its chrome (the
// dim, the selection, its handles, size and actions) on a transparent layer. It is on the screen
// with the capture layer's first frame and covers the page until the page shows this capture's
// marker: a page mapped again never shows an earlier capture's chrome. Input passes through it
// to the page.

#include <chrono>

#include "capture/capture.h"
#include "capture/capture_context.h"
#include "pin/pin_windows.h"
#include "util/log.h"

namespace scorvel::capture {

std::vector<std::uint32_t> capture_marker(std::uint64_t generation) {
  // Three cells of dark colours, four bits of the generation per channel (36 bits in all): two
  // captures the program makes one after the other never share one.
  std::vector<std::uint32_t> cells;
  for (unsigned cell = 0; cell < 3; ++cell) {
    std::uint32_t colour = 0;
    for (unsigned channel = 0; channel < 3; ++channel) {
      const auto nibble = static_cast<std::uint32_t>((generation >> (4 * (3 * cell + channel))) & 0xf) ^ 0x5;
      colour = (colour << 8) | nibble;
    }
    cells.push_back(colour);
  }
  return cells;
}

void show_capture_cover(shell::App& app, std::uint64_t generation, platform::FrozenFrame frame) {
  if (!capture_state(app).is_current(generation)) return;
  frame.marker = capture_marker(generation);
  auto overlay = app.get_window(kOverlayLabel);
  if (!overlay) return;
  if (auto shown = overlay->show_frozen_cover(std::move(frame)); !shown) {
    log::debug(log::target::capture, "frozen cover of gen={} not shown: {}", generation, shown.error());
    return;
  }
  capture_state(app).shared->covered_at.store(std::chrono::steady_clock::now().time_since_epoch().count());
}

void capture_frame_painted(shell::App& app, std::uint64_t generation) {
  auto& capture = capture_state(app);
  if (!capture.is_current(generation)) return;
  // Once per capture: a later report of the same generation changes nothing.
  auto expected = capture.shared->prewarm_generation.load();
  if (expected == generation || !capture.shared->prewarm_generation.compare_exchange_strong(expected, generation)) return;
  (void)start_capture_thread(app, "tindrelo-pin-prewarm", [handle = app.handle()] {
    if (auto lease = handle.lease()) pin::prewarm_pin_window(*lease);
  });
}

void hide_capture_cover(shell::App& app) {
  if (auto overlay = app.get_window(kOverlayLabel)) (void)overlay->hide_frozen_cover();
}

}  // namespace scorvel::capture
