#pragma once
// The overlay window on the desktop: kept out of the taskbar as a tool window, fitted to the
// whole monitor under the pointer (a fullscreen program in front is noted), transparent with the
// page told to measure again, the pointer kept on its monitor while drawing, and the foreground
// handed back to the fullscreen program afterwards.
//
// Threads: the UI thread, except release_cursor_clip (also at quit, from any thread) and the
// window operations, which the shell carries to the UI thread.

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "overlay/overlay_context.h"
#include "platform/desktop.h"
#include "shell/app.h"
#include "shell/json.h"
#include "state/window_labels.h"

namespace scorvel::overlay {

inline constexpr std::string_view kGeometryChangedEvent = "overlay-geometry-changed";
// {dx, dy}, logical pixels: the overlay moved on the screen by minus that much; the drawing moves
// by it to keep its place on the screen.
inline constexpr std::string_view kOriginMovedEvent = "overlay-origin-moved";

void make_overlay_tool_window(shell::App& app);
void fit_overlay_to_cursor_monitor(shell::App& app);
void emit_overlay_geometry_changed(shell::App& app);
// "overlay-geometry-changed" now, then at each of the timings' re-apply times. (Transparency needs
// no re-applying: the window and its page are made transparent and stay so.)
void spawn_overlay_reapply(shell::App& app);

// Confines the pointer to the recorded rectangle when the record is active.
void reapply_cursor_clip(shell::App& app);
// Records `rect` as the confinement and applies it.
void confine_cursor_to(shell::App& app, platform::PhysicalRect rect);
// Frees the pointer and clears the record.
void release_cursor_clip(shell::App& app);
// Frees the pointer but keeps the record (click-through).
void free_cursor(shell::App& app);

// Hands the foreground back to the fullscreen program noted at the last fit, while one of the
// program's own windows is in front, then runs `then`: after a short pause on a timer when the
// focus moved (the window manager settles it before the overlay lets go), else at once.
void restore_previous_foreground(shell::App& app, std::function<void(shell::App&)> then);
bool restore_foreground_window(shell::App& app, platform::NativeWindow target,
                               std::span<const platform::NativeWindow> own);
// Gives the keyboard to `target` while it is still shown (not closed, withdrawn or minimised).
bool focus_if_shown(platform::Desktop& desktop, platform::NativeWindow target);
// The native handles of those labelled windows that exist, in the order given.
std::vector<platform::NativeWindow> collect_window_handles(shell::App& app, std::span<const std::string_view> labels);

// The window rectangle that covers `monitor` whole: one pixel more beyond an edge no other monitor
// touches (the bottom first). Window managers take an undecorated window exactly the size of a
// monitor for an old-style fullscreen program and stack it above every always-on-top window, the
// toolbar and the pins too; the row beyond the screen's edge shows nowhere.
platform::PhysicalRect covering_rect(shell::App& app, platform::PhysicalRect monitor);

// The rectangle the overlay covers when drawing starts: the last fit's monitor, else the monitor
// nearest the pointer.
std::optional<platform::PhysicalRect> drawing_target_rect(shell::App& app);
// The overlay back over the whole monitor of the last fit (after it covered a followed window),
// its drawing kept; the page is told to measure again.
void return_overlay_to_monitor(shell::App& app);
// How the ink takes a move of the overlay.
enum class InkOnMove {
  // It stays where it was on the screen (a new monitor, a followed window locked or let go).
  KeepsPlace,
  // The followed window moved: what was drawn on it while following goes along, the rest stays
  // where it was on the screen.
  FollowedWindowMoved,
};
// The overlay's top-left corner is now at `origin`; the page is told how far to move the drawing
// ("overlay-origin-moved" {dx, dy}, with "withFollowedWindow" for the second kind).
void overlay_moved(shell::App& app, platform::PhysicalPoint origin, InkOnMove ink);
// The monitor nearest the centre of the overlay's outer rectangle, else the one nearest the
// pointer.
std::optional<platform::Monitor> overlay_monitor(shell::App& app);

struct LogicalRect {
  double left = 0, top = 0, width = 0, height = 0;
};
std::optional<LogicalRect> overlay_monitor_logical_bounds(shell::App& app);

// {x, y, screenX, screenY}: the pointer in the overlay's logical pixels (from its client area's
// origin) and on the screen; null when any of it cannot be read.
shell::Json overlay_pointer_position(shell::App& app);
// {left, top, width, height} or null.
shell::Json overlay_monitor_logical_bounds_json(shell::App& app);

// Sends `event` with null to the overlay page only; a name the event rules refuse is not sent.
std::expected<void, std::string> emit_to_overlay(shell::App& app, std::string_view event);

// True when a fullscreen window of another program covers `monitor`: not minimised, without a
// title bar, not the desktop, its outer rectangle containing the monitor's.
bool covers_monitor_as_fullscreen(const std::optional<platform::WindowInfo>& window, std::uint32_t own_pid,
                                  platform::PhysicalRect monitor);

// The toolbar's window operations the mode machine needs.
void raise_toolbar_above_overlay(shell::App& app);
void hide_toolbar_window(shell::App& app);
bool is_toolbar_focused(shell::App& app);

}  // namespace scorvel::overlay
