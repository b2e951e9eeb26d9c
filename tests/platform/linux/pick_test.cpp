// Picking another program's window on the private desktop: a click anywhere is seen by the watch
// and still reaches the window under the pointer, and the point names the window the window
// manager manages, from a child window or from the frame's title bar alike.

#include "x_session.h"

#include <future>

#include "platform/linux/click_watch.h"
#include "platform/linux/desktop.h"

namespace scorvel::platform::linux_backend {
namespace {

using namespace std::chrono_literals;
using x_session::OtherClient;
using x_session::pump_until;

class LinuxPickTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(x_session::require_desktop()); }

  // Another program's managed window at (x, y) with a child covering its lower half.
  std::pair<Window, Window> open_with_child(int x, int y) {
    const Window top = other.make_window(x, y, 300, 200, 4321, ButtonPressMask);
    const Window child = XCreateSimpleWindow(other.display(), top, 0, 100, 300, 100, 0, 0, 0x808080);
    XSelectInput(other.display(), child, ButtonPressMask);
    XMapWindow(other.display(), child);
    other.map(top);
    EXPECT_TRUE(pump_until([&] {
      auto info = desktop.window_info(top);
      return info && info->visible && info->frame.top > 0;
    })) << "the window manager never framed the window";
    return {top, child};
  }

  OtherClient other;
  LinuxDesktop desktop;
};

TEST_F(LinuxPickTest, ThePointNamesTheManagedWindowFromAChildOrTheTitleBar) {
  auto [top, child] = open_with_child(400, 300);
  const auto info = desktop.window_info(top);
  ASSERT_TRUE(info);
  const int client_y = info->rect.y + info->frame.top;
  EXPECT_EQ(desktop.top_level_at({450, client_y + 150}), NativeWindow(top)) << "on the child";
  EXPECT_EQ(desktop.top_level_at({450, client_y + 20}), NativeWindow(top)) << "on the client";
  EXPECT_EQ(desktop.top_level_at({450, info->rect.y + info->frame.top / 2}), NativeWindow(top)) << "on the title bar";
  (void)child;
  XDestroyWindow(other.display(), top);
  other.sync();
}

TEST_F(LinuxPickTest, AClickIsSeenAndStillReachesTheWindowBelow) {
  auto [top, child] = open_with_child(100, 100);
  const auto info = desktop.window_info(top);
  ASSERT_TRUE(info);
  const int x = 150, y = info->rect.y + info->frame.top + 150;
  other.move_to(x, y);

  LinuxClickWatch watch;
  std::stop_source stop;
  std::promise<void> armed;
  auto listening = armed.get_future();
  auto waited = std::async(std::launch::async, [&] {
    return watch.wait_for_click(20s, stop.get_token(), [&] { armed.set_value(); });
  });
  // Clicked once, when the watch says it listens.
  ASSERT_EQ(listening.wait_for(10s), std::future_status::ready) << "the watch never listened";
  other.click();
  ASSERT_EQ(waited.wait_for(10s), std::future_status::ready) << "the click went unseen";
  const auto result = waited.get();
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ(**result, (PhysicalPoint{x, y}));
  EXPECT_TRUE(other.wait_event(child, ButtonPress)) << "the click was taken from the window";
  XDestroyWindow(other.display(), top);
  other.sync();
}

TEST_F(LinuxPickTest, TheWaitEndsEmptyAtItsTimeOutOrWhenStopped) {
  LinuxClickWatch watch;
  auto timed_out = watch.wait_for_click(50ms, {}, {});
  ASSERT_TRUE(timed_out.has_value()) << timed_out.error();
  EXPECT_FALSE(timed_out->has_value());

  std::stop_source stop;
  auto waited = std::async(std::launch::async, [&] { return watch.wait_for_click(60s, stop.get_token(), {}); });
  stop.request_stop();
  ASSERT_EQ(waited.wait_for(10s), std::future_status::ready) << "a stop request does not end the wait";
  auto stopped = waited.get();
  ASSERT_TRUE(stopped.has_value());
  EXPECT_FALSE(stopped->has_value());
}

}  // namespace
}  // namespace scorvel::platform::linux_backend
