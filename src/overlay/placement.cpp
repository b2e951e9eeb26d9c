/*
 * Fits the overlay window over one monitor and keeps the pointer, the foreground window and the
 * toolbar in step with it. fit_overlay_to_cursor_monitor records the monitor's rectangle and a
 * fullscreen window in front in the OverlayContext; drawing_target_rect and
 * return_overlay_to_monitor read that rectangle later, and restore_previous_foreground takes the
 * window. Desktop work goes through with_desktop, which carries it to the UI thread and waits, so
 * a missing desktop reaches the caller as its own fallback value. overlay_moved compares
 * successive origins and tells the page how far to shift its drawing.
 */
#include "overlay/placement.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "monitor/monitor.h"
#include "overlay/modules_above.h"
#include "shell/events.h"
#include "util/log.h"

namespace scorvel::overlay {

namespace {

using platform::NativeWindow;
using platform::PhysicalRect;

platform::Desktop* desktop_of(shell::App& app) { return app.platform().desktop; }

// Runs `f` with the desktop on the UI thread; `fallback` without a desktop or a loop.
template <typename F, typename R = std::invoke_result_t<F, platform::Desktop&>>
R with_desktop(shell::App& app, R fallback, F&& f) {
  platform::Desktop* desktop = desktop_of(app);
  if (!desktop) return fallback;
  // The lambda captures by reference, which holds only because this call waits for the result; a
  // posted task would need copies.
  auto result = app.run_on_ui_and_wait([&] { return f(*desktop); });
  return result ? std::move(*result) : fallback;
}

// For work without an answer: nothing happens without a desktop, and a loop that cannot run it is
// ignored.
template <typename F>
void with_desktop(shell::App& app, F&& f) {
  platform::Desktop* desktop = desktop_of(app);
  if (!desktop) return;
  (void)app.run_on_ui_and_wait([&] { f(*desktop); });
}

std::optional<NativeWindow> native_of(shell::Window& window) {
  auto handle = window.native_window();
  if (!handle) return std::nullopt;
  return *handle;
}

// Positions and sizes the window above every other one of the top band, without activating it.
void place_on_top(shell::Window& window, PhysicalRect rect) {
  (void)window.set_always_on_top(true);
  (void)window.set_position({rect.x, rect.y});
  (void)window.set_size({std::max(rect.width, 1), std::max(rect.height, 1)});
  (void)window.raise();
}

// Both the overlay's and the toolbar's records are read whole. A lock a failed holder left is
// taken anyway, its record as that holder left it, as every lock of the program's state is.
template <typename T>
std::optional<T> read_record(Guarded<T>& record) {
  // The guard is a temporary, so the lock ends with this statement and the caller works on a copy;
  // a later write does not show in it.
  return *lock_or_recover(record);
}

template <typename T, typename F>
void write_record(Guarded<T>& record, F&& change) {
  // `change` runs with the lock held, so it should only touch the record and not call back into
  // code that reads the same one.
  change(*lock_or_recover(record));
}

// The first monitor flagged primary; none when no monitor carries the flag or there is no desktop.
std::optional<platform::Monitor> primary_monitor(shell::App& app) {
  return with_desktop(app, std::optional<platform::Monitor>(), [](platform::Desktop& desktop) {
    auto monitors = desktop.monitors();
    for (auto& monitor : monitors)
      if (monitor.primary) return std::optional<platform::Monitor>(monitor);
    return std::optional<platform::Monitor>();
  });
}

std::optional<platform::Monitor> monitor_under_pointer(shell::App& app) {
  return with_desktop(app, std::optional<platform::Monitor>(),
                      [](platform::Desktop& desktop) { return monitor::monitor_nearest_cursor(desktop); });
}

}  // namespace

OverlayContext& overlay_context(shell::App& app) {
  if (auto* context = app.try_state<OverlayContext>()) return *context;
  // The context takes the new record over, so the reference to return is looked up again
  // afterwards.
  app.manage(std::make_unique<OverlayContext>());
  return app.state<OverlayContext>();
}

// Two independent settings on the native window: a failure of the first is logged and the second
// is still tried. Without a native handle neither can be made.
void make_overlay_tool_window(shell::App& app) {
  auto overlay = app.get_window(kOverlayLabel);
  if (!overlay) return;
  auto handle = native_of(*overlay);
  if (!handle) {
    log::warn(log::target::video_compat, "video-compat: cannot inspect overlay HWND");
    return;
  }
  // The fallback is an error, so a missing desktop is logged through the same path as a refused
  // call.
  auto made = with_desktop(app, std::expected<void, std::string>(std::unexpected(std::string("no desktop"))),
                           [&](platform::Desktop& desktop) { return desktop.make_tool_window(*handle); });
  if (!made) {
    const log::Field fields[] = {{"error", made.error()}};
    log::write(log::Level::Warn, log::target::video_compat,
               "video-compat: could not configure overlay as a tool window", fields);
  }
  // A window manager's move or resize (Alt+drag, its keys or menu) would shift the overlay and
  // its ink off the monitor it must cover.
  auto held = with_desktop(app, std::expected<void, std::string>(std::unexpected(std::string("no desktop"))),
                           [&](platform::Desktop& desktop) { return desktop.hold_in_place(*handle); });
  if (!held) log::warn(log::target::overlay, "The window manager may move the overlay: {}", held.error());
}

// Each test rules out one kind of window before the rectangles are compared. For a monitor of
// 1920x1080 at 0,0, a window at -1,-1 of 1922x1082 has its edges at 1921 and 1081 and covers it;
// one of 1920x1050 at 0,0 ends at 1050 and does not.
bool covers_monitor_as_fullscreen(const std::optional<platform::WindowInfo>& window, std::uint32_t own_pid,
                                  PhysicalRect monitor) {
  if (!window) return false;
  if (window->pid == 0 || window->pid == own_pid) return false;
  if (window->hidden) return false;
  // A title bar: a normal (maybe maximised) window, never a fullscreen one.
  if (window->frame.top > 0 && !window->fullscreen) return false;
  if (window->desktop) return false;
  const auto& r = window->rect;
  // Summed in 64 bits, so a large coordinate plus a size cannot overflow and spoil the comparison.
  const std::int64_t right = static_cast<std::int64_t>(r.x) + r.width;
  const std::int64_t bottom = static_cast<std::int64_t>(r.y) + r.height;
  return r.x <= monitor.x && r.y <= monitor.y && right >= static_cast<std::int64_t>(monitor.x) + monitor.width &&
         bottom >= static_cast<std::int64_t>(monitor.y) + monitor.height;
}

// Tries a strip one pixel thick along each edge in the order bottom, right, top, left, and grows
// the rectangle over the first that touches no monitor. With 1920x1080 monitors side by side, the
// left one's bottom strip is free and the result is 1920x1081. With a second monitor directly
// below, that strip is taken and the right edge gives 1921x1080.
PhysicalRect covering_rect(shell::App& app, PhysicalRect monitor) {
  // Without a desktop the list is empty, so every strip counts as free and the bottom row is
  // added.
  const auto monitors = with_desktop(app, std::vector<platform::Monitor>(),
                                     [](platform::Desktop& desktop) { return desktop.monitors(); });
  const auto overlaps = [](const PhysicalRect& a, const PhysicalRect& b) {
    // Strict comparisons: rectangles that merely share an edge do not overlap, so a monitor never
    // blocks its own strips.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  };
  const auto free = [&](PhysicalRect strip) {
    return std::ranges::none_of(monitors, [&](const platform::Monitor& m) { return overlaps(strip, m.bounds); });
  };
  const PhysicalRect& m = monitor;
  if (free({m.x, m.y + m.height, m.width, 1})) return {m.x, m.y, m.width, m.height + 1};
  if (free({m.x + m.width, m.y, 1, m.height})) return {m.x, m.y, m.width + 1, m.height};
  // Growing upwards or to the left also moves the origin by one pixel, so callers must use the
  // returned corner and not the monitor's.
  if (free({m.x, m.y - 1, m.width, 1})) return {m.x, m.y - 1, m.width, m.height + 1};
  if (free({m.x - 1, m.y, 1, m.height})) return {m.x - 1, m.y, m.width + 1, m.height};
  // Other monitors on all four sides: the exact monitor rectangle is the only one that spills onto
  // none of them.
  return monitor;
}

// Prefers the monitor under the pointer and falls back to the primary one. Whichever is found,
// even none, an existing overlay is finally asked to let pointer events through.
void fit_overlay_to_cursor_monitor(shell::App& app) {
  auto& context = overlay_context(app);
  // Both notes are dropped before anything can return early, so a fit that finds no window or no
  // monitor leaves nothing stale; drawing_target_rect then asks for the pointer's monitor instead.
  context.fullscreen_foreground.store(0);
  write_record(context.placement, [](OverlayPlacement& placement) { placement.valid = false; });

  auto overlay = app.get_window(kOverlayLabel);
  if (!overlay) return;

  if (auto monitor = monitor_under_pointer(app)) {
    const PhysicalRect bounds = monitor->bounds;
    // The record holds the monitor's own bounds, without the extra pixel; covering_rect is applied
    // anew at each use.
    write_record(context.placement, [&](OverlayPlacement& placement) { placement = {true, bounds}; });
    if (native_of(*overlay)) {
      const std::uint32_t own_pid = app.platform().system ? app.platform().system->process_id() : 0;
      // Read before place_on_top below, while the other program's window is still the one to be
      // found in front.
      auto in_front = with_desktop(app, std::optional<platform::WindowInfo>(),
                                   [](platform::Desktop& desktop) { return desktop.foreground_window(); });
      if (covers_monitor_as_fullscreen(in_front, own_pid, bounds)) {
        context.fullscreen_foreground.store(in_front->handle);
        log::info(log::target::overlay, "Overlay covering monitor: foreground app is fullscreen");
      }
      // The whole monitor: a row left uncovered shows (on the whiteboard too).
      place_on_top(*overlay, covering_rect(app, bounds));
    } else {
      const PhysicalRect cover = covering_rect(app, bounds);
      (void)overlay->set_size({cover.width, cover.height});
      (void)overlay->set_position({cover.x, cover.y});
    }
    // The corner actually given to the window, which can lie one pixel outside the monitor, is
    // what the drawing's shift is measured from.
    const PhysicalRect cover = covering_rect(app, bounds);
    overlay_moved(app, {cover.x, cover.y}, InkOnMove::KeepsPlace);
  } else if (auto primary = primary_monitor(app)) {
    const PhysicalRect bounds = primary->bounds;
    write_record(context.placement, [&](OverlayPlacement& placement) { placement = {true, bounds}; });
    const PhysicalRect cover = covering_rect(app, bounds);
    (void)overlay->set_size({cover.width, cover.height});
    (void)overlay->set_position({cover.x, cover.y});
  }

  // Transparency needs nothing more: the window and its page are made with a transparent
  // background (an RGBA visual on X11), which stays; blur-behind has no X11 counterpart.
  (void)overlay->set_ignore_cursor_events(true);
}

void emit_overlay_geometry_changed(shell::App& app) { app.emit(kGeometryChangedEvent, nullptr); }

void spawn_overlay_reapply(shell::App& app) {
  emit_overlay_geometry_changed(app);
  // Every delay counts from now, not from the one before: the defaults send the event at 0, 50,
  // 200, 700, 1700 and 3700 ms.
  for (auto at : overlay_context(app).timings.reapply_after) app.run_on_ui_after(at, emit_overlay_geometry_changed);
}

// A refused confinement is only logged. The record stays active, so the next call tries the same
// rectangle again.
void reapply_cursor_clip(shell::App& app) {
  auto clip = read_record(overlay_context(app).cursor_clip);
  if (!clip || !clip->active) return;
  const PhysicalRect r = clip->rect;
  auto confined = with_desktop(app, std::expected<void, std::string>(std::unexpected(std::string("no desktop"))),
                               [&](platform::Desktop& desktop) { return desktop.confine_cursor(r); });
  if (!confined)
    log::warn(log::target::monitor, "ClipCursor failed for monitor {},{}, {}x{}", r.x, r.y, r.width, r.height);
}

void confine_cursor_to(shell::App& app, PhysicalRect rect) {
  // Written first, because reapply_cursor_clip takes its rectangle from the record.
  write_record(overlay_context(app).cursor_clip, [&](CursorClipState& clip) { clip = {true, rect}; });
  reapply_cursor_clip(app);
}

void free_cursor(shell::App& app) {
  with_desktop(app, [](platform::Desktop& desktop) { desktop.release_cursor(); });
}

void release_cursor_clip(shell::App& app) {
  free_cursor(app);
  // Only the flag is cleared; the old rectangle stays behind, and reapply_cursor_clip ignores it
  // while the flag is off.
  write_record(overlay_context(app).cursor_clip, [](CursorClipState& clip) { clip.active = false; });
}

// Labels without a window or a native handle are skipped, so the result can be shorter than
// `labels` and its indices need not match.
std::vector<NativeWindow> collect_window_handles(shell::App& app, std::span<const std::string_view> labels) {
  std::vector<NativeWindow> handles;
  for (auto label : labels) {
    auto window = app.get_window(label);
    if (!window) continue;
    if (auto handle = native_of(*window)) handles.push_back(*handle);
  }
  return handles;
}

bool restore_foreground_window(shell::App& app, NativeWindow target, std::span<const NativeWindow> own) {
  return with_desktop(app, false, [&](platform::Desktop& desktop) {
    auto in_front = desktop.foreground_window();
    // When the user has already gone to another program, its window is not in `own` and keeps the
    // focus. An empty `own` therefore always gives false.
    if (!in_front || std::find(own.begin(), own.end(), in_front->handle) == own.end()) return false;
    return focus_if_shown(desktop, target);
  });
}

// Takes the desktop itself so that it can run inside a with_desktop task, as
// restore_foreground_window does. False also when the window can no longer be described.
bool focus_if_shown(platform::Desktop& desktop, NativeWindow target) {
  auto info = desktop.window_info(target);
  return info && info->visible && !info->hidden && desktop.focus_window(target);
}

void restore_previous_foreground(shell::App& app, std::function<void(shell::App&)> then) {
  auto& context = overlay_context(app);
  // Emptied as it is read, so one fit leads to at most one hand-back; a second call finds 0 and
  // goes straight to `then`.
  const NativeWindow target = context.fullscreen_foreground.exchange(0);
  const std::string_view labels[] = {kOverlayLabel, kToolbarLabel};
  const auto own = collect_window_handles(app, labels);
  // A timer id of 0 means that no timer was started, and `then` runs below instead. It is passed
  // as a copy, not moved, because that path still needs it.
  if (target != 0 && restore_foreground_window(app, target, own) &&
      app.run_on_ui_after(context.timings.foreground_pause, then) != 0)
    return;
  if (then) then(app);
}

std::optional<PhysicalRect> drawing_target_rect(shell::App& app) {
  if (auto placement = read_record(overlay_context(app).placement); placement && placement->valid)
    return placement->rect;
  if (auto monitor = monitor_under_pointer(app)) return monitor->bounds;
  return std::nullopt;
}

void return_overlay_to_monitor(shell::App& app) {
  auto overlay = app.get_window(kOverlayLabel);
  const auto target = drawing_target_rect(app);
  if (!overlay || !target) return;
  // Worked out from the monitors as they are now, so the free edge may differ from the one used at
  // the fit.
  const PhysicalRect cover = covering_rect(app, *target);
  (void)overlay->set_position({cover.x, cover.y});
  (void)overlay->set_size({std::max(cover.width, 1), std::max(cover.height, 1)});
  overlay_moved(app, {cover.x, cover.y}, InkOnMove::KeepsPlace);
  emit_overlay_geometry_changed(app);
}

// The shift is the old origin minus the new one, in logical pixels. Going from 0,0 to 1920,0 at
// scale 2 gives dx = (0 - 1920) / 2 = -960: the window went right, so the drawing goes left by as
// much and stays put on the screen.
void overlay_moved(shell::App& app, platform::PhysicalPoint origin, InkOnMove ink) {
  // Stored even when no event follows, so the next move is measured from here. The first call has
  // nothing to compare with and only records.
  const auto before = std::exchange(overlay_context(app).ink_origin, origin);
  if (!before || *before == origin) return;
  double s = 1.0;
  if (auto overlay = app.get_window(kOverlayLabel)) {
    // An unreadable or non-positive scale leaves 1.0, which keeps the divisions below valid.
    if (auto scale = overlay->scale_factor(); scale && *scale > 0) s = *scale;
  }
  shell::Json move{{"dx", (before->x - origin.x) / s}, {"dy", (before->y - origin.y) / s}};
  if (ink == InkOnMove::FollowedWindowMoved) move["withFollowedWindow"] = true;
  app.emit(kOriginMovedEvent, std::move(move));
}

std::optional<platform::Monitor> overlay_monitor(shell::App& app) {
  if (auto overlay = app.get_window(kOverlayLabel)) {
    auto position = overlay->outer_position();
    auto size = overlay->outer_size();
    if (position && size) {
      // The centre decides, so the extra pixel of covering_rect does not change the answer:
      // 1920x1081 at 0,0 gives 960,540.
      const platform::PhysicalPoint centre{position->x + size->width / 2, position->y + size->height / 2};
      auto found = with_desktop(app, std::optional<platform::Monitor>(), [&](platform::Desktop& desktop) {
        return monitor::nearest_monitor(desktop.monitors(), centre);
      });
      if (found) return found;
    }
  }
  return monitor_under_pointer(app);
}

// Unlike overlay_monitor there is no fallback to the pointer: an overlay whose place cannot be
// read gives none.
std::optional<LogicalRect> overlay_monitor_logical_bounds(shell::App& app) {
  auto overlay = app.get_window(kOverlayLabel);
  if (!overlay) return std::nullopt;
  auto position = overlay->outer_position();
  auto size = overlay->outer_size();
  if (!position || !size) return std::nullopt;
  const platform::PhysicalPoint centre{position->x + size->width / 2, position->y + size->height / 2};
  auto monitor = with_desktop(app, std::optional<platform::Monitor>(), [&](platform::Desktop& desktop) {
    return monitor::nearest_monitor(desktop.monitors(), centre);
  });
  if (!monitor) return std::nullopt;
  const double s = monitor->scale_factor > 0 ? monitor->scale_factor : 1.0;
  const auto& b = monitor->bounds;
  // Position and size are both divided by that monitor's scale: bounds of 3840x2160 at 1920,0 with
  // scale 2 become 1920x1080 at 960,0.
  return LogicalRect{b.x / s, b.y / s, b.width / s, b.height / s};
}

shell::Json overlay_monitor_logical_bounds_json(shell::App& app) {
  auto bounds = overlay_monitor_logical_bounds(app);
  if (!bounds) return nullptr;
  shell::Json json = shell::Json::object();
  json["left"] = bounds->left;
  json["top"] = bounds->top;
  json["width"] = bounds->width;
  json["height"] = bounds->height;
  return json;
}

shell::Json overlay_pointer_position(shell::App& app) {
  auto overlay = app.get_window(kOverlayLabel);
  if (!overlay) return nullptr;
  auto scale = overlay->scale_factor();
  auto handle = native_of(*overlay);
  // The scale divides below, so zero or less is treated like an unreadable one.
  if (!scale || *scale <= 0 || !handle) return nullptr;
  struct Reading {
    platform::PhysicalPoint pointer, origin;
  };
  // From the overlay's own client origin, so the answer holds wherever the overlay lies.
  auto reading = with_desktop(app, std::optional<Reading>(), [&](platform::Desktop& desktop) -> std::optional<Reading> {
    // Both points are read in one task on the UI thread, close together, so that their difference
    // describes one moment.
    auto pointer = desktop.cursor_position();
    auto origin = desktop.client_origin(*handle);
    if (!pointer || !origin) return std::nullopt;
    return Reading{*pointer, *origin};
  });
  if (!reading) return nullptr;
  shell::Json json = shell::Json::object();
  // With the pointer at 2120,300, the origin at 1920,0 and scale 2, x is 100 and y is 150, while
  // screenX and screenY stay 2120 and 300 in physical pixels.
  json["x"] = static_cast<double>(reading->pointer.x - reading->origin.x) / *scale;
  json["y"] = static_cast<double>(reading->pointer.y - reading->origin.y) / *scale;
  json["screenX"] = reading->pointer.x;
  json["screenY"] = reading->pointer.y;
  return json;
}

// Success says only that the name was accepted, not that the page received the event.
std::expected<void, std::string> emit_to_overlay(shell::App& app, std::string_view event) {
  if (auto valid = shell::check_event_name(event); !valid) return valid;
  app.emit_to(kOverlayLabel, event, nullptr);
  return {};
}

void raise_toolbar_above_overlay(shell::App& app) {
  auto toolbar = app.get_window(kToolbarLabel);
  if (!toolbar) return;
  auto visible = toolbar->is_visible();
  // A toolbar that is hidden, or whose visibility cannot be read, is left alone, and the overlay
  // with it.
  if (!visible || !*visible) return;
  auto overlay = app.get_window(kOverlayLabel);
  // The overlay goes first in both rounds, the topmost flag and the raise, so that the toolbar,
  // handled last, ends up above it.
  if (overlay) (void)overlay->set_always_on_top(true);
  (void)toolbar->set_always_on_top(true);
  if (!native_of(*toolbar)) return;
  if (overlay && native_of(*overlay)) (void)overlay->raise();
  (void)toolbar->raise();
}

void hide_toolbar_window(shell::App& app) {
  if (auto toolbar = app.get_window(kToolbarLabel)) (void)toolbar->hide();
}

// A missing toolbar or an unreadable focus counts as not focused.
bool is_toolbar_focused(shell::App& app) {
  auto toolbar = app.get_window(kToolbarLabel);
  if (!toolbar) return false;
  auto focused = toolbar->is_focused();
  return focused && *focused;
}

}  // namespace scorvel::overlay
