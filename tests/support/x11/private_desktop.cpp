// Every test under X (label xvfb) runs inside the private desktop that scripts/test provides: an
// X server, a window manager and a compositor. This check is linked into each of them, so that a
// missing piece fails the run instead of letting its tests skip and count as passed.

// gtest first: Xlib's macros (None, Bool) would break its declarations.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
// clang-format on

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// The root's _NET_SUPPORTING_WM_CHECK window, which names itself the same way.
bool window_manager_running(Display* display) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  auto child_of = [&](Window window) -> Window {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    Window found = None;
    if (XGetWindowProperty(display, window, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &left, &data) ==
            Success &&
        data && type == XA_WINDOW && format == 32 && count == 1) {
      found = *reinterpret_cast<Window*>(data);
    }
    if (data) XFree(data);
    return found;
  };
  const Window child = child_of(DefaultRootWindow(display));
  return child != None && child_of(child) == child;
}

bool compositor_running(Display* display) {
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  return XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != None;
}

class PrivateDesktop : public ::testing::Environment {
 public:
  // A fatal failure here would have GoogleTest report every test as skipped, which CTest counts
  // as passed: the run ends as failed instead.
  [[noreturn]] static void fail_run(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::fflush(stderr);
    std::exit(1);
  }

  void SetUp() override {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) fail_run("no DISPLAY: tests under X run inside the private desktop of scripts/test");
    Display* display = XOpenDisplay(nullptr);
    if (!display) fail_run(std::string("cannot open the X display ") + name);
    // The window manager and the compositor may still be taking the screen when the first test
    // starts: wait for them, generously, as the loaded machine may need.
    bool manager = false, compositor = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(manager && compositor) && std::chrono::steady_clock::now() < until) {
      manager = window_manager_running(display);
      compositor = compositor_running(display);
      if (!(manager && compositor)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XCloseDisplay(display);
    EXPECT_TRUE(manager) << "no window manager on " << name << " (scripts/test starts openbox)";
    EXPECT_TRUE(compositor) << "no compositor on " << name << " (scripts/test starts picom)";
  }
};

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new PrivateDesktop);

}  // namespace
