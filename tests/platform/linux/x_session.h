#pragma once
// Helpers for backend tests under the private desktop: GTK on the test thread (the UI thread),
// and a second X client that plays the user (XTest) and other programs (their windows, their key
// grabs).

// GoogleTest before X: X's macros (None, Bool) would break its names.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
// clang-format on
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace scorvel::platform::linux_backend::x_session {

// Runs the GLib loop of the test thread until `done` holds; false after `limit`.
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The other program: its own connection to the same server.
class OtherClient {
 public:
  OtherClient() : display_(XOpenDisplay(nullptr)) {}
  ~OtherClient() {
    if (display_) XCloseDisplay(display_);
  }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  void sync() const { XSync(display_, False); }
  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

  // --- the user, through XTest
  void key(KeySym keysym, bool press) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), press ? True : False, CurrentTime);
    sync();
  }
  void tap(KeySym keysym) {
    key(keysym, true);
    key(keysym, false);
  }
  void move_by(int dx, int dy) {
    XTestFakeRelativeMotionEvent(display_, dx, dy, CurrentTime);
    sync();
  }
  void move_to(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    sync();
  }
  void click() {
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    sync();
  }
  std::pair<int, int> pointer() const {
    Window root_return, child;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display_, root(), &root_return, &child, &x, &y, &wx, &wy, &mask);
    return {x, y};
  }
  unsigned modifier_state() const {
    Window root_return, child;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display_, root(), &root_return, &child, &x, &y, &wx, &wy, &mask);
    return mask;
  }

  // --- another program's key grab: the X error code it got (Success, BadAccess)
  int grab_key(KeySym keysym, unsigned modifiers) {
    static int error_code;
    error_code = Success;
    sync();
    auto* previous = XSetErrorHandler(+[](Display*, XErrorEvent* e) {
      error_code = e->error_code;
      return 0;
    });
    XGrabKey(display_, XKeysymToKeycode(display_, keysym), modifiers, root(), False, GrabModeAsync, GrabModeAsync);
    sync();
    XSetErrorHandler(previous);
    return error_code;
  }

  // --- another program's window
  Window make_window(int x, int y, int width, int height, long pid, long event_mask = 0) {
    Window window = XCreateSimpleWindow(display_, root(), x, y, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), 0, 0, 0xffffff);
    XStoreName(display_, window, "other program");
    if (pid) {
      XChangeProperty(display_, window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&pid), 1);
    }
    // Stay where we are put.
    XSizeHints hints{};
    hints.flags = USPosition | PPosition;
    hints.x = x;
    hints.y = y;
    XSetWMNormalHints(display_, window, &hints);
    XSelectInput(display_, window, event_mask | StructureNotifyMask);
    return window;
  }
  void set_atom_list(Window window, const char* property, const char* value) {
    Atom item = atom(value);
    XChangeProperty(display_, window, atom(property), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&item), 1);
  }
  void map(Window window) {
    XMapRaised(display_, window);
    sync();
  }
  // A _NET_WM_STATE change asked of the window manager (1 = add, 0 = remove).
  void wm_state(Window window, long action, const char* state) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("_NET_WM_STATE");
    event.xclient.format = 32;
    event.xclient.data.l[0] = action;
    event.xclient.data.l[1] = static_cast<long>(atom(state));
    event.xclient.data.l[3] = 2;
    XSendEvent(display_, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    sync();
  }
  // The next event of `type` for `window` queued on this connection, waiting for it.
  std::optional<XEvent> wait_event(Window window, int type, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    XEvent event;
    while (std::chrono::steady_clock::now() < deadline) {
      if (XCheckTypedWindowEvent(display_, window, type, &event)) return event;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
  }
  Window parent(Window window) const {
    Window root_return = None, parent_return = None, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display_, window, &root_return, &parent_return, &children, &count);
    if (children) XFree(children);
    return parent_return;
  }
  // No part of the window takes pointer input.
  bool input_shape_empty(Window window) const {
    int count = 0, ordering = 0;
    XRectangle* rectangles = XShapeGetRectangles(display_, window, ShapeInput, &count, &ordering);
    if (rectangles) XFree(rectangles);
    return count == 0;
  }
  Window active_window() const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window active = None;
    if (XGetWindowProperty(display_, root(), XInternAtom(display_, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && count == 1) {
      active = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) XFree(data);
    return active;
  }

 private:
  Display* display_;
};

// The private desktop that scripts/test provides: a display and a window manager. Tests fail
// without them.
inline void require_desktop() {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "GTK cannot open the display";
  OtherClient probe;
  ASSERT_NE(probe.display(), nullptr);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool managed = XGetWindowProperty(probe.display(), probe.root(), probe.atom("_NET_SUPPORTING_WM_CHECK"), 0, 1,
                                          False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                       data && count == 1;
  if (data) XFree(data);
  ASSERT_TRUE(managed) << "no window manager on the display";
}

}  // namespace scorvel::platform::linux_backend::x_session
