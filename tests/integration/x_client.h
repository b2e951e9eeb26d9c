#pragma once
// An X client of a test's own on the private desktop: keys and pointer through XTest (x_input.h),
// and the window manager's view of other clients' windows (their list and owners).

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "x_input.h"

namespace scorvel::testing::x11 {

class XClient {
 public:
  XClient() : display_(XOpenDisplay(nullptr)) {}
  ~XClient() {
    if (display_) XCloseDisplay(display_);
  }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }

  void keys(std::initializer_list<KeySym> chord) { xinput::keys(display_, chord); }
  void move_to(int x, int y) { xinput::move_to(display_, x, y); }

  // The root's window list under `atom` ("_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING").
  std::vector<Window> window_list(const char* atom) {
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    std::vector<Window> out;
    if (XGetWindowProperty(display_, root(), XInternAtom(display_, atom, False), 0, 4096, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
      auto* windows = reinterpret_cast<Window*>(data);
      out.assign(windows, windows + count);
    }
    if (data) XFree(data);
    return out;
  }
  std::optional<unsigned long> pid_of(Window window) {
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    std::optional<unsigned long> pid;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data && count == 1)
      pid = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return pid;
  }

 protected:
  Display* display_;
};

}  // namespace scorvel::testing::x11
