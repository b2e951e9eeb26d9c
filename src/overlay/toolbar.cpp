/*
 * Creates, places, shows and hides a toolbar window that floats over the overlay, either pinned or
 * as a pop-up. The functions that show it first make sure it exists and then look it up again by
 * label, so a failed creation simply ends the work. After its first placement, positions are
 * worked out in logical pixels against the overlay's monitor and converted to physical pixels with
 * the overlay's scale. Once shown or dragged, the window is raised above the overlay again.
 * Positions to remember go into the shared configuration under its lock.
 */
#include "overlay/toolbar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "config/config_store.h"
#include "diagnostics/journal.h"
#include "monitor/monitor.h"
#include "overlay/modes.h"
#include "overlay/overlay_context.h"
#include "overlay/placement.h"
#include "state/app_state.h"
#include "util/log.h"

namespace scorvel::overlay {

namespace {

constexpr std::string_view kToolbarPage = "index.html#toolbar";
constexpr std::string_view kToolbarTitle = "Pemberlo Scorvel";
// The first place of the panel's top-left corner, from the monitor's top-right corner, logical.
constexpr double kFirstOffsetX = 356;
constexpr double kFirstOffsetY = 40;
// A pop-up window is never shorter than this many physical pixels, less one.
constexpr int kPopupMinPhysicalHeight = 96;

state::AppState& state_of(shell::App& app) { return app.state<state::AppState>(); }

// Rounded into the signed 32-bit range; not-a-number gives 0.
int to_physical(double value) {
  // Both comparisons below are false for not-a-number, so without this test it would reach the
  // cast, which is undefined for values an int cannot hold.
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  if (r <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (r >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<int>(r);
}

// A size rounded into [0, the largest size the window system takes].
int to_physical_size(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  return std::min(to_physical(value), std::numeric_limits<std::int32_t>::max());
}

double scale_or(shell::Window* window, double fallback) {
  if (!window) return fallback;
  auto scale = window->scale_factor();
  // An unreadable, zero, negative, infinite or not-a-number scale gives the fallback, so callers
  // can divide by the result as long as their fallback is positive.
  return scale && *scale > 0 && std::isfinite(*scale) ? *scale : fallback;
}

// The measured side in logical pixels, or the default when it is too small or unknown.
double measured_side(std::optional<int> outer, double scale, double fallback) {
  if (!outer) return fallback;
  // An outer side of 96 physical pixels at scale 2 is 48 logical, below the minimum of 64, so the
  // default is used instead.
  const double side = *outer / scale;
  return side >= kMinPanelSide ? side : fallback;
}

// The toolbar page measures itself again.
void emit_positioned(shell::App& app) { app.emit(kToolbarPositionedEvent, nullptr); }

bool pinned(shell::App& app) {
  return lock_or_recover(state_of(app).config)->general.toolbar_visibility == config::ToolbarVisibility::Always;
}

// With the toolbar pinned: moves it into the overlay's monitor when it lies (partly) outside.
void clamp_into_overlay_monitor(shell::App& app, shell::Window& toolbar) {
  auto bounds = overlay_monitor_logical_bounds(app);
  if (!bounds) return;
  auto overlay = app.get_window(kOverlayLabel);
  // Two scales are in play: the toolbar's own turns its present position into logical pixels, and
  // the overlay's turns the target back into physical ones, since the bounds belong to the
  // overlay's monitor.
  const double s_o = scale_or(overlay ? &*overlay : nullptr, 1.0);
  const double s_t = scale_or(&toolbar, s_o);
  auto position = toolbar.outer_position();
  if (!position) return;
  auto size = toolbar.outer_size();
  const double size_scale = scale_or(&toolbar, 1.0);
  const double width = measured_side(size ? std::optional<int>(size->width) : std::nullopt, size_scale, kPanelWidth);
  const double height =
      measured_side(size ? std::optional<int>(size->height) : std::nullopt, size_scale, kPanelHeight);
  const double px = position->x / s_t, py = position->y / s_t;
  // On a monitor from 0 to 1920 with a panel 320 wide, x is held between 8 and 1592, so a toolbar
  // at 1700 goes back to 1592.
  const double cx = clamp_to_span(px, bounds->left + kToolbarEdgeMargin,
                                  bounds->left + bounds->width - width - kToolbarEdgeMargin);
  const double cy = clamp_to_span(py, bounds->top + kToolbarEdgeMargin,
                                  bounds->top + bounds->height - height - kToolbarEdgeMargin);
  // Differences under half a logical pixel are rounding left over from the conversions; stopping
  // here avoids a needless move and a needless event to the page.
  if (std::abs(cx - px) < 0.5 && std::abs(cy - py) < 0.5) return;
  (void)toolbar.set_position({to_physical(cx * s_o), to_physical(cy * s_o)});
  emit_positioned(app);
}

// JSON has no form for infinity or not-a-number, so such values are recorded as null.
shell::Json finite_or_null(double value) { return std::isfinite(value) ? shell::Json(value) : shell::Json(nullptr); }

}  // namespace

// std::clamp is undefined when its upper bound lies below the lower one, which happens when a
// panel is too large for its monitor. A panel 1920 wide on a monitor of that width gives low 8 and
// high -8; the result is then 8, which keeps the left or top edge in view.
double clamp_to_span(double value, double low, double high) { return std::clamp(value, low, std::max(low, high)); }

void ensure_toolbar_window(shell::App& app) {
  // Calling this again is harmless: an existing window is left with its place, size and visibility
  // unchanged.
  if (app.get_window(kToolbarLabel)) return;
  shell::WindowDefinition definition;
  definition.label = std::string(kToolbarLabel);
  definition.url = std::string(kToolbarPage);
  definition.title = std::string(kToolbarTitle);
  definition.width = kPanelWidth;
  definition.height = kPanelHeight;
  definition.decorations = false;
  definition.transparent = true;
  definition.always_on_top = true;
  definition.skip_taskbar = true;
  definition.visible = false;
  definition.focus = false;
  // The keyboard rule (modes.h): a click on the toolbar leaves the keys with the drawing.
  definition.keyboard = false;
  definition.resizable = false;
  definition.shadow = false;
  definition.create = false;
  auto made = app.create_window(std::move(definition));
  if (!made) {
    // Nothing is returned to the caller, so callers must look the window up by label afterwards
    // and cope with its absence.
    log::warn(log::target::overlay, "Failed to create toolbar window: {}", made.error());
    return;
  }
  // Top right of the pointer's monitor; the offsets are logical, so the panel starts on screen at
  // every scale.
  if (platform::Desktop* desktop = app.platform().desktop) {
    auto monitor = app.run_on_ui_and_wait([&] { return monitor::monitor_nearest_cursor(*desktop); });
    // The outer test covers the wait on the UI thread, the inner one whether a monitor was found.
    // Without either, the window stays where it was created.
    if (monitor && *monitor) {
      const auto& m = **monitor;
      const double s = m.scale_factor > 0 ? m.scale_factor : 1.0;
      // For a monitor at 0, 3840 wide at scale 2, the left edge is 3840 - 356 × 2 = 3128. The
      // panel is 640 physical pixels wide there, so it ends at 3768, short of the right edge.
      const double right = static_cast<double>(m.bounds.x) + m.bounds.width;
      (void)made->set_position({to_physical(right - kFirstOffsetX * s), to_physical(m.bounds.y + kFirstOffsetY * s)});
    }
  }
  (void)made->set_always_on_top(true);
  (void)made->set_ignore_cursor_events(false);
}

void apply_toolbar_visibility(shell::App& app, bool visible) {
  // Runs for hiding too, so a first call that hides still creates the window.
  ensure_toolbar_window(app);
  auto toolbar = app.get_window(kToolbarLabel);
  if (!toolbar) return;
  if (!visible) {
    (void)toolbar->hide();
    return;
  }
  (void)toolbar->show_inactive();
  (void)toolbar->set_always_on_top(true);
  (void)toolbar->set_ignore_cursor_events(false);
  // Only a pinned toolbar is pulled back here; otherwise it keeps the place it was given. Raising
  // comes last, after the window has been shown and moved.
  if (pinned(app)) clamp_into_overlay_monitor(app, *toolbar);
  raise_toolbar_above_overlay(app);
}

void position_toolbar_popup(shell::App& app, const PopupRequest& request) {
  if (!request.visible) {
    apply_toolbar_visibility(app, false);
    // The pop-up may have had the keyboard (a click on it); it goes back to the drawing.
    keep_keyboard_in_overlay(app);
    return;
  }
  std::optional<shell::Window> toolbar;
  // Both coordinates are needed; a request with just one is treated like a request without a
  // point.
  if (request.x && request.y) {
    ensure_toolbar_window(app);
    toolbar = app.get_window(kToolbarLabel);
  }
  if (toolbar) {
    const auto bounds = overlay_monitor_logical_bounds(app);
    // A missing, too small or not-a-number width falls back to the default, because a comparison
    // with not-a-number is false.
    double width = request.width && *request.width >= kMinPanelSide ? *request.width : kPanelWidth;
    double height = kPanelHeight;
    if (request.height && *request.height >= kMinPanelSide) {
      height = *request.height;
    } else {
      // Without a usable height from the page, the window's present height is kept, provided it is
      // large enough.
      auto size = toolbar->outer_size();
      height = measured_side(size ? std::optional<int>(size->height) : std::nullopt, scale_or(&*toolbar, 1.0),
                             kPanelHeight);
    }
    // A size the page made up never makes the window larger than the monitor.
    if (bounds) {
      width = std::min(width, bounds->width);
      height = std::min(height, bounds->height);
    }
    double x = *request.x, y = *request.y;
    if (bounds) {
      // The clamp uses the width and height settled above, so those must be final before this
      // point.
      x = clamp_to_span(x, bounds->left + kToolbarEdgeMargin, bounds->left + bounds->width - width - kToolbarEdgeMargin);
      y = clamp_to_span(y, bounds->top + kToolbarEdgeMargin, bounds->top + bounds->height - height - kToolbarEdgeMargin);
    }
    auto overlay = app.get_window(kOverlayLabel);
    const double s = scale_or(overlay ? &*overlay : nullptr, 1.0);

    // Records the requested point beside the clamped one, in logical pixels, together with the
    // bounds and scale that explain the difference.
    shell::Json detail = {
        {"requested", {{"x", finite_or_null(*request.x)}, {"y", finite_or_null(*request.y)}}},
        {"clamped", {{"x", finite_or_null(x)}, {"y", finite_or_null(y)}}},
        {"panelWidth", finite_or_null(width)},
        {"panelHeight", finite_or_null(height)},
        {"monitorBounds", bounds ? shell::Json{{"left", bounds->left},
                                               {"top", bounds->top},
                                               {"width", bounds->width},
                                               {"height", bounds->height}}
                                 : shell::Json(nullptr)},
        {"overlayScale", finite_or_null(s)},
    };
    diagnostics::record_diagnostic_event(state_of(app).diagnostics, "ui", "toolbar popup positioned", std::move(detail));

    const int px = to_physical(x * s), py = to_physical(y * s);
    const int pw = to_physical_size(width * s), ph = to_physical_size(height * s);
    (void)toolbar->set_position({px, py});
    // With a native window the physical minimum applies before one pixel is taken off: a height of
    // 80 becomes 95. Without one, 80 becomes 79 and the floor is a single pixel.
    if (toolbar->native_window()) {
      (void)toolbar->set_size({std::max(pw, 1), std::max(ph, kPopupMinPhysicalHeight) - 1});
    } else {
      (void)toolbar->set_size({std::max(pw, 1), std::max(ph - 1, 1)});
    }
    emit_positioned(app);
    raise_toolbar_above_overlay(app);
  }
  // Reached with or without a point. Showing comes after placing, so the window does not appear at
  // its old place first.
  apply_toolbar_visibility(app, true);
  auto& timings = overlay_context(app).timings;
  suppress_penetration(app, static_cast<std::uint64_t>(timings.popup_suppression.count()));
}

void save_toolbar_position(shell::App& app, std::optional<config::ToolbarPositionConfig> position, bool standalone) {
  if (position) position = config::sanitize_toolbar_position(std::move(*position));
  auto& state = state_of(app);
  // This lock is held until the function returns, so the change and the copy handed to the writer
  // belong together.
  auto config = lock_or_recover(state.config);
  (standalone ? config->ui.toolbar_window_position : config->ui.toolbar_position) = std::move(position);
  // Handed to the writer under the lock, so the copies reach the file in the order they were made.
  if (const platform::System* system = app.platform().system)
    config::config_writer(app).save(app.tasks(), *system, config::clone_app_config(*config));
}

void on_toolbar_window_event(shell::Window& window, const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::DragEnded || window.label() != kToolbarLabel) return;
  shell::App& app = window.app();
  // Unlike the showing path, this does not ask whether the toolbar is pinned. It comes before the
  // position is read, so that the stored place takes the correction into account.
  clamp_into_overlay_monitor(app, window);
  if (auto position = window.outer_position()) {
    // Stored in logical pixels by the toolbar's own scale: a physical x of 2388 at scale 1.5 is
    // saved as 1592.
    const double s = scale_or(&window, 1.0);
    save_toolbar_position(app, config::ToolbarPositionConfig{position->x / s, position->y / s, "logical"}, true);
  }
  raise_toolbar_above_overlay(app);
}

}  // namespace scorvel::overlay
