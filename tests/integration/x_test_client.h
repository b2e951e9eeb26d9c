#pragma once
// An X client of the test's own for tests and benchmarks against the real program: keys, pointer
// moves and clicks through XTest, screen pixels, and the program's mapped top-level windows as
// the window manager lists them; and xclip holding an image on the clipboard. Windows come and go
// while it looks: requests about a window that is gone are not errors.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "x_desk.h"

namespace scorvel::testing::x11 {

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool near(Rgb o) const { return std::abs(r - o.r) <= 8 && std::abs(g - o.g) <= 8 && std::abs(b - o.b) <= 8; }
};

inline int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

class XTestClient : public program::XDesk {
 public:
  XTestClient() { XSetErrorHandler(ignore_x_errors); }

  Rgb pixel(int x, int y) {
    XImage* image = XGetImage(display(), root(), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return {-100, -100, -100};
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return {int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff)};
  }

  struct Placed {
    Window window = 0;
    int x = 0, y = 0, width = 0, height = 0;
  };
  // The program's mapped top-level windows, bottom first.
  std::vector<Placed> mapped_windows_of(pid_t pid) {
    std::vector<Placed> found;
    for (long item : property(root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW, 4096)) {
      const auto window = static_cast<Window>(item);
      auto owner = property(window, "_NET_WM_PID", XA_CARDINAL, 1);
      if (owner.size() != 1 || static_cast<pid_t>(owner[0]) != pid) continue;
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display(), window, &attributes) || attributes.map_state != IsViewable) continue;
      Window child;
      Placed placed{window, 0, 0, attributes.width, attributes.height};
      XTranslateCoordinates(display(), window, root(), 0, 0, &placed.x, &placed.y, &child);
      found.push_back(placed);
    }
    return found;
  }
  Window active_window() {
    auto active = property(root(), "_NET_ACTIVE_WINDOW", XA_WINDOW, 1);
    return active.empty() ? 0 : static_cast<Window>(active[0]);
  }
  // A press at (x0, y0), a move there from in 20 steps and the release at (x1, y1).
  void drag(int x0, int y0, int x1, int y1) {
    move_to(x0, y0);
    button(1, true);
    for (int i = 1; i <= 20; ++i) {
      move_to(x0 + (x1 - x0) * i / 20, y0 + (y1 - y0) * i / 20);
      usleep(10000);
    }
    button(1, false);
  }

  // The keyboard focus is `window` or inside it: keys pressed now go there. (The window manager
  // may name a window active before it has moved the focus to it.)
  bool has_keyboard_focus(Window window) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display(), &focus, &revert);
    while (focus != 0 && focus != PointerRoot && focus != root()) {
      if (focus == window) return true;
      Window root_return = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display(), focus, &root_return, &parent, &children, &count)) return false;
      if (children) XFree(children);
      focus = parent;
    }
    return false;
  }
};

// xclip serving one PNG on the clipboard until it is stopped.
class ClipboardOwner {
 public:
  explicit ClipboardOwner(const std::filesystem::path& png) {
    std::string program = "/usr/bin/xclip";
    std::vector<std::string> args = {program, "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", png.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ClipboardOwner() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace scorvel::testing::x11
