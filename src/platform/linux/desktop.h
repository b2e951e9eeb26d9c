#pragma once
// The desktop through an X connection of its own, so it answers on any thread: monitors from
// RandR (physical pixels of the root window) and the pointer position.

#include <mutex>

#include "platform/desktop.h"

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
  std::optional<PhysicalPoint> client_origin(NativeWindow window) override;
  bool focus_window(NativeWindow window) override;
  std::expected<void, std::string> make_tool_window(NativeWindow window) override;

  // Cursor confinement (pointer_barriers.cpp).
  std::expected<void, std::string> confine_cursor(PhysicalRect rect) override;
  void release_cursor() override;

 private:
  // Connects on first use and again after the connection broke; the caller holds mutex_.
  bool connect();

  std::mutex mutex_;
  xcb_connection_t* connection_ = nullptr;
  unsigned root_ = 0;
  int root_width_ = 0;
  int root_height_ = 0;
};

}  // namespace scorvel::platform::linux_backend
