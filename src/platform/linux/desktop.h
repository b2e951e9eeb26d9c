#pragma once
// The desktop through an X connection of its own, so it answers on any thread: monitors from
// RandR (physical pixels of the root window), the pointer position, other windows' EWMH
// properties and the pointer barriers that confine the cursor (they go with the connection, so
// the server lifts them even when the program dies). Focus requests and tool-window styles go
// through GDK's display on the UI thread.

#include <map>
#include <mutex>
#include <string_view>

#include "platform/desktop.h"
#include "platform/hotkeys.h"
#include "platform/linux/handles.h"

struct xcb_connection_t;

namespace scorvel::platform::linux_backend {

class LinuxDesktop final : public Desktop {
 public:
  LinuxDesktop() = default;
  ~LinuxDesktop() override;
  LinuxDesktop(const LinuxDesktop&) = delete;
  LinuxDesktop& operator=(const LinuxDesktop&) = delete;

  // In RandR order; empty without a display. The scale is GDK's (GDK_SCALE), else 1.
  std::vector<Monitor> monitors() override;
  std::optional<PhysicalPoint> cursor_position() override;

  // Windows (window_state.cpp): EWMH properties through the same connection.
  std::optional<WindowInfo> foreground_window() override;
  std::optional<WindowInfo> window_info(NativeWindow window) override;
  std::optional<NativeWindow> top_level_at(PhysicalPoint point) override;
  std::optional<PhysicalPoint> client_origin(NativeWindow window) override;
  bool focus_window(NativeWindow window) override;
  bool take_keyboard(NativeWindow own) override;
  bool pass_keyboard(NativeWindow from, NativeWindow to) override;
  // _NET_CLIENT_LIST_STACKING reversed (XQueryTree without a window manager); the properties of
  // all windows are asked for at once and read afterwards.
  std::vector<WindowInfo> stacked_windows() override;
  std::expected<void, std::string> make_tool_window(NativeWindow window) override;
  // Motif functions: close only.
  std::expected<void, std::string> hold_in_place(NativeWindow window) override;
  // X11 cannot keep a window out of another client's image: always an error.
  std::expected<void, std::string> set_capture_excluded(NativeWindow window, bool excluded) override;
  // X11 has no such exclusion: the overlay is hidden before a grab.
  bool can_exclude_from_capture() const override { return false; }

  // Cursor confinement (pointer_barriers.cpp).
  std::expected<void, std::string> confine_cursor(PhysicalRect rect) override;
  void release_cursor() override;

  // Focus requests carry the time of the last key event these shortcuts received.
  void stamp_focus_with(const Hotkeys* hotkeys) { hotkeys_ = hotkeys; }

 private:
  // Connects on first use and again after the connection broke; the caller holds mutex_.
  bool connect();

  // The caller holds mutex_ and is connected.
  unsigned atom(std::string_view name);
  std::optional<WindowInfo> read_window(unsigned window);
  bool has_wm_state(unsigned window);
  void remove_barriers();
  // GTK's "destroy" of a tool window: its watch goes.
  static void on_tool_window_destroyed(void* widget, void* context);

  struct ToolWindowWatch {
    SignalConnection mapped;
    SignalConnection destroyed;
  };

  std::mutex mutex_;
  std::map<std::string, unsigned, std::less<>> atoms_;
  xcb_connection_t* xfixes_connection_ = nullptr;  // the connection the barriers belong to
  std::vector<unsigned> barriers_;
  // UI thread only.
  std::map<NativeWindow, ToolWindowWatch> tool_windows_;
  const Hotkeys* hotkeys_ = nullptr;
  xcb_connection_t* connection_ = nullptr;
  unsigned root_ = 0;
  int root_width_ = 0;
  int root_height_ = 0;
};

}  // namespace scorvel::platform::linux_backend
