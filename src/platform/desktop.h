#pragma once
// The desktop as the program sees it: monitors, the mouse pointer and its confinement, the
// top-level windows of every program (the one in front, their state) and the styles that keep
// the program's own windows out of the taskbar.
//
// Threads: monitors() and cursor_position() answer on any thread; everything else runs on the UI
// thread (callers elsewhere hop there through the shell).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace scorvel::platform {

struct PhysicalPoint {
  int x = 0;
  int y = 0;
  bool operator==(const PhysicalPoint&) const = default;
};

struct PhysicalRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool contains(PhysicalPoint p) const {
    return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height;
  }
  bool operator==(const PhysicalRect&) const = default;
};

struct Monitor {
  std::string name;
  PhysicalRect bounds;     // physical pixels, desktop coordinates (may be negative)
  PhysicalRect work_area;  // bounds less panels and task bars
  double scale_factor = 1.0;
  bool primary = false;
};

// A top-level window of any program as the desktop knows it (an X window id, an HWND). The host
// gives the handles of the program's own windows (Host::native_window).
using NativeWindow = std::uint64_t;

// Decorations the window manager draws around a window's client area, in physical pixels.
struct FrameExtents {
  int left = 0;
  int right = 0;
  int top = 0;  // a title bar (caption) when above 0
  int bottom = 0;
  bool operator==(const FrameExtents&) const = default;
};

// What the desktop says about one top-level window.
struct WindowInfo {
  NativeWindow handle = 0;
  std::uint32_t pid = 0;    // the owning process; 0 when unknown
  PhysicalRect rect;        // outer rectangle, decorations included, desktop coordinates
  FrameExtents frame;       // decorations (all 0: no caption, no border)
  bool visible = false;     // mapped (shown)
  bool hidden = false;      // minimised
  bool fullscreen = false;  // in the window manager's fullscreen state
  bool desktop = false;     // the desktop itself (its background window)
  bool operator==(const WindowInfo&) const = default;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual std::vector<Monitor> monitors() = 0;
  virtual std::optional<PhysicalPoint> cursor_position() = 0;

  // --- windows of any program (UI thread)
  // The window that has the keyboard focus (the active window); none when the desktop cannot say.
  virtual std::optional<WindowInfo> foreground_window() = 0;
  virtual std::optional<WindowInfo> window_info(NativeWindow window) = 0;
  // The top-level window of any program at `point` (its client window, the one the window manager
  // manages, when it has a frame); none over the bare desktop.
  virtual std::optional<NativeWindow> top_level_at(PhysicalPoint point) = 0;
  // The top-left corner of the window's client area, desktop coordinates.
  virtual std::optional<PhysicalPoint> client_origin(NativeWindow window) = 0;
  // Asks for the keyboard focus to go to `window`, stamped with the time of the last input event
  // the program received (the triggering shortcut's key), so the window manager takes it for the
  // user's own request. False when it could not be asked (no such window, not shown).
  virtual bool focus_window(NativeWindow window) = 0;
  // Gives the keyboard to one of the program's own windows as the user's request, at once: the
  // window manager's focus-stealing prevention would refuse it for a moment after the user
  // clicked another program's window (a follow pick's click).
  virtual bool take_keyboard(NativeWindow own) = 0;
  // Moves the keyboard from one of the program's own windows, which holds it, straight to another
  // window (of its own, or the other program's that had it before), before `from` goes away: a
  // window manager hands the keyboard of a vanished window to another program's window, or for a
  // moment to none, when the server drops every key. `to` 0: to the window under the pointer,
  // until the window manager, which hears of it, chooses the next window. False when `from` does
  // not hold the keyboard; nothing is asked then.
  virtual bool pass_keyboard(NativeWindow from, NativeWindow to) = 0;

  // The top-level windows a user would take for application windows, topmost first (desktop,
  // panels, menus and other helper windows left out). Any thread.
  virtual std::vector<WindowInfo> stacked_windows() = 0;

  // --- the program's own windows (UI thread)
  // Keeps the window out of the taskbar, pagers and the task switcher as a tool (utility)
  // window; the window manager's view of it is checked again after every map.
  virtual std::expected<void, std::string> make_tool_window(NativeWindow window) = 0;
  // Only the program places and sizes the window: the window manager offers the user no move,
  // resize, minimise or maximise for it, by mouse, keys or its window menu, and its bindings of
  // Alt with a button do not take the window's presses (Alt+drag reaches the page).
  virtual std::expected<void, std::string> hold_in_place(NativeWindow window) = 0;

  // Leaves the window out of screen grabs (or puts it back); an error where the desktop cannot.
  virtual std::expected<void, std::string> set_capture_excluded(NativeWindow window, bool excluded) = 0;
  // Whether a window left out of screen grabs stays on screen meanwhile, so that a capture may
  // keep the overlay up while it grabs. Any thread.
  virtual bool can_exclude_from_capture() const = 0;

  // --- cursor confinement (UI thread)
  // Keeps the pointer inside `rect` (moved inside first) until release_cursor(); a new call
  // replaces the rectangle.
  virtual std::expected<void, std::string> confine_cursor(PhysicalRect rect) = 0;
  // Frees the pointer; harmless when it is free.
  virtual void release_cursor() = 0;
};

}  // namespace scorvel::platform
