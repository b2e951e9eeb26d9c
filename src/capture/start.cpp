// Starting a capture: the monitor under the pointer, the overlay's state kept for the end, the
// pins and windows that take part, the overlay placed over the monitor, the snapping targets,
// then the capture thread.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "capture/capture.h"
#include "capture/capture_context.h"
#include "diagnostics/journal.h"
#include "monitor/monitor.h"
#include "overlay/modes.h"
#include "overlay/placement.h"
#include "overlay/toolbar.h"
#include "pin/pin_manager.h"
#include "state/app_state.h"
#include "util/log.h"
#include "util/pixel_buffers.h"
#include "state/window_labels.h"

namespace scorvel::capture {

namespace {

using platform::PhysicalPoint;
using platform::PhysicalRect;

constexpr std::size_t kMaxWalkedWindows = 4096;

std::string started_label_list(const std::vector<std::string>& labels) {
  std::string text;
  for (const auto& label : labels) text += (text.empty() ? "" : ",") + label;
  return text;
}

// Every window labelled "pin-..." and every pinned label, each once; the pins' own list keeps
// what an earlier capture left, and this capture's pins are shown in its picture.
void pins_into_picture(shell::App& app, std::uint64_t generation) {
  auto* pins = app.try_state<pin::PinManager>();
  if (!pins) return;
  const std::optional<std::string> warm = pin::clone_warm_pin_label(*pins);
  std::vector<std::string> list = pin::take_capturable_pins(*pins);
  std::vector<std::string> labels;
  for (auto& label : app.window_labels())
    if (is_pin_label(label)) labels.push_back(label);
  for (auto& label : pin::pinned_labels(*pins))
    if (std::ranges::find(labels, label) == labels.end()) labels.push_back(std::move(label));
  for (const auto& label : labels) {
    if (warm && label == *warm) continue;
    auto window = app.get_window(label);
    if (!window) continue;
    set_excluded_from_grab(app, *window, false);
    (void)window->show_inactive();
    (void)window->set_ignore_cursor_events(true);
    raise_window_topmost(app, label);
    if (std::ranges::find(list, label) == list.end()) list.push_back(label);
  }
  if (!list.empty()) log::debug(log::target::capture, "pins in capture gen={}: {}", generation, started_label_list(list));
  pin::set_capturable_pins(*pins, generation, std::move(list));
}

}  // namespace

std::vector<RectF> snapping_targets(shell::App& app, const CaptureSession& session) {
  platform::Desktop* desktop = app.platform().desktop;
  if (!desktop) return {};
  const std::uint32_t own_pid = app.platform().system ? app.platform().system->process_id() : 0;
  auto rects = window_rects_from(desktop->stacked_windows(), own_pid, session.origin, session.scale);
  if (session.settings_focused) {
    auto settings = app.get_window(kSettingsLabel);
    auto position = settings ? settings->outer_position() : std::unexpected(std::string());
    auto size = settings ? settings->outer_size() : std::unexpected(std::string());
    if (position && size) {
      rects.insert(rects.begin(), RectF{(position->x - session.origin.x) / session.scale,
                                        (position->y - session.origin.y) / session.scale,
                                        size->width / session.scale, size->height / session.scale});
    }
  }
  return rects;
}

std::vector<RectF> window_rects_from(const std::vector<platform::WindowInfo>& stack, std::uint32_t own_pid,
                                     PhysicalPoint origin, double scale) {
  std::vector<RectF> rects;
  const std::size_t walked = std::min(stack.size(), kMaxWalkedWindows);
  for (std::size_t i = 0; i < walked; ++i) {
    const auto& w = stack[i];
    if (!w.visible || w.hidden || w.desktop) continue;
    if (own_pid != 0 && w.pid == own_pid) continue;
    if (w.rect.width < 2 || w.rect.height < 2) continue;
    rects.push_back({(w.rect.x - origin.x) / scale, (w.rect.y - origin.y) / scale, w.rect.width / scale,
                     w.rect.height / scale});
  }
  return rects;
}

RectF default_selection(std::optional<PhysicalRect> work_area, PhysicalPoint origin, double scale,
                        platform::PhysicalSize overlay) {
  const double ow = overlay.width / scale, oh = overlay.height / scale;
  if (!work_area) return {0, 0, ow, oh};
  const double px = std::clamp((work_area->x - origin.x) / scale, 0.0, ow);
  const double py = std::clamp((work_area->y - origin.y) / scale, 0.0, oh);
  const double sw = std::min(work_area->width / scale, ow - px);
  const double sh = std::min(work_area->height / scale, oh - py);
  if (sw >= 1 && sh >= 1) return {px, py, sw, sh};
  return {0, 0, ow, oh};
}

std::expected<void, std::string> on_screenshot_shortcut(shell::App& app, std::chrono::milliseconds delay) {
  if (auto* state = app.try_state<state::AppState>()) {
    diagnostics::record_diagnostic_event(state->diagnostics, "action", "screenshot requested",
                                         nlohmann::json{{"reason", "global-shortcut"}});
  }
  return request_screenshot(app, delay);
}

std::expected<void, std::string> request_screenshot(shell::App& app, std::chrono::milliseconds delay) {
  auto started = start_capture(app, delay);
  if (started) return started;
  log::warn(log::target::capture, "screenshot failed: {}", started.error());
  if (platform::Dialogs* dialogs = app.platform().dialogs) {
    const auto* state = app.try_state<state::AppState>();
    const std::string title = state && state->chinese_ui.load() ? "截图失败" : "Screenshot failed";
    app.post_to_ui([dialogs, title, text = started.error()] {
      dialogs->message(title, text, platform::MessageKind::Error, {});
    });
  }
  return started;
}

namespace {

// What a capture starts from, read before anything changes: a failure here leaves the screen as
// it was.
struct CapturePlan {
  shell::Window overlay;
  PhysicalPoint cursor;
  PhysicalRect grab;  // the monitor under the pointer
  // What the overlay showed; none when it was hidden. A shown overlay's drawing goes into the grab.
  std::optional<OverlayGeometry> geometry;
  bool bake_ink() const { return geometry.has_value(); }
  // The capture layer waits unseen over the grabbed monitor, its page painted ahead: it stays
  // where it is, out of the grab, and shows once the grab is beneath it.
  bool standby = false;
};

// Kept from the last capture, unseen, over this very monitor; the drawing of a shown overlay
// goes into the grab, which the layer cannot wait over.
bool layer_in_standby(CapturePlan& plan) {
  if (plan.bake_ink() || !plan.overlay.is_veiled().value_or(false)) return false;
  auto position = plan.overlay.outer_position();
  auto size = plan.overlay.inner_size();
  return position && size && position->x == plan.grab.x && position->y == plan.grab.y &&
         size->width == plan.grab.width && size->height == plan.grab.height;
}

std::expected<CapturePlan, std::string> plan_capture(shell::App& app) {
  platform::Desktop* desktop = app.platform().desktop;
  auto cursor = desktop ? desktop->cursor_position() : std::nullopt;
  if (!cursor) return std::unexpected(std::string("Failed to read cursor position"));
  std::optional<PhysicalRect> grab;
  for (const auto& m : desktop->monitors())
    if (m.bounds.contains(*cursor)) {
      grab = m.bounds;
      break;
    }
  if (!grab) return std::unexpected(std::string("No monitor under cursor: Not found monitor"));

  auto overlay = app.get_window(kOverlayLabel);
  if (!overlay) return std::unexpected(std::string("Overlay window is missing"));
  CapturePlan plan{*overlay, *cursor, *grab, std::nullopt};
  if (const auto mode = overlay::current_mode(app); mode != state::OverlayMode::Hidden) {
    auto position = overlay->outer_position();
    if (!position) return std::unexpected(position.error());
    auto size = overlay->inner_size();
    if (!size) return std::unexpected(size.error());
    plan.geometry = OverlayGeometry{*position, *size, mode};
  }
  return plan;
}

// The window in front, so that the end of the capture can give it the focus back.
void note_foreground(shell::App& app, CaptureSession& session) {
  const std::uint32_t own_pid = app.platform().system ? app.platform().system->process_id() : 0;
  if (auto front = app.platform().desktop->foreground_window()) {
    session.prev_foreground = front->handle;
    session.fg_other_app = front->pid != own_pid && front->visible && !front->hidden;
  }
}

// A new generation, with nothing of the last capture's session or timing marks left over.
std::uint64_t begin_generation(CaptureState& capture) {
  auto& shared = *capture.shared;
  shared.returned_at.store(0);
  shared.revealed_at.store(0);
  shared.covered_at.store(0);
  lock_or_recover(shared.session)->reset();
  // The grab, its frozen picture, a crop and its bitmap reuse each other's pages until the end.
  util::pixel_buffers().set_keeping(true);
  return capture.begin();
}

// Pins join the picture, the page is asked for its drawing (or the hidden overlay stays away),
// and the toolbar leaves the screen. What the settings window and toolbar showed is kept for the
// end of the capture.
void prepare_windows(shell::App& app, const CapturePlan& plan, CaptureSession& session) {
  pins_into_picture(app, session.generation);
  if (auto settings = app.get_window(kSettingsLabel)) {
    session.settings_focused = settings->is_visible().value_or(false) && settings->is_focused().value_or(false);
  }
  if (auto toolbar = app.get_window(kToolbarLabel)) session.toolbar_visible = toolbar->is_visible().value_or(false);

  // No drawing of an earlier capture is taken for this one.
  clear_capture_ink(*capture_state(app).shared);

  shell::Window overlay = plan.overlay;
  (void)overlay.set_ignore_cursor_events(true);
  if (plan.standby) {
    // Unseen already, and out of the grab.
  } else if (plan.bake_ink()) {
    // Shown without the focus so that the page runs and can hand its drawing over.
    (void)overlay.show_inactive();
    (void)overlay.dispatch_dom_event(kCapturePrepareDomEvent, shell::Json{{"generation", session.generation}});
    overlay.emit("capture-prepare", shell::Json{{"generation", session.generation}});
  } else {
    (void)overlay.hide();
  }
  if (session.toolbar_visible) overlay::apply_toolbar_visibility(app, false);
}

// The overlay covers exactly the grabbed monitor; the session learns its origin and scale.
std::expected<void, std::string> place_overlay_over_grab(const CapturePlan& plan, CaptureSession& session) {
  shell::Window overlay = plan.overlay;
  if (!plan.standby) {
    if (auto placed = overlay.set_position({plan.grab.x, plan.grab.y}); !placed) return std::unexpected(placed.error());
    if (auto sized = overlay.set_size({plan.grab.width, plan.grab.height}); !sized) return std::unexpected(sized.error());
  }
  auto scale = overlay.scale_factor();
  if (!scale) return std::unexpected(fmt::format("Failed to read overlay scale: {}", scale.error()));
  auto origin = overlay.outer_position();
  if (!origin) return std::unexpected(fmt::format("Failed to read overlay position: {}", origin.error()));
  session.scale = (*scale > 1.0) ? *scale : 1.0;  // also when not a number
  session.origin = *origin;
  return {};
}

// Left out of the grab where the desktop can, so the capture layer may show at once. Never on
// X11: there the overlay must be off the screen for the grab.
bool exclude_overlay_from_grab(shell::App& app, shell::Window overlay) {
  platform::Desktop* desktop = app.platform().desktop;
  if (!desktop || !desktop->can_exclude_from_capture()) return false;
  auto handle = overlay.native_window();
  if (!handle) return false;
  auto done = app.run_on_ui_and_wait([&] { return desktop->set_capture_excluded(*handle, true); });
  return done && done->has_value();
}

// The selection starts on the work area of the monitor under the pointer; the snapping targets
// are the windows as they stand now (taken again once the capture layer shows).
void lay_out_selection(shell::App& app, const CapturePlan& plan, CaptureSession& session) {
  std::optional<PhysicalRect> work_area;
  if (auto under = monitor::monitor_nearest_cursor(*app.platform().desktop);
      under && under->bounds.contains(plan.cursor))
    work_area = under->work_area;
  if (work_area && (work_area->width <= 0 || work_area->height <= 0)) work_area.reset();
  session.default_rect =
      default_selection(work_area, session.origin, session.scale, {plan.grab.width, plan.grab.height});
  session.window_rects = snapping_targets(app, session);
}

CaptureRequest grab_request(const CapturePlan& plan, const CaptureSession& session, std::chrono::milliseconds delay,
                            bool excluded) {
  CaptureRequest request;
  request.frame = session.frame;
  request.rect = plan.grab;
  request.delay = delay;
  request.generation = session.generation;
  request.bake_ink = plan.bake_ink();
  // The drawing lies where the grab is only when the overlay really sits on the grabbed monitor.
  if (const auto& geometry = plan.geometry; geometry && plan.grab.contains(geometry->position)) {
    request.ink_space = InkSpace{static_cast<std::uint32_t>(geometry->position.x - plan.grab.x),
                                 static_cast<std::uint32_t>(geometry->position.y - plan.grab.y),
                                 static_cast<std::uint32_t>(std::max(geometry->size.width, 0)),
                                 static_cast<std::uint32_t>(std::max(geometry->size.height, 0))};
  }
  request.overlay_not_excluded = !excluded;
  shell::Window overlay = plan.overlay;
  if (auto native = overlay.native_window()) request.overlay_native = *native;
  return request;
}

std::expected<void, std::string> launch_grab(shell::App& app, CaptureRequest request) {
  request.shared = capture_state(app).shared;
  return start_capture_thread(app, "tindrelo-capture", [handle = app.handle(), request = std::move(request)]() mutable {
    if (auto lease = handle.lease()) run_capture_thread(*lease, std::move(request));
  });
}

}  // namespace

std::expected<void, std::string> start_capture(shell::App& app, std::chrono::milliseconds delay) {
  auto& capture = capture_state(app);
  const auto called = std::chrono::steady_clock::now();

  // The shortcut pressed again ends the running capture.
  if (auto running = capture.active_generation()) {
    end_capture(app, *running, true);
    return {};
  }

  auto plan = plan_capture(app);
  if (!plan) return std::unexpected(std::move(plan.error()));
  CaptureSession session;
  note_foreground(app, session);
  session.overlay_geometry = plan->geometry;
  session.overlay_visible = plan->bake_ink();
  session.generation = begin_generation(capture);
  const std::uint64_t generation = session.generation;

  plan->standby = layer_in_standby(*plan);
  // Nothing of this program on the screen to wait for: the grab need not wait for windows to go.
  const bool nothing_to_hide = !plan->bake_ink() && !plan->overlay.is_visible().value_or(true);
  prepare_windows(app, *plan, session);
  if (auto placed = place_overlay_over_grab(*plan, session); !placed) {
    restore_after_capture(app, generation, session);
    return placed;
  }
  const bool excluded = exclude_overlay_from_grab(app, plan->overlay);
  lay_out_selection(app, *plan, session);
  session.frame = std::make_shared<CaptureFrame>();
  *lock_or_recover(capture.shared->session) = std::make_shared<CaptureSession>(session);

  if (!excluded && !plan->standby) {
    (void)plan->overlay.set_ignore_cursor_events(true);
    (void)plan->overlay.hide();
  }

  CaptureRequest request = grab_request(*plan, session, delay, excluded);
  request.started = called;
  request.nothing_to_hide = nothing_to_hide && !session.toolbar_visible;
  if (auto launched = launch_grab(app, std::move(request)); !launched) {
    session.frame->set(CaptureFrame::Failed{"Capture was cancelled"});
    end_capture(app, generation, false);
    return std::unexpected(fmt::format("Failed to start capture thread: {}", launched.error()));
  }

  // Left out of the grab, the capture layer need not wait for it.
  if (excluded) {
    if (auto shown = reveal_capture_window(app, generation); !shown)
      log::warn(log::target::capture, "Initial capture window show failed (gen={}): {}", generation, shown.error());
    announce_capture_started(app, generation, plan->bake_ink());
    spawn_capture_ui_watchdog(app, generation);
  }
  capture.shared->returned_at.store(std::chrono::steady_clock::now().time_since_epoch().count());
  return {};
}

}  // namespace scorvel::capture
