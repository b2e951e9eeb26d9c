#pragma once
// The user at the private desktop, for tests against the real program: keys and clicks through
// XTest on a connection of the test's own, plain windows of its own, and what the server and the
// window manager say about windows.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "x_input.h"

namespace scorvel::testing::program {

// Windows come and go while a check looks at them: a question about one that is gone is no error
// for as long as this stands.
class QuietXErrors {
 public:
  explicit QuietXErrors(Display* display) : display_(display) {
    XSync(display_, False);
    previous_ = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~QuietXErrors() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  QuietXErrors(const QuietXErrors&) = delete;
  QuietXErrors& operator=(const QuietXErrors&) = delete;

 private:
  Display* display_;
  int (*previous_)(Display*, XErrorEvent*);
};

class XDesk {
 public:
  XDesk() : display_(XOpenDisplay(nullptr)) {
    if (display_) release_what_an_earlier_check_left_down();
  }
  ~XDesk() {
    if (display_) XCloseDisplay(display_);
  }
  XDesk(const XDesk&) = delete;
  XDesk& operator=(const XDesk&) = delete;

  Display* display() const { return display_; }

  // Keys and buttons are the server's, shared by every check on the desktop: one an earlier check
  // left down would change what this one presses. Released, and named on standard error.
  void release_what_an_earlier_check_left_down() {
    char keymap[32];
    XQueryKeymap(display_, keymap);
    for (int code = 8; code < 256; ++code)
      if (keymap[code / 8] & (1 << (code % 8))) {
        std::fprintf(stderr, "key %d was left down; released\n", code);
        XTestFakeKeyEvent(display_, static_cast<unsigned>(code), False, CurrentTime);
      }
    const unsigned mask = query_pointer().mask;
    for (unsigned number = 1; number <= 5; ++number)
      if (mask & (Button1Mask << (number - 1))) {
        std::fprintf(stderr, "button %u was left down; released\n", number);
        XTestFakeButtonEvent(display_, number, False, CurrentTime);
      }
    XSync(display_, False);
  }
  Window root() const { return DefaultRootWindow(display_); }

  void keys(std::initializer_list<KeySym> chord) { xinput::keys(display_, chord); }
  void move_to(int x, int y) { xinput::move_to(display_, x, y); }
  void move_by(int dx, int dy) { xinput::move_by(display_, dx, dy); }
  void button(unsigned number, bool down) { xinput::button(display_, number, down); }
  void click(unsigned number = 1) { xinput::click(display_, number); }

  // A plain window of one colour at (x, y), placed where it asks: something on the desktop.
  // It selects `events`. Returned once it is on the screen (see show()); a window that never
  // shows is named on standard error, and the check's own look at the screen fails.
  Window open_window(int x, int y, int width, int height, unsigned long rgb, long events = NoEventMask) {
    Window window = placed_window(x, y, width, height, rgb);
    if (events != NoEventMask) XSelectInput(display_, window, events);
    if (!show(window)) std::fprintf(stderr, "window 0x%lx never showed\n", window);
    return window;
  }

  // The waits for what the screen shows. The compositor paints the server's windows into the
  // screen's picture a while after they change: a read of the screen right after a window was
  // mapped or unmapped may still show the frame from before. So a check waits for the change at
  // its source (the server's map state, the window manager's frame included) and then for a
  // frame the compositor painted after it (painted()); pixels read after that are current.
  static constexpr std::chrono::milliseconds kScreenDeadline{30000};

  // Maps `window` and waits until the screen shows it: the window manager has mapped it in its
  // frame (the server calls it viewable) and the compositor has painted it.
  bool show(Window window, std::chrono::milliseconds deadline = kScreenDeadline) {
    XMapWindow(display_, window);
    XSync(display_, False);
    return until([&] { return viewable(window); }, deadline) && painted(deadline);
  }
  // Unmaps `window` and waits until the screen no longer shows it: the window and the window
  // manager's frame around it are unmapped (or gone) and the compositor has painted since.
  bool hide(Window window, std::chrono::milliseconds deadline = kScreenDeadline) {
    const Window frame = top_level(window);
    XUnmapWindow(display_, window);
    XSync(display_, False);
    return until([&] { return !mapped(window) && !mapped(frame); }, deadline) && painted(deadline);
  }
  // The compositor draws `window` fully transparent (a window of the program waiting unseen, the
  // capture layer between captures): mapped, but not on the screen for the user.
  bool unseen(Window window) {
    const auto opacity = property(window, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL, 1);
    return opacity.size() == 1 && (static_cast<unsigned long>(opacity[0]) & 0xffffffffUL) == 0;
  }
  // The server shows `window`: it and every window it lies in are mapped.
  bool viewable(Window window) {
    QuietXErrors quiet(display_);
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
  }
  // The child of the root that holds `window`: the window manager's frame around a managed window,
  // the window itself when it is unmanaged.
  Window top_level(Window window) {
    QuietXErrors quiet(display_);
    for (Window at = window;;) {
      Window root_return = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, at, &root_return, &parent, &children, &count)) return at;
      if (children) XFree(children);
      if (parent == root() || parent == None) return at;
      at = parent;
    }
  }

  // Waits until the compositor has painted a frame after everything the server has done so far.
  // A mark of its own (one pixel at the screen's bottom-right corner, on top, in a colour the
  // screen does not show there) is mapped; the compositor takes the server's events in order and
  // paints all it has taken in one frame, so once the screen shows the mark, every change made
  // before it is on the screen too. The mark goes again at once. Without a compositor the server
  // draws the mark itself and the wait ends at once.
  bool painted(std::chrono::milliseconds deadline = kScreenDeadline) {
    const int screen = DefaultScreen(display_);
    const int x = DisplayWidth(display_, screen) - 1, y = DisplayHeight(display_, screen) - 1;
    const unsigned long before = root_pixel(x, y);
    unsigned long mark = 0;
    for (int shift : {0, 8, 16}) mark |= (((before >> shift) & 0xff) < 0x80 ? 0xfful : 0ul) << shift;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = mark;
    const Window window = XCreateWindow(display_, root(), x, y, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display_, window);
    XSync(display_, False);
    const bool shown = until([&] {
      if (root_pixel(x, y) == mark) return true;
      XRaiseWindow(display_, window);  // a window raised since may cover it
      XSync(display_, False);
      return false;
    }, deadline);
    XDestroyWindow(display_, window);
    XSync(display_, False);
    if (!shown) std::fprintf(stderr, "the compositor never painted the mark\n");
    return shown;
  }

  // A window of one colour that takes the keyboard like a terminal: it asks the window manager
  // for the input focus (WM_HINTS input) and selects key and focus events. Returned once it is on
  // the screen, like open_window().
  Window open_typing_window(int x, int y, int width, int height, unsigned long rgb) {
    Window window = placed_window(x, y, width, height, rgb);
    XWMHints wm{};
    wm.flags = InputHint | StateHint;
    wm.input = True;
    wm.initial_state = NormalState;
    XSetWMHints(display_, window, &wm);
    XStoreName(display_, window, "typing window");
    XSelectInput(display_, window, KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask);
    if (!show(window)) std::fprintf(stderr, "window 0x%lx never showed\n", window);
    return window;
  }

  // The pointer is at (x, y) on the root. XTest's moves queue behind a click the window manager
  // still holds (its click-to-focus grab freezes the pointer, not the keyboard): a key pressed
  // before the move has landed finds the pointer where it was.
  bool pointer_at(int x, int y) {
    const Pointer pointer = query_pointer();
    return pointer.on_screen && pointer.x == x && pointer.y == y;
  }

  // A click now lands in `window` (or a window inside it): the server's own view of the windows
  // under the pointer, input shapes included. A window that just made itself click-through still
  // takes clicks until the window manager has shaped its frame to match.
  bool pointer_over(Window window) {
    for (Window at = root(); at != None;) {
      if (at == window) return true;
      Window root_return = 0, child = None;
      int rx = 0, ry = 0, wx = 0, wy = 0;
      unsigned mask = 0;
      if (!XQueryPointer(display_, at, &root_return, &child, &rx, &ry, &wx, &wy, &mask)) return false;
      at = child;
    }
    return false;
  }

  // What the pointer is over, outermost first, and whether a client holds it grabbed, for a
  // failure's message.
  std::string pointer_report() {
    std::string text = "the pointer is over";
    char id[32];
    for (Window at = root(); at != None;) {
      Window root_return = 0, child = None;
      int rx = 0, ry = 0, wx = 0, wy = 0;
      unsigned mask = 0;
      if (!XQueryPointer(display_, at, &root_return, &child, &rx, &ry, &wx, &wy, &mask)) break;
      if (child == None) break;
      std::snprintf(id, sizeof id, " 0x%lx", child);
      text += id;
      at = child;
    }
    const int grabbed = XGrabPointer(display_, root(), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                                     None, CurrentTime);
    if (grabbed == GrabSuccess) XUngrabPointer(display_, CurrentTime);
    XSync(display_, False);
    text += grabbed == AlreadyGrabbed ? "; another client holds the pointer grabbed" : "; nobody holds the pointer";
    return text;
  }

  // No client holds the keyboard grabbed: the window manager's key bindings see the keys pressed
  // now (a client's grab takes every key first). Asked by grabbing it for a moment.
  bool keyboard_free() {
    const int grabbed = XGrabKeyboard(display_, root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (grabbed == GrabSuccess) XUngrabKeyboard(display_, CurrentTime);
    XSync(display_, False);
    return grabbed != AlreadyGrabbed;
  }
  // The same, for a failure's message.
  std::string keyboard_report() {
    return keyboard_free() ? "nobody holds the keyboard" : "another client holds the keyboard grabbed";
  }

  // The server's input focus: a window, None or PointerRoot.
  Window input_focus() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
  }

  // The window manager's managed windows, bottom to top.
  std::vector<Window> stacking() {
    std::vector<Window> out;
    for (long window : property(root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW, 4096))
      out.push_back(static_cast<Window>(window));
    return out;
  }
  std::optional<unsigned long> pid_of(Window window) {
    auto pid = property(window, "_NET_WM_PID", XA_CARDINAL, 1);
    if (pid.size() != 1) return std::nullopt;
    return static_cast<unsigned long>(pid[0]);
  }
  // The 32-bit items of a property (Xlib hands them as longs).
  std::vector<long> property(Window window, const char* name, Atom type, long length) {
    std::vector<long> out;
    Atom actual;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, length, False, type, &actual,
                           &format, &count, &after, &data) == Success &&
        data && format == 32) {
      auto* items = reinterpret_cast<long*>(data);
      out.assign(items, items + count);
    }
    if (data) XFree(data);
    return out;
  }

  // The desktop the window manager shows, and the one it keeps `window` on (-1 when it says none).
  long current_desktop() {
    const auto on = property(root(), "_NET_CURRENT_DESKTOP", XA_CARDINAL, 1);
    return on.empty() ? -1L : on[0];
  }
  long desktop_of(Window window) {
    const auto on = property(window, "_NET_WM_DESKTOP", XA_CARDINAL, 1);
    return on.empty() ? -1L : on[0];
  }
  // Asks the window manager to show desktop `n`, as a pager does, and waits up to `limit` for it.
  bool show_desktop(long n, std::chrono::milliseconds limit) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = root();
    event.xclient.message_type = XInternAtom(display_, "_NET_CURRENT_DESKTOP", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = n;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display_);
    for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
      if (current_desktop() == n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return current_desktop() == n;
  }

  // The root's picture at (x, y) as 0xRRGGBB.
  unsigned long root_pixel(int x, int y) {
    XImage* image = XGetImage(display_, root(), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return ~0ul;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return pixel;
  }

 private:
  bool until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
  // Mapped, whether or not its parents are: false once it is unmapped or gone.
  bool mapped(Window window) {
    QuietXErrors quiet(display_);
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state != IsUnmapped;
  }

  // Where the pointer is on the root and which buttons and modifiers are down.
  struct Pointer {
    bool on_screen = false;
    int x = 0, y = 0;
    unsigned mask = 0;
  };
  Pointer query_pointer() {
    Pointer pointer;
    Window root_return = 0, child = 0;
    int wx = 0, wy = 0;
    pointer.on_screen =
        XQueryPointer(display_, root(), &root_return, &child, &pointer.x, &pointer.y, &wx, &wy, &pointer.mask);
    return pointer;
  }

  // Unmapped, with the position and size the window manager is to keep.
  Window placed_window(int x, int y, int width, int height, unsigned long rgb) {
    Window window = XCreateSimpleWindow(display_, root(), x, y, width, height, 0, 0, rgb);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(display_, window, &hints);
    return window;
  }

  Display* display_;
};

// Whatever a check that switches desktops does, the next one starts on the first desktop.
class FirstDesktopAtEnd {
 public:
  explicit FirstDesktopAtEnd(XDesk& desk) : desk_(desk) {}
  ~FirstDesktopAtEnd() { (void)desk_.show_desktop(0, std::chrono::seconds(20)); }
  FirstDesktopAtEnd(const FirstDesktopAtEnd&) = delete;
  FirstDesktopAtEnd& operator=(const FirstDesktopAtEnd&) = delete;

 private:
  XDesk& desk_;
};

}  // namespace scorvel::testing::program
