// Showing the capture layer and the hand-shake with the page; ending a capture with everything
// put back as it was before it started.

#include "capture/capture.h"
#include "capture/capture_commands.h"
#include "capture/capture_context.h"
#include "overlay/modes.h"
#include "overlay/placement.h"
#include "overlay/toolbar.h"
#include "pin/pin_manager.h"
#include "pin/pin_windows.h"
#include "util/log.h"
#include "util/pixel_buffers.h"

namespace scorvel::capture {

namespace {

bool unacknowledged(shell::App& app, std::uint64_t generation) {
  auto* capture = app.try_state<CaptureState>();
  return capture && capture->is_current(generation) && capture->shared->ui_ack_generation.load() != generation;
}

bool overlay_visible_of_session(shell::App& app) {
  auto session = current_session(*capture_state(app).shared);
  return session && session->overlay_visible;
}

void raise_capturable_pins(shell::App& app) {
  auto* pins = app.try_state<pin::PinManager>();
  if (!pins) return;
  const std::optional<std::string> warm = pin::clone_warm_pin_label(*pins);
  for (const auto& label : pin::capturable_pin_labels(*pins)) {
    if (warm && label == *warm) continue;
    auto window = app.get_window(label);
    if (!window) continue;
    if (!window->is_visible().value_or(false)) (void)window->show_inactive();
    (void)window->set_ignore_cursor_events(true);
    raise_window_topmost(app, label);
  }
}

// The windows as the grab, made after the start, shows them: with an asynchronous window manager a
// window mapped just before the shortcut may be listed only once it is on screen. The session is
// replaced, not changed, so a reader holding it keeps a consistent one.
void retake_snapping_targets(shell::App& app, std::uint64_t generation) {
  auto& shared = *capture_state(app).shared;
  auto session = current_session(shared);
  if (!session || session->generation != generation) return;
  auto retaken = std::make_shared<CaptureSession>(*session);
  retaken->window_rects = snapping_targets(app, *session);
  if (auto held = lock_or_recover(shared.session); *held == session) *held = std::move(retaken);
}

}  // namespace

void raise_window_topmost(shell::App& app, std::string_view label) {
  auto window = app.get_window(label);
  if (!window) return;
  (void)window->set_always_on_top(true);
  (void)window->raise();
}

namespace {

// The capture's session is still there: a veil that lifts as the capture ends gives the layer
// nothing (end_capture takes the session out first).
bool session_of(shell::App& app, std::uint64_t generation) {
  auto session = current_session(*capture_state(app).shared);
  return session && session->generation == generation;
}

std::expected<void, std::string> show_capture_layer(shell::App& app, shell::Window& overlay, std::uint64_t generation,
                                                    std::chrono::steady_clock::time_point asked) {
  auto* capture = app.try_state<CaptureState>();
  if (!capture) return {};
  if (auto taken = overlay.set_ignore_cursor_events(false); !taken) return std::unexpected(taken.error());
  if (auto shown = overlay.show(); !shown) return std::unexpected(shown.error());
  (void)overlay.set_always_on_top(true);
  (void)overlay.set_focus();
  (void)overlay.raise();
  log::debug(log::target::capture, "capture layer of gen={} shown in {} us", generation,
             std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - asked).count());
  if (!capture->is_current(generation)) return {};
  if (capture->shared->revealed.exchange(generation) != generation)
    capture->shared->revealed_at.store(std::chrono::steady_clock::now().time_since_epoch().count());
  raise_capturable_pins(app);
  return {};
}

}  // namespace

std::expected<void, std::string> reveal_capture_window(shell::App& app, std::uint64_t generation) {
  auto* capture = app.try_state<CaptureState>();
  if (!capture || !capture->is_current(generation)) return {};
  auto overlay = app.get_window(kOverlayLabel);
  if (!overlay) return std::unexpected(std::string("Overlay window is missing"));
  const auto asked = std::chrono::steady_clock::now();
  // Kept mapped but unseen since the last capture, the layer shows once its page's picture holds
  // this capture's marker (the first frame the window draws, when the page painted it ahead):
  // until then it takes no input, and nothing stale can show.
  if (overlay->is_veiled().value_or(false)) {
    return overlay->lift_veil(capture_context(app).timings.veil_lift_limit,
                              [handle = app.handle(), generation, asked] {
                                auto lease = handle.lease();
                                if (!lease || !capture_state(*lease).is_current(generation) ||
                                    !session_of(*lease, generation))
                                  return;
                                auto layer = lease->get_window(kOverlayLabel);
                                if (!layer) return;
                                if (auto shown = show_capture_layer(*lease, *layer, generation, asked); !shown)
                                  log::warn(log::target::capture, "Unveiled capture layer show failed (gen={}): {}",
                                            generation, shown.error());
                              });
  }
  return show_capture_layer(app, *overlay, generation, asked);
}

namespace {

shell::Json rect_json(const RectF& rect) {
  return shell::Json{{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}};
}

}  // namespace

shell::Json capture_start_payload(shell::App& app, std::uint64_t generation, bool bake_ink) {
  shell::Json payload{{"generation", generation}, {"bakeInk", bake_ink}};
  auto session = current_session(*capture_state(app).shared);
  if (!session || session->generation != generation) return payload;
  payload["defaultRect"] = rect_json(session->default_rect);
  shell::Json rects = shell::Json::array();
  for (const auto& rect : session->window_rects) rects.push_back(rect_json(rect));
  payload["windowRects"] = std::move(rects);
  // The pointer is read on the UI thread only; the watchdog's resends leave it to the page.
  if (app.on_ui_thread()) {
    auto hover = capture_hover_rect_at_cursor(app);
    payload["hoverRect"] = hover ? rect_json(*hover) : shell::Json(nullptr);
  }
  return payload;
}

void announce_capture_started(shell::App& app, std::uint64_t generation, bool bake_ink) {
  const shell::Json payload = capture_start_payload(app, generation, bake_ink);
  if (auto overlay = app.get_window(kOverlayLabel)) (void)overlay->dispatch_dom_event(kCaptureStartedDomEvent, payload);
  app.emit_to(kOverlayLabel, "capture-started", payload);
}

void deferred_capture_reveal(shell::App& app, std::uint64_t generation, bool bake_ink) {
  if (!capture_state(app).is_current(generation)) return;
  retake_snapping_targets(app, generation);
  // The page hears of the capture before the layer is mapped: the web process takes the two in
  // order, so a press on the layer the moment it appears finds the capture page already there.
  announce_capture_started(app, generation, bake_ink);
  if (auto shown = reveal_capture_window(app, generation); !shown)
    log::warn(log::target::capture, "Deferred capture reveal failed (gen={}): {}", generation, shown.error());
  spawn_capture_ui_watchdog(app, generation);
}

void spawn_capture_ui_watchdog(shell::App& app, std::uint64_t generation) {
  (void)start_capture_thread(app, "tindrelo-capture-ui", [handle = app.handle(), generation] {
    auto lease = handle.lease();
    if (!lease) return;
    shell::App& running = *lease;
    const auto& t = capture_context(running).timings;
    running.sleep_for(t.watchdog_first);
    if (!unacknowledged(running, generation)) return;
    log::debug(log::target::capture, "capture UI has not acknowledged gen={}; resending start", generation);
    announce_capture_started(running, generation, overlay_visible_of_session(running));
    // Checked and shown in one go on the UI thread: checked here, the capture could end between
    // the check and the window requests, leaving its layer on screen after the end.
    (void)running.run_on_ui_and_wait([&running, generation] {
      if (!capture_state(running).revealed(generation)) (void)reveal_capture_window(running, generation);
    });
    for (auto pause : {t.watchdog_second, t.watchdog_third}) {
      running.sleep_for(pause);
      if (!unacknowledged(running, generation)) return;
      announce_capture_started(running, generation, overlay_visible_of_session(running));
    }
  });
}

void end_capture(shell::App& app, std::uint64_t generation, bool finish) {
  auto& capture = capture_state(app);
  auto& shared = *capture.shared;
  std::shared_ptr<CaptureSession> session;
  {
    auto held = lock_or_recover(shared.session);
    if (!*held || (*held)->generation != generation) return;
    session = std::move(*held);
    held->reset();
  }
  // Jobs still waiting for the frame hear of the end now, not at their time limit.
  if (session->frame) {
    if (auto state = session->frame->snapshot(); state && std::holds_alternative<CaptureFrame::Pending>(*state))
      session->frame->set(CaptureFrame::Failed{"Capture was cancelled"});
  }
  // A drawing handed over for this capture is not kept past it.
  clear_capture_ink(shared);
  if (finish) capture.deactivate(generation);
  restore_after_capture(app, generation, *session);
  if (finish) capture.advance_past(generation);
  announce_standby(app);
}

void announce_standby(shell::App& app) {
  auto& capture = capture_state(app);
  auto overlay = app.get_window(kOverlayLabel);
  if (!overlay || capture.active() || !overlay->is_veiled().value_or(false)) return;
  // The next capture's generation: its marker is in the picture the page paints ahead.
  overlay->emit(kCaptureStandbyEvent, shell::Json{{"generation", capture.generation() + 1}});
}

void leave_standby(shell::App& app) {
  auto overlay = app.get_window(kOverlayLabel);
  if (!overlay || !overlay->is_veiled().value_or(false)) return;
  // Heard before the window is shown for anything else: its page leaves the capture's picture.
  overlay->emit(kCaptureStandbyEndedEvent, nullptr);
  (void)overlay->hide();
}

namespace {

// A pin window made ahead that no pin took waits, hidden, for the next capture: a web view made
// and dropped with every capture leaves the shared web process larger each time. One a pin took is
// the pin's from now on.
void forget_taken_warm_pin(pin::PinManager& pins) {
  auto slot = pins.warm.lock();
  if (slot->pin && slot->taken == slot->pin->label) slot->pin.reset();
}

// The overlay where and as it was before the capture, or hidden when it was.
void put_overlay_back(shell::App& app, const std::optional<OverlayGeometry>& geometry) {
  auto overlay = app.get_window(kOverlayLabel);
  if (!overlay) return;
  // Hidden, the layer stays mapped but unseen where a compositor allows it: its page paints the
  // next capture's first picture ahead, and the next capture shows without waiting for it. Veiled
  // before its frozen frame goes, so the screen never shows the layer without it.
  if (!geometry && !overlay->veil()) {
    (void)overlay->set_ignore_cursor_events(true);
    (void)overlay->hide();
  }
  (void)overlay->hide_frozen_cover();
  if (geometry) {
    (void)overlay->set_position(geometry->position);
    (void)overlay->set_size(geometry->size);
    (void)overlay->set_ignore_cursor_events(geometry->mode != state::OverlayMode::Drawing);
    (void)overlay->show();
    overlay::spawn_overlay_reapply(app);
  }
  set_excluded_from_grab(app, *overlay, false);
}

// The other program that had the focus before the capture gets it back while the capture layer
// has it, or nobody: the window manager may have let go of the hidden layer's focus already and
// left it nowhere, and with the focus nowhere the server drops every key, the next shortcut's too.
// A window that took the focus meanwhile keeps it.
void give_focus_back(shell::App& app, const CaptureSession& session) {
  platform::Desktop* desktop = app.platform().desktop;
  if (!desktop || !session.fg_other_app || !session.prev_foreground) return;
  if (auto in_front = desktop->foreground_window(); in_front && in_front->visible) {
    const std::uint32_t own_pid = app.platform().system ? app.platform().system->process_id() : 0;
    if (in_front->pid != own_pid || own_pid == 0) return;
  }
  (void)overlay::focus_if_shown(*desktop, *session.prev_foreground);
}

// The keyboard goes straight from the capture layer back to the other program that had it, before
// the layer goes: its window manager would otherwise leave it with no window for a moment, in
// which the server drops every key (a next shortcut pressed as the capture vanishes).
void pass_keyboard_back(shell::App& app, const CaptureSession& session) {
  const bool drawing = session.overlay_geometry && session.overlay_geometry->mode == state::OverlayMode::Drawing;
  platform::Desktop* desktop = app.platform().desktop;
  if (drawing || session.settings_focused || !session.fg_other_app || !session.prev_foreground || !desktop) return;
  auto overlay = app.get_window(kOverlayLabel);
  if (!overlay) return;
  if (auto layer = overlay->native_window()) (void)desktop->pass_keyboard(*layer, *session.prev_foreground);
}

// The page hears the capture has ended, the toolbar comes back, and the focus goes where it was:
// the settings window, the drawing overlay, or the other program that had it.
void hand_focus_back(shell::App& app, const CaptureSession& session) {
  const auto& geometry = session.overlay_geometry;
  auto& context = capture_context(app);
  if (!geometry) {
    // Started from a hidden overlay: a mode entered meanwhile ends with the capture.
    const auto mode = overlay::current_mode(app);
    if (mode == state::OverlayMode::Drawing || mode == state::OverlayMode::ClickThrough) overlay::hide_overlay(app);
    app.emit_to(kOverlayLabel, "capture-ended", nullptr);
    if (session.toolbar_visible) overlay::apply_toolbar_visibility(app, true);
    if (session.settings_focused) {
      settings_window_port(app).focus_settings_window(app);
    } else {
      give_focus_back(app, session);
    }
    return;
  }
  app.emit_to(kOverlayLabel, "capture-ended", nullptr);
  if (session.toolbar_visible) overlay::apply_toolbar_visibility(app, true);
  if (session.settings_focused) {
    settings_window_port(app).focus_settings_window(app);
  } else if (geometry->mode == state::OverlayMode::Drawing) {
    overlay::suppress_penetration(app, context.timings.drawing_suppression.count());
    if (auto overlay = app.get_window(kOverlayLabel)) (void)overlay->set_focus();
    overlay::raise_toolbar_above_overlay(app);
  } else {
    give_focus_back(app, session);
  }
}

// The pins that took part in the screenshot become normal pins again; those a newer capture
// began with while they were being restored go to it.
void release_capture_pins(shell::App& app, pin::PinManager& pins, std::uint64_t generation) {
  std::vector<std::string> labels = pin::take_capturable_pins(pins, generation);
  if (labels.empty()) return;
  auto& capture = capture_state(app);
  platform::Desktop* desktop = app.platform().desktop;
  const bool exclusion = desktop && desktop->can_exclude_from_capture();
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (auto newer = capture.active_generation()) {
      pin::merge_capturable_pins(
          pins, *newer, std::vector<std::string>(labels.begin() + static_cast<std::ptrdiff_t>(i), labels.end()));
      return;
    }
    auto window = app.get_window(labels[i]);
    if (!window) continue;
    (void)window->set_ignore_cursor_events(false);
    if (exclusion) set_excluded_from_grab(app, *window, true);
    (void)pin::force_show_pin_window(app, *window);
  }
}

// What a capture's pages let go (the drawing's pixels read for the grab, the selection and bar, a
// closed pin's page) stays in the web process until their scripts allocate again, which at rest
// they do not: about 2 MiB a capture, 40 over twenty. A while after the capture's end, unless
// another runs by then (its own end asks again), the pages' engine collects it.
void release_page_memory_later(shell::App& app) {
  (void)app.run_on_ui_after(capture_context(app).timings.page_memory_release, [](shell::App& owner) {
    if (!capture_state(owner).active()) owner.release_page_memory();
  });
}

}  // namespace

void restore_after_capture(shell::App& app, std::uint64_t generation, const CaptureSession& session) {
  // In one go on the UI thread, whichever thread ends the capture (a copy ends it on the pool):
  // the keyboard and the focus are the desktop's, which answers there only. Asked from another
  // thread, its read of the server's time waited for an event the UI thread's loop took, and the
  // program stopped for good.
  const auto restored = app.run_on_ui_and_wait([&app, generation, &session] {
    auto* pins = app.try_state<pin::PinManager>();
    if (pins) forget_taken_warm_pin(*pins);
    pass_keyboard_back(app, session);
    put_overlay_back(app, session.overlay_geometry);
    hand_focus_back(app, session);
    // Only this capture: a newer one that began meanwhile keeps running.
    capture_state(app).deactivate(generation);
    // Between captures the program keeps no screen's pages: buffers given back from now on (a
    // copy or a pin still at work) are freed.
    if (!capture_state(app).active()) {
      util::pixel_buffers().set_keeping(false);
      release_page_memory_later(app);
    }
    if (pins) release_capture_pins(app, *pins, generation);
  });
  // The loop has ended (a quit): the capture is over all the same.
  if (!restored) capture_state(app).deactivate(generation);
}

platform::TimerId capture_pin_release_timer(shell::App& app, std::uint64_t generation) {
  // A timer, not a sleeping thread: a quit right after a pin does not wait for it.
  return app.run_on_ui_after(capture_context(app).timings.pin_release,
                             [generation](shell::App& owner) { end_capture(owner, generation, false); });
}

}  // namespace scorvel::capture
