#pragma once
// Region capture: starting one from the screenshot shortcut or the tray, the capture thread that
// grabs the monitor with the page's drawing baked in and writes the preview, showing the capture
// layer with its hand-shake to the page, and ending it with everything put back as it was.
//
// Threads: start, reveal (also the watchdog's) and end run on the UI thread or reach windows
// through it; the capture thread and the watchdog are threads of their own.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture_image.h"
#include "capture/capture_state.h"
#include "platform/desktop.h"
#include "shell/app.h"
#include "state/dom_events.h"
#include "state/window_labels.h"

namespace scorvel::capture {

inline constexpr std::string_view kPreviewPrefix = "capture-preview-";
// To the overlay's page: between captures its layer waits unseen, painted as the next capture
// (payload {generation}) will first show it; and the wait is over (the overlay shows otherwise).
inline constexpr std::string_view kCaptureStandbyEvent = "capture-standby";
inline constexpr std::string_view kCaptureStandbyEndedEvent = "capture-standby-ended";
// The overlay page to the native side: it listens for the wait.
inline constexpr std::string_view kCaptureStandbyRequestEvent = "capture-standby-request";

// The managed state (the application manages it from the start).
CaptureState& capture_state(shell::App& app);

// --- starting
// The screenshot shortcut's press: journals the request and asks for a capture after `delay`.
std::expected<void, std::string> on_screenshot_shortcut(shell::App& app, std::chrono::milliseconds delay);
// start_capture, with its error logged and shown in the "Screenshot failed" dialog.
std::expected<void, std::string> request_screenshot(shell::App& app, std::chrono::milliseconds delay);
// UI thread. A second call while a capture runs ends it instead.
std::expected<void, std::string> start_capture(shell::App& app, std::chrono::milliseconds delay);

// The snapping targets of `session` as the desktop's windows stand now: the settings window first
// when it had the focus at the start, then the other programs' windows, topmost first.
std::vector<RectF> snapping_targets(shell::App& app, const CaptureSession& session);
// The snapping targets from the desktop's windows, topmost first, in logical overlay pixels.
std::vector<RectF> window_rects_from(const std::vector<platform::WindowInfo>& stack, std::uint32_t own_pid,
                                     platform::PhysicalPoint origin, double scale);
// The selection the page starts from: the work area in overlay pixels, clamped; else the overlay.
RectF default_selection(std::optional<platform::PhysicalRect> work_area, platform::PhysicalPoint origin, double scale,
                        platform::PhysicalSize overlay);

// --- the capture thread
struct CaptureRequest {
  std::shared_ptr<CaptureShared> shared;
  std::shared_ptr<CaptureFrame> frame;
  platform::PhysicalRect rect;
  std::chrono::milliseconds delay{0};
  std::uint64_t generation = 0;
  bool bake_ink = false;
  // Where the page drew, in the grab; none when the overlay was not on the grabbed monitor (its
  // drawing belongs to another screen and is not baked in).
  std::optional<InkSpace> ink_space;
  bool overlay_not_excluded = true;
  std::optional<platform::NativeWindow> overlay_native;
  // The overlay and the toolbar were off the screen at the start: the grab waits for nothing.
  bool nothing_to_hide = false;
  std::chrono::steady_clock::time_point started;
};
void run_capture_thread(shell::App& app, CaptureRequest request);

// The private folder the capture previews and pin images are written to ("Tindrelo").
std::expected<std::filesystem::path, std::string> temp_image_folder(shell::App& app);

// --- reveal and hand-shake
void deferred_capture_reveal(shell::App& app, std::uint64_t generation, bool bake_ink);
std::expected<void, std::string> reveal_capture_window(shell::App& app, std::uint64_t generation);
void announce_capture_started(shell::App& app, std::uint64_t generation, bool bake_ink);
void spawn_capture_ui_watchdog(shell::App& app, std::uint64_t generation);
void raise_window_topmost(shell::App& app, std::string_view label);
void emit_generation_to_overlay(shell::App& app, std::string_view event, std::uint64_t generation);

// --- the frozen frame, shown natively beneath the capture page's chrome for the whole capture
// The colours (0xRRGGBB) of the marker the capture page draws for `generation` at its top-left
// corner: the frozen frame covers the page until the page shows them, so no earlier capture's
// chrome is ever seen over this capture's frame.
std::vector<std::uint32_t> capture_marker(std::uint64_t generation);
// UI thread. Shows generation's frame under the overlay's page while that capture runs.
void show_capture_cover(shell::App& app, std::uint64_t generation, platform::FrozenFrame frame);
// The page has painted generation's chrome: the capture UI is on the screen, so the pin window
// made ahead for a pin may now take its share of the machine.
void capture_frame_painted(shell::App& app, std::uint64_t generation);
void hide_capture_cover(shell::App& app);
// The start message's payload: the generation, whether the drawing is baked in, and what the page
// needs to begin (default selection, snapping targets, the window under the pointer).
shell::Json capture_start_payload(shell::App& app, std::uint64_t generation, bool bake_ink);

// --- ending
void end_capture(shell::App& app, std::uint64_t generation, bool finish);
void restore_after_capture(shell::App& app, std::uint64_t generation, const CaptureSession& session);
// UI thread. The overlay's page hears its layer waits unseen for the next capture, when it does.
void announce_standby(shell::App& app);
// UI thread. The overlay is about to show for something else than a capture: a layer waiting
// unseen goes (hidden) and its page leaves the capture's picture first.
void leave_standby(shell::App& app);
// The overlay's page asks, once it listens for the wait ("capture-standby-request"), that its
// layer wait unseen for the first capture too: a while later, the program up and idle, a hidden
// overlay is mapped unseen over the monitor under the pointer, where a compositor allows it.
void answer_standby_requests(shell::App& app);
// UI thread. The layer waits unseen for the next capture from now on, unless the overlay shows,
// a capture runs or no compositor draws the desktop; a layer waiting already has its page told
// again (a reloaded page).
void wait_unseen_for_next_capture(shell::App& app);
// Started by a pin: ends the capture after the pin-release time unless the timer is cancelled.
platform::TimerId capture_pin_release_timer(shell::App& app, std::uint64_t generation);

}  // namespace scorvel::capture
