// Cursor confinement with XFixes pointer barriers: four lines around the rectangle that the
// pointer cannot cross. They belong to the desktop's own connection, so the server removes them
// with it, also when the program ends without releasing them.

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>

#include "platform/linux/desktop.h"

namespace scorvel::platform::linux_backend {

void LinuxDesktop::remove_barriers() {
  if (connection_ && connection_ == xfixes_connection_ && !barriers_.empty()) {
    for (auto barrier : barriers_) xcb_xfixes_delete_pointer_barrier(connection_, barrier);
    // A round trip: the pointer is free when we return, before any motion another client causes.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }
  barriers_.clear();
}

std::expected<void, std::string> LinuxDesktop::confine_cursor(PhysicalRect rect) {
  if (rect.width <= 0 || rect.height <= 0) return std::unexpected(std::string("empty rectangle"));
  std::lock_guard lock(mutex_);
  if (!connect()) return std::unexpected(std::string("no X display"));
  if (xfixes_connection_ != connection_) {
    barriers_.clear();  // they went with the old connection
    auto version = own_reply(xcb_xfixes_query_version_reply(connection_, xcb_xfixes_query_version(connection_, 5, 0), nullptr));
    if (!version || version->major_version < 5) return std::unexpected(std::string("the X server has no pointer barriers"));
    xfixes_connection_ = connection_;
  }
  remove_barriers();

  // X coordinates of the root window are never negative.
  const int left = std::max(rect.x, 0);
  const int top = std::max(rect.y, 0);
  const int right = std::min(rect.x + rect.width, 0xffff);
  const int bottom = std::min(rect.y + rect.height, 0xffff);
  if (right <= left || bottom <= top) return std::unexpected(std::string("the rectangle lies outside the screen"));

  // Barriers only stop motion across them: the pointer goes inside first.
  if (auto pointer = own_reply(xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr))) {
    const int x = std::clamp<int>(pointer->root_x, left, right - 1);
    const int y = std::clamp<int>(pointer->root_y, top, bottom - 1);
    if (x != pointer->root_x || y != pointer->root_y)
      xcb_warp_pointer(connection_, XCB_NONE, root_, 0, 0, 0, 0, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
  }

  struct Line {
    int x1, y1, x2, y2;
    std::uint32_t open;  // the direction the barrier lets through (back inside)
  };
  const Line lines[] = {
      {left, top, left, bottom, XCB_XFIXES_BARRIER_DIRECTIONS_POSITIVE_X},
      {right, top, right, bottom, XCB_XFIXES_BARRIER_DIRECTIONS_NEGATIVE_X},
      {left, top, right, top, XCB_XFIXES_BARRIER_DIRECTIONS_POSITIVE_Y},
      {left, bottom, right, bottom, XCB_XFIXES_BARRIER_DIRECTIONS_NEGATIVE_Y},
  };
  std::vector<xcb_void_cookie_t> cookies;
  for (const auto& line : lines) {
    const auto barrier = xcb_generate_id(connection_);
    cookies.push_back(xcb_xfixes_create_pointer_barrier_checked(
        connection_, barrier, root_, static_cast<std::uint16_t>(line.x1), static_cast<std::uint16_t>(line.y1),
        static_cast<std::uint16_t>(line.x2), static_cast<std::uint16_t>(line.y2), line.open, 0, nullptr));
    barriers_.push_back(barrier);
  }
  std::optional<int> failure;
  for (auto cookie : cookies) {
    if (auto* error = xcb_request_check(connection_, cookie)) {
      failure = error->error_code;
      std::free(error);
    }
  }
  if (failure) {
    remove_barriers();
    return std::unexpected("the X server refused a pointer barrier (error " + std::to_string(*failure) + ")");
  }
  return {};
}

void LinuxDesktop::release_cursor() {
  std::lock_guard lock(mutex_);
  remove_barriers();
}

}  // namespace scorvel::platform::linux_backend
