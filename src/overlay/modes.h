#pragma once
// The overlay's modes and every way between them: hidden, drawing (the overlay takes the mouse),
// click-through (the mouse reaches the windows below, the drawing stays visible) and preserved
// (the drawing stays on screen after drawing ended). Each change is announced to every page with
// "overlay-mode-changed" and followed by a pass of the preserved layer's Esc synchronisation.
//
// Threads: the UI thread (hide_overlay also from the capture's threads; the window operations
// then run on the UI thread while the caller waits). The mode lock is held only to read or write
// the mode, never across a window operation.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "shell/app.h"
#include "state/overlay_mode.h"

namespace scorvel::overlay {

using state::OverlayMode;
using state::overlay_mode_name;

inline constexpr std::string_view kModeChangedEvent = "overlay-mode-changed";
inline constexpr std::string_view kClearDrawingEvent = "clear-drawing";
// Sent by the overlay page once it listens for mode changes.
inline constexpr std::string_view kModeRequestEvent = "overlay-mode-request";

OverlayMode current_mode(shell::App& app);

// Shortcut, tray click and second launch: drawing -> leave it; click-through -> drawing;
// hidden or preserved -> enter drawing. Nothing while a capture runs.
void toggle_drawing_mode(shell::App& app);
// From hidden or preserved: fit, show, focus and confine the overlay.
void enter_drawing_mode(shell::App& app);
// click-through -> drawing.
void resume_drawing_mode(shell::App& app);
// drawing -> click-through, unless the whiteboard is shown.
void start_penetration_mode(shell::App& app);
// drawing or click-through -> preserved (preserveDrawings on) or hidden; preserved -> hidden.
void exit_drawing_mode(shell::App& app);
// Any mode -> hidden.
void hide_overlay(shell::App& app);
// drawing <-> click-through; other modes and captures: nothing.
void toggle_penetration(shell::App& app);
void emit_overlay_mode(shell::App& app, OverlayMode mode);
// Answers the page's "overlay-mode-request" with the mode unless it is hidden: a page whose web
// process came up after the shortcut was pressed has missed that change and would ignore input.
void answer_mode_requests(shell::App& app);

// Who holds the keyboard, the one rule every path follows:
// - drawing: the overlay. The toolbar, pinned or as a pop-up, never takes it (a click on it leaves
//   the keys with the drawing). A pin takes it when clicked, for its own keys; that is no turn to
//   another application, so drawing goes on. The settings window lies below the drawing, so the
//   focus going there turns drawing into click-through as any other window does. When a pin or the
//   settings window closes, the overlay takes the keyboard back. A follow pick's click lands in the picked window; when
//   the pick ends the overlay takes the keyboard back.
// - click-through: wherever the user clicks; the overlay does not take it.
// - preserved and hidden: the other program's window that had it when drawing started.
//
// The focus-loss rule: the overlay lost the focus while drawing; unless the focus comes back or
// goes to the toolbar or a pin within the timings' delay, drawing turns into click-through.
void on_overlay_focus_lost(shell::App& app);
void confirm_focus_loss_penetration(shell::App& app);

// The clear-drawing shortcut's action (after its journal event).
void on_clear_drawing_shortcut(shell::App& app);

// Focus loss does not switch to click-through until now + `duration` (none: the default).
void suppress_penetration(shell::App& app, std::optional<std::uint64_t> duration_ms);
// While drawing: the overlay lets the mouse through (or takes it again); the toolbar stays above.
void set_overlay_ignore_cursor_events(shell::App& app, bool ignore);
// While drawing: the overlay takes the keyboard focus.
void focus_overlay(shell::App& app);
// While drawing, the keyboard stays in the overlay: called when another window of the program
// that may have held it went away (the toolbar pop-up closed, a pin or the settings window
// closed), it gives the keyboard back to the overlay unless another of the program's windows
// holds it. The window manager would give it to the application below the drawing instead.
void keep_keyboard_in_overlay(shell::App& app);
// While drawing, before a pin that holds the keyboard closes: the keyboard moves straight to the
// overlay. Once the pin is gone the window manager would hand it to the application below the
// drawing, and keys typed at once after the close would go there.
void pass_keyboard_to_overlay(shell::App& app, shell::Window& closing);
// While drawing, a pin dragged to another place hands the keyboard straight back to the overlay:
// the press that began the drag focused the pin, but a drag is no choice to type into it.
void keyboard_back_after_drag(shell::App& app, shell::Window& dragged);
// A follow pick waits for a click in another program's window, which takes the keyboard: focus
// loss is not a turn to that program until the pick ends (at most `deadline`); then the overlay
// takes the keyboard back.
void hold_keyboard_through_pick(shell::App& app, std::chrono::milliseconds deadline);
// `clicked`: the pick ended on a click, which may have given the picked window the keyboard; the
// overlay takes it back, also when the window manager hands it over a moment later.
void keyboard_back_after_pick(shell::App& app, bool clicked);

}  // namespace scorvel::overlay
