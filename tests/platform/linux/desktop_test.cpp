// Monitors and pointer from the private X server (one RandR screen).

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <thread>

#include "platform/linux/desktop.h"

namespace scorvel::platform::linux_backend {
namespace {

// Moves the pointer over a separate X connection, then checks that LinuxDesktop reports that
// position and monitors that fit the root window. The helper returns the root's size, so the
// expected values come from the server itself. Both queries run on the test's thread and on a
// second one.
struct Screen {
  int width = 0;
  int height = 0;
};

Screen root_size_and_warp(int x, int y) {
  int number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &number);
  // The iterator starts at screen 0, so `number` steps reach the display's default screen.
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < number; ++i) xcb_screen_next(&it);
  const Screen screen{it.data->width_in_pixels, it.data->height_in_pixels};
  xcb_warp_pointer(c, XCB_NONE, it.data->root, 0, 0, 0, 0, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // round trip: the warp is done
  xcb_disconnect(c);
  return screen;
}

TEST(LinuxDesktop, MonitorsCoverTheScreenAndThePointerIsWhereItWasPut) {
  const auto screen = root_size_and_warp(123, 45);
  LinuxDesktop desktop;

  std::vector<Monitor> from_worker;
  // Both threads query the same object at once; `from_worker` may be read only after the join.
  std::thread worker([&] { from_worker = desktop.monitors(); });
  const auto monitors = desktop.monitors();
  worker.join();

  ASSERT_FALSE(monitors.empty());
  EXPECT_EQ(monitors.size(), from_worker.size());
  int primaries = 0;
  for (const auto& monitor : monitors) {
    EXPECT_GT(monitor.bounds.width, 0);
    EXPECT_LE(monitor.bounds.x + monitor.bounds.width, screen.width);
    EXPECT_LE(monitor.bounds.y + monitor.bounds.height, screen.height);
    EXPECT_GT(monitor.work_area.width, 0);
    EXPECT_GE(monitor.scale_factor, 1.0);
    primaries += monitor.primary ? 1 : 0;
  }
  // No primary at all is accepted, two are not.
  EXPECT_LE(primaries, 1);
  if (monitors.size() == 1) {
    EXPECT_EQ(monitors[0].bounds, (PhysicalRect{0, 0, screen.width, screen.height}));
  }

  EXPECT_EQ(desktop.cursor_position(), (PhysicalPoint{123, 45}));
  // A new position, so a remembered (123, 45) would fail the check from the other thread.
  root_size_and_warp(7, 8);
  std::optional<PhysicalPoint> from_thread;
  std::thread([&] { from_thread = desktop.cursor_position(); }).join();
  EXPECT_EQ(from_thread, (PhysicalPoint{7, 8}));
}

}  // namespace
}  // namespace scorvel::platform::linux_backend
