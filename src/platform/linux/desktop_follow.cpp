// The shown tool windows follow the desktop the user switches to (_NET_CURRENT_DESKTOP), and the
// one that had the keyboard asks for it back there.

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <utility>
#include <vector>

#include "platform/linux/host_window.h"
#include "util/log.h"

namespace scorvel::platform::linux_backend {

namespace {

constexpr std::string_view kLog = "scorvel_shell";

// A busy window manager moves the window to the new desktop and hands it the keyboard this late at
// most; told of the loss meanwhile, drawing would turn into click-through as if the user had left.
constexpr guint kKeyboardReturnLimitMs = 1500;
// The window manager grabs the keyboard for its switch key (openbox holds it while the desktop's
// pop-up shows), so the window that had the keyboard lost it a moment before the desktop changes:
// a loss this recent still names the window that takes the keyboard back on the new desktop.
constexpr gint64 kSwitchGrabLossUs = 500'000;
// The user holds the switch key's modifiers this long at most before the windows move without
// the keys held (another program may hold the keyboard).
constexpr gint64 kLongestGrabWaitUs = 400'000;

// Checked this often while the keys are held for a returning window.
constexpr guint kKeyboardCheckMs = 4;

// The server gives the keys to `w` (its focus is the window or inside it).
bool has_keyboard(Window& w) {
  GdkWindow* gdk = gtk_widget_get_window(w.widget);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return false;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk));
  const ::Window own = GDK_WINDOW_XID(gdk);
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  gdk_x11_display_error_trap_push(gdk_window_get_display(gdk));
  for (int depth = 0; focus != None && focus != PointerRoot && depth < 8; ++depth) {
    if (focus == own) break;
    ::Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, focus, &root, &parent, &children, &count)) focus = None;
    if (children) XFree(children);
    if (focus != None) focus = parent == root ? None : parent;
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(gdk));
  return focus == own;
}

void end_keyboard_check(Window& w) {
  if (w.keyboard_check) g_source_remove(std::exchange(w.keyboard_check, 0));
}

// Keys typed between the switch and the window's keyboard coming back would go to whatever the
// window manager focused on the new desktop (nothing, or a window there): they are held for the
// returning window until the server gives it the keyboard. The manager's own grab for the switch
// may still be on at first: the hold is tried again until it is let go.
gboolean on_keyboard_check(gpointer data) {
  auto* w = static_cast<Window*>(data);
  KeyboardHold& hold = keyboard_hold_of(*w);
  if (!w->keys_held) w->keys_held = hold.hold_for(*w);
  if (!has_keyboard(*w)) return G_SOURCE_CONTINUE;
  w->keyboard_check = 0;  // the source ends with this call
  if (std::exchange(w->keys_held, false)) hold.hand_to(*w);
  return G_SOURCE_REMOVE;
}

gboolean on_keyboard_return_limit(gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->keyboard_return = 0;  // the source ends with this call
  end_keyboard_check(*w);
  // What was held goes to the window, which the manager may still hand the keyboard to.
  if (std::exchange(w->keys_held, false)) keyboard_hold_of(*w).hand_to(*w);
  if (gtk_window_is_active(GTK_WINDOW(w->widget))) return G_SOURCE_REMOVE;
  log::debug(kLog, "window {} did not get the keyboard back after the desktop switch", w->label);
  if (HostDelegate* delegate = delegate_of(*w)) delegate->on_focus_changed(w->id, false);
  return G_SOURCE_REMOVE;
}

}  // namespace

void DesktopFollow::watch() {
  if (watched_root_) return;
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  watched_root_ = gdk_get_default_root_window();
  gdk_window_set_events(watched_root_, static_cast<GdkEventMask>(gdk_window_get_events(watched_root_) |
                                                                 GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(watched_root_, &DesktopFollow::on_root_event, this);
}

void DesktopFollow::unwatch() {
  if (move_wait_) g_source_remove(std::exchange(move_wait_, 0));
  if (watched_root_) gdk_window_remove_filter(watched_root_, &DesktopFollow::on_root_event, this);
  watched_root_ = nullptr;
}

GdkFilterReturn DesktopFollow::on_root_event(GdkXEvent* native, GdkEvent*, gpointer data) {
  const auto* event = static_cast<const XEvent*>(native);
  if (event->type != PropertyNotify || event->xproperty.state != PropertyNewValue) return GDK_FILTER_CONTINUE;
  GdkDisplay* display = gdk_display_get_default();
  if (event->xproperty.atom == gdk_x11_get_xatom_by_name_for_display(display, "_NET_CURRENT_DESKTOP"))
    static_cast<DesktopFollow*>(data)->follow(event->xproperty.time);
  return GDK_FILTER_CONTINUE;
}

// The user switched the desktop. A window the window manager keeps on one desktop would stay
// behind, unseen, while the program still counts it shown (drawing on an overlay no one sees,
// the keyboard with no one). So the shown tool windows move to the new desktop, and the one that
// had the keyboard takes it back there. Windows put on every desktop instead made the window
// manager slow to answer the overlay's later focus changes.
//
// The keys typed from the switch on are held for that window (the manager gives the keyboard to
// what it picks on the new desktop first, a terminal there, or nothing). The manager's own grab for
// the switch key may still be on, until the user lets go of its modifiers: the windows move once
// the keys are held for the returning one, so that no key typed once it shows is lost.
void DesktopFollow::follow(unsigned long time) {
  time_ = time;
  if (move_wait_) return;  // the move waiting reads the desktop it goes to when it runs
  Window* returning = nullptr;
  const gint64 now = g_get_monotonic_time();
  for (auto& [id, w] : windows_) {
    if (!w->follows_desktop || !gtk_widget_get_visible(w->widget)) continue;
    // Read before the focus change the switch brings is seen. The switch's key grab took the
    // keyboard first: the window that lost it last, just before.
    if (gtk_window_is_active(GTK_WINDOW(w->widget))) {
      returning = w.get();
      break;
    }
    if (w->keyboard_lost_at != 0 && now - w->keyboard_lost_at <= kSwitchGrabLossUs &&
        (!returning || w->keyboard_lost_at > returning->keyboard_lost_at))
      returning = w.get();
  }
  returning_ = returning ? returning->id : 0;
  if (returning) {
    if (returning->keyboard_return) g_source_remove(returning->keyboard_return);
    returning->keyboard_return = g_timeout_add(kKeyboardReturnLimitMs, &on_keyboard_return_limit, returning);
    if (!returning->keys_held) returning->keys_held = keyboard_hold_of(*returning).hold_for(*returning);
    if (!returning->keys_held) {
      move_wait_since_ = now;
      move_wait_ = g_timeout_add(kKeyboardCheckMs, &DesktopFollow::on_move_wait, this);
      return;
    }
  }
  move_along();
}

gboolean DesktopFollow::on_move_wait(gpointer data) {
  auto* self = static_cast<DesktopFollow*>(data);
  auto found = self->windows_.find(self->returning_);
  Window* returning = found == self->windows_.end() ? nullptr : found->second.get();
  if (returning && !returning->keys_held) returning->keys_held = keyboard_hold_of(*returning).hold_for(*returning);
  if (returning && !returning->keys_held && g_get_monotonic_time() - self->move_wait_since_ < kLongestGrabWaitUs)
    return G_SOURCE_CONTINUE;
  self->move_wait_ = 0;  // the source ends with this call
  self->move_along();
  return G_SOURCE_REMOVE;
}

void DesktopFollow::move_along() {
  GdkDisplay* gdk = gdk_display_get_default();
  Display* display = GDK_DISPLAY_XDISPLAY(gdk);
  const ::Window root = DefaultRootWindow(display);
  const auto cardinals = [&](::Window window, const char* name) {
    std::vector<unsigned long> values;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom atom = gdk_x11_get_xatom_by_name_for_display(gdk, name);
    if (XGetWindowProperty(display, window, atom, 0, 4096, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success && data && format == 32) {
      const auto* longs = reinterpret_cast<const unsigned long*>(data);
      values.assign(longs, longs + count);
    }
    if (data) XFree(data);
    return values;
  };
  gdk_x11_display_error_trap_push(gdk);
  const auto current = cardinals(root, "_NET_CURRENT_DESKTOP");
  std::vector<std::pair<Window*, ::Window>> shown;  // bottom to top
  if (!current.empty()) {
    for (unsigned long xid : cardinals(root, "_NET_CLIENT_LIST_STACKING")) {
      for (auto& [id, w] : windows_) {
        GdkWindow* own = gtk_widget_get_window(w->widget);
        if (w->follows_desktop && gtk_widget_get_visible(w->widget) && own && GDK_IS_X11_WINDOW(own) &&
            GDK_WINDOW_XID(own) == xid)
          shown.emplace_back(w.get(), static_cast<::Window>(xid));
      }
    }
  }
  const auto ask = [&](::Window window, const char* message, long a, long b) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(gdk, message);
    event.xclient.format = 32;
    event.xclient.data.l[0] = a;
    event.xclient.data.l[1] = b;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  };
  constexpr long kAsUser = 2;  // the source a pager gives: the user's own request
  std::size_t active = shown.size();
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto [w, xid] = shown[i];
    const auto on = cardinals(xid, "_NET_WM_DESKTOP");
    if (!on.empty() && (on[0] & 0xFFFFFFFFul) != (current[0] & 0xFFFFFFFFul) && (on[0] & 0xFFFFFFFFul) != 0xFFFFFFFFul)
      ask(xid, "_NET_WM_DESKTOP", static_cast<long>(current[0]), kAsUser);
    if (w->id == returning_) active = i;
  }
  log::debug(kLog, "desktop {}: {} shown windows follow it, the active one {}", current.empty() ? -1L : long(current[0]),
             shown.size(), active < shown.size() ? "among them" : "not");
  if (active < shown.size()) {
    Window& returning = *shown[active].first;
    ask(shown[active].second, "_NET_ACTIVE_WINDOW", kAsUser, static_cast<long>(time_));
    if (!returning.keyboard_check) returning.keyboard_check = g_timeout_add(kKeyboardCheckMs, &on_keyboard_check, &returning);
    // Taking the keyboard raises it: those that were above it go back above.
    for (std::size_t i = active + 1; i < shown.size(); ++i) XRaiseWindow(display, shown[i].second);
  }
  returning_ = 0;
  XFlush(display);
  gdk_x11_display_error_trap_pop_ignored(gdk);
}

bool tell_focus_change(Window& w, bool active) {
  if (!active) w.keyboard_lost_at = g_get_monotonic_time();
  // The desktop switch took the keyboard and the window asked for it back. The window manager's
  // hand-over may give it and take it again before it settles (its grab's end, its own pick for
  // the new desktop, then the window's request): a gain is told, a loss only if the keyboard is
  // still away at the limit.
  return active || !w.keyboard_return;
}

void drop_keyboard_return(Window& w) {
  if (w.keyboard_return) g_source_remove(std::exchange(w.keyboard_return, 0));
  end_keyboard_check(w);
  if (std::exchange(w.keys_held, false)) keyboard_hold_of(w).drop(w);
}

}  // namespace scorvel::platform::linux_backend
