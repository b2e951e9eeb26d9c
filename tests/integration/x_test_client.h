#pragma once
// An X client of the test's own for tests and benchmarks against the real program: keys, pointer
// moves and clicks through XTest, pieces of the screen's picture, and the program's mapped
// top-level windows as the window manager lists them; and xclip holding an image on the
// clipboard. Windows come and go while it looks: requests about a window that is gone are not
// errors.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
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
  // Each channel within `tolerance`.
  bool near(Rgb o, int tolerance = 8) const {
    return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance && std::abs(b - o.b) <= tolerance;
  }
};

// A piece of the root window's picture (the compositor's output, overlays included), read at once.
class Grab {
 public:
  Grab(XImage* image, int x, int y) : image_(image), x_(x), y_(y) {}
  bool ok() const { return image_ != nullptr; }
  // Root coordinates; outside the piece (or with no picture) a colour no test expects.
  Rgb at(int x, int y) const {
    if (!image_ || x < x_ || y < y_ || x >= x_ + image_->width || y >= y_ + image_->height) return {-100, -100, -100};
    const unsigned long p = XGetPixel(image_.get(), x - x_, y - y_);
    return {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
  }
  // True when a pixel of the piece within `radius` of (x, y) passes `match`.
  template <typename Match>
  bool near(int x, int y, int radius, Match&& match) const {
    if (!image_) return false;
    for (int py = std::max(y - radius, y_); py <= std::min(y + radius, y_ + image_->height - 1); ++py)
      for (int px = std::max(x - radius, x_); px <= std::min(x + radius, x_ + image_->width - 1); ++px)
        if (match(at(px, py))) return true;
    return false;
  }

 private:
  struct Free {
    void operator()(XImage* image) const { XDestroyImage(image); }
  };
  std::unique_ptr<XImage, Free> image_;
  int x_, y_;
};

inline int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

class XTestClient : public program::XDesk {
 public:
  XTestClient() { XSetErrorHandler(ignore_x_errors); }

  Grab grab(int x, int y, int width, int height) {
    return Grab(XGetImage(display(), root(), x, y, width, height, AllPlanes, ZPixmap), x, y);
  }
  Rgb pixel(int x, int y) { return grab(x, y, 1, 1).at(x, y); }

  struct Placed {
    Window window = 0;
    int x = 0, y = 0, width = 0, height = 0;
  };
  // The program's mapped top-level windows, bottom first. A window the compositor draws fully
  // transparent (the capture layer waiting unseen) is not on the screen for the user: counted
  // only with `with_unseen`.
  std::vector<Placed> mapped_windows_of(pid_t pid, bool with_unseen = false) {
    std::vector<Placed> found;
    for (long item : property(root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW, 4096)) {
      const auto window = static_cast<Window>(item);
      auto owner = property(window, "_NET_WM_PID", XA_CARDINAL, 1);
      if (owner.size() != 1 || static_cast<pid_t>(owner[0]) != pid) continue;
      if (!with_unseen && unseen(window)) continue;
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display(), window, &attributes) || attributes.map_state != IsViewable) continue;
      Window child;
      Placed placed{window, 0, 0, attributes.width, attributes.height};
      XTranslateCoordinates(display(), window, root(), 0, 0, &placed.x, &placed.y, &child);
      found.push_back(placed);
    }
    return found;
  }
  // The program's mapped window `window`, where it stands now; none once it is gone.
  std::optional<Placed> mapped_window_of(pid_t pid, Window window) {
    for (const auto& placed : mapped_windows_of(pid))
      if (placed.window == window) return placed;
    return std::nullopt;
  }
  // A mapped window of the program that is not one of `before` (the newest, if several).
  std::optional<Placed> new_window_of(pid_t pid, const std::set<Window>& before) {
    std::optional<Placed> found;
    for (const auto& placed : mapped_windows_of(pid))
      if (!before.contains(placed.window)) found = placed;
    return found;
  }
  // The program's mapped windows now, to tell the ones that come after.
  std::set<Window> mapped_window_set_of(pid_t pid) {
    std::set<Window> windows;
    for (const auto& placed : mapped_windows_of(pid)) windows.insert(placed.window);
    return windows;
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

  // Some client holds the CLIPBOARD selection: a paste now gets an answer.
  bool clipboard_has_owner() { return clipboard_owner() != None; }
  // The window through which a client holds the CLIPBOARD selection; None when nobody does.
  Window clipboard_owner() { return XGetSelectionOwner(display(), XInternAtom(display(), "CLIPBOARD", False)); }

  // The window holding the keyboard focus, named for a failure's message: its id, its title (or
  // its nearest ancestor's) and the stacking of the managed windows, top first.
  std::string describe_focus() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display(), &focus, &revert);
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", focus);
    std::string text = std::string("focus ") + id;
    for (Window at = focus; at != 0 && at != PointerRoot && at != root();) {
      char* name = nullptr;
      if (XFetchName(display(), at, &name) && name) {
        std::snprintf(id, sizeof id, "0x%lx", at);
        text += std::string(" in '") + name + "' " + id;
        XFree(name);
        break;
      }
      Window root_return = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display(), at, &root_return, &parent, &children, &count)) break;
      if (children) XFree(children);
      at = parent;
    }
    text += "; stacking, top first:";
    auto stacking = property(root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW, 4096);
    for (auto item = stacking.rbegin(); item != stacking.rend(); ++item) {
      char* name = nullptr;
      std::snprintf(id, sizeof id, " 0x%lx", static_cast<unsigned long>(*item));
      text += id;
      if (XFetchName(display(), static_cast<Window>(*item), &name) && name) {
        text += std::string(" '") + name + "'";
        XFree(name);
      }
      if (unseen(static_cast<Window>(*item))) text += " (unseen)";
    }
    return text;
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

// A program of the desktop (xclip, a tray host, a terminal) running for the time of a test, its
// output dropped; stopped with SIGTERM and reaped at the end or by stop(). `args[0]` is looked up
// in PATH when it has no slash.
class BackgroundProgram {
 public:
  explicit BackgroundProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;
  ~BackgroundProgram() { stop(); }
  pid_t pid() const { return pid_; }
  // True once the program has ended by itself (it is then reaped, and not stopped again).
  bool ended() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    return pid_ <= 0;
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// xclip serving one PNG on the clipboard until it is stopped.
class ClipboardOwner : public BackgroundProgram {
 public:
  explicit ClipboardOwner(const std::filesystem::path& png)
      : BackgroundProgram({"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", png.string()}) {}
};

}  // namespace scorvel::testing::x11
