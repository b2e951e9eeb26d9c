// Starting a capture: the monitor under the pointer, the overlay's state kept for the end, the
// pins and windows that take part, the overlay placed over the monitor, the snapping targets,
// then the capture thread.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "capture/capture.h"
#include "capture/capture_context.h"
#include "config/native_language.h"
#include "diagnostics/journal.h"
#include "monitor/monitor.h"
#include "overlay/modes.h"
#include "overlay/neighbours.h"
#include "overlay/placement.h"
#include "pin/pin_manager.h"
#include "state/app_state.h"
#include "util/log.h"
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
  std::vector<std::string> list;
  {
    auto stored = lock_or_recover(pins->capturable_pins);
    if (stored->has_value()) list = std::move((*stored)->labels);
    stored->reset();
  }
  std::vector<std::string> labels;
  for (auto& label : app.window_labels())
    if (is_pin_label(label)) labels.push_back(label);
  {
    auto map = lock_or_recover(pins->pins);
    for (const auto& [label, image] : *map)
      if (std::ranges::find(labels, label) == labels.end()) labels.push_back(label);
  }
  platform::Desktop* desktop = app.platform().desktop;
  for (const auto& label : labels) {
    if (warm && label == *warm) continue;
    auto window = app.get_window(label);
    if (!window) continue;
    if (auto handle = window->native_window(); handle && desktop) {
      (void)app.run_on_ui_and_wait([&] { (void)desktop->set_capture_excluded(*handle, false); });
    }
    (void)window->show_inactive();
    (void)window->set_ignore_cursor_events(true);
    raise_window_topmost(app, label);
    if (std::ranges::find(list, label) == list.end()) list.push_back(label);
  }
  if (!list.empty()) log::debug(log::target::capture, "pins in capture gen={}: {}", generation, started_label_list(list));
  *lock_or_recover(pins->capturable_pins) = pin::CapturablePins{std::move(list), generation};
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
    const std::string title = config::use_chinese_ui() ? "截图失败" : "Screenshot failed";
    app.post_to_ui([dialogs, title, text = started.error()] {
      dialogs->message(title, text, platform::MessageKind::Error, {});
    });
  }
  return started;
}

std::expected<void, std::string> start_capture(shell::App& app, std::chrono::milliseconds delay) {
  auto& capture = capture_state(app);
  auto& shared = *capture.shared;
  const auto called = std::chrono::steady_clock::now();

  // 1. A second press ends the running capture.
  if (auto running = capture.active_generation()) {
    end_capture(app, *running, true);
    return {};
  }

  // 2. The monitor under the pointer is the grab.
  platform::Desktop* desktop = app.platform().desktop;
  auto cursor = desktop ? desktop->cursor_position() : std::nullopt;
  if (!cursor) return std::unexpected(std::string("Failed to read cursor position"));
  std::optional<platform::Monitor> monitor;
  for (const auto& m : desktop->monitors())
    if (m.bounds.contains(*cursor)) {
      monitor = m;
      break;
    }
  if (!monitor) return std::unexpected(std::string("No monitor under cursor: Not found monitor"));
  const PhysicalRect grab = monitor->bounds;

  // 3, 4. The overlay and what it showed.
  auto overlay = app.get_window(kOverlayLabel);
  if (!overlay) return std::unexpected(std::string("Overlay window is missing"));
  const auto mode = overlay::current_mode(app);
  std::optional<OverlayGeometry> geometry;
  if (mode != state::OverlayMode::Hidden) {
    auto position = overlay->outer_position();
    if (!position) return std::unexpected(position.error());
    auto size = overlay->inner_size();
    if (!size) return std::unexpected(size.error());
    geometry = OverlayGeometry{*position, *size, mode};
  }
  const bool bake_ink = mode != state::OverlayMode::Hidden;

  // 5. The window in front.
  const std::uint32_t own_pid = app.platform().system ? app.platform().system->process_id() : 0;
  CaptureSession session;
  if (auto front = desktop->foreground_window()) {
    session.prev_foreground = front->handle;
    session.fg_other_app = front->pid != own_pid && front->visible && !front->hidden;
  }
  session.overlay_geometry = geometry;
  session.overlay_visible = bake_ink;

  // 6. A new generation.
  shared.returned_at.store(0);
  shared.revealed_at.store(0);
  shared.covered_at.store(0);
  {
    std::lock_guard lock(shared.session_mutex);
    if (!shared.session_poisoned) shared.session.reset();
  }
  const std::uint64_t generation = capture.begin();
  session.generation = generation;

  // 7, 8. Pins and the other windows.
  pins_into_picture(app, generation);
  if (auto settings = app.get_window(kSettingsLabel)) {
    session.settings_focused = settings->is_visible().value_or(false) && settings->is_focused().value_or(false);
  }
  if (auto toolbar = app.get_window(kToolbarLabel)) session.toolbar_visible = toolbar->is_visible().value_or(false);

  // 9. No drawing of an earlier capture is taken for this one.
  clear_capture_ink(shared);

  // 10. The page hands over its drawing, or the overlay goes.
  (void)overlay->set_ignore_cursor_events(true);
  if (bake_ink) {
    (void)overlay->show_inactive();
    (void)overlay->eval(fmt::format(
        "window.dispatchEvent(new CustomEvent('tindrela-capture-prepare', {{ detail: {{ generation: {} }} }}))",
        generation));
    overlay->emit("capture-prepare", shell::Json{{"generation", generation}});
  } else {
    (void)overlay->hide();
  }

  // 11.
  if (session.toolbar_visible) overlay::call_neighbour(overlay::neighbours(app).apply_toolbar_visibility, app, false);

  auto roll_back = [&](std::string error) -> std::expected<void, std::string> {
    restore_after_capture(app, generation, session);
    return std::unexpected(std::move(error));
  };

  // 12, 13. Over the grabbed monitor.
  if (auto placed = overlay->set_position({grab.x, grab.y}); !placed) return roll_back(placed.error());
  if (auto sized = overlay->set_size({grab.width, grab.height}); !sized) return roll_back(sized.error());
  auto scale = overlay->scale_factor();
  if (!scale) return roll_back(fmt::format("Failed to read overlay scale: {}", scale.error()));
  auto origin = overlay->outer_position();
  if (!origin) return roll_back(fmt::format("Failed to read overlay position: {}", origin.error()));
  session.scale = (*scale > 1.0) ? *scale : 1.0;  // also when not a number
  session.origin = *origin;

  // 14. Left out of the grab where the desktop can (never on X11: the overlay is hidden first).
  bool excluded = false;
  if (desktop && desktop->can_exclude_from_capture()) {
    if (auto handle = overlay->native_window()) {
      auto done = app.run_on_ui_and_wait([&] { return desktop->set_capture_excluded(*handle, true); });
      excluded = done && done->has_value();
    }
  }

  // 15. Where the selection starts.
  std::optional<PhysicalRect> work_area;
  if (auto under = monitor::monitor_nearest_cursor(*desktop); under && under->bounds.contains(*cursor))
    work_area = under->work_area;
  if (work_area && (work_area->width <= 0 || work_area->height <= 0)) work_area.reset();
  session.default_rect = default_selection(work_area, session.origin, session.scale, {grab.width, grab.height});

  // 16, 17, 18. The frame and the snapping targets.
  session.frame = std::make_shared<CaptureFrame>();
  session.window_rects = snapping_targets(app, session);

  // 19.
  auto stored = std::make_shared<CaptureSession>(session);
  {
    std::lock_guard lock(shared.session_mutex);
    if (!shared.session_poisoned) shared.session = stored;
  }

  // 20. Not excluded: the overlay must be off the screen for the grab.
  if (!excluded) {
    (void)overlay->set_ignore_cursor_events(true);
    (void)overlay->hide();
  }

  // 21. The capture thread.
  CaptureRequest request;
  request.shared = capture.shared;
  request.frame = session.frame;
  request.rect = grab;
  request.delay = delay;
  request.generation = generation;
  // The drawing lies where the grab is only when the overlay really sits on the grabbed monitor.
  request.bake_ink = bake_ink;
  if (geometry && grab.contains(geometry->position)) {
    request.ink_space = InkSpace{static_cast<std::uint32_t>(geometry->position.x - grab.x),
                                 static_cast<std::uint32_t>(geometry->position.y - grab.y),
                                 static_cast<std::uint32_t>(std::max(geometry->size.width, 0)),
                                 static_cast<std::uint32_t>(std::max(geometry->size.height, 0))};
  }
  request.overlay_not_excluded = !excluded;
  request.overlay_native = overlay->native_window() ? std::optional(*overlay->native_window()) : std::nullopt;
  request.started = called;
  auto thread = start_capture_thread(app, "tindrelo-capture", [handle = app.handle(), request = std::move(request)]() mutable {
    if (auto lease = handle.lease()) run_capture_thread(*lease, std::move(request));
  });
  if (!thread) {
    session.frame->set(CaptureFrame::Failed{"Capture was cancelled"});
    end_capture(app, generation, false);
    return std::unexpected(fmt::format("Failed to start capture thread: {}", thread.error()));
  }

  // 22. Excluded: the capture layer shows at once.
  if (excluded) {
    if (auto shown = reveal_capture_window(app, generation); !shown)
      log::warn(log::target::capture, "Initial capture window show failed (gen={}): {}", generation, shown.error());
    announce_capture_started(app, generation, bake_ink);
    spawn_capture_ui_watchdog(app, generation);
  }
  shared.returned_at.store(std::chrono::steady_clock::now().time_since_epoch().count());
  return {};
}

}  // namespace scorvel::capture
