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

gboolean on_keyboard_return_limit(gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->keyboard_return = 0;  // the source ends with this call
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
// the keyboard with no one). So the shown tool windows move to the new desktop, bottom to top as
// they were stacked, and the one that had the keyboard takes it back there. Windows put on every
// desktop instead made the window manager slow to answer the overlay's later focus changes.
void DesktopFollow::follow(unsigned long time) {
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
  std::size_t lost_last = shown.size();
  const gint64 now = g_get_monotonic_time();
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto [w, xid] = shown[i];
    const auto on = cardinals(xid, "_NET_WM_DESKTOP");
    if (!on.empty() && (on[0] & 0xFFFFFFFFul) != (current[0] & 0xFFFFFFFFul) && (on[0] & 0xFFFFFFFFul) != 0xFFFFFFFFul)
      ask(xid, "_NET_WM_DESKTOP", static_cast<long>(current[0]), kAsUser);
    // Read before the focus change the switch brings is seen.
    if (gtk_window_is_active(GTK_WINDOW(w->widget))) active = i;
    if (w->keyboard_lost_at != 0 && now - w->keyboard_lost_at <= kSwitchGrabLossUs &&
        (lost_last == shown.size() || w->keyboard_lost_at > shown[lost_last].first->keyboard_lost_at))
      lost_last = i;
  }
  // The switch's key grab took the keyboard first.
  if (active == shown.size()) active = lost_last;
  log::debug(kLog, "desktop {}: {} shown windows follow it, the active one {}", current.empty() ? -1L : long(current[0]),
             shown.size(), active < shown.size() ? "among them" : "not");
  if (active < shown.size()) {
    Window& returning = *shown[active].first;
    if (returning.keyboard_return) g_source_remove(returning.keyboard_return);
    returning.keyboard_return = g_timeout_add(kKeyboardReturnLimitMs, &on_keyboard_return_limit, &returning);
    ask(shown[active].second, "_NET_ACTIVE_WINDOW", kAsUser, static_cast<long>(time));
    // Taking the keyboard raises it: those that were above it go back above.
    for (std::size_t i = active + 1; i < shown.size(); ++i) XRaiseWindow(display, shown[i].second);
  }
  XFlush(display);
  gdk_x11_display_error_trap_pop_ignored(gdk);
}

bool tell_focus_change(Window& w, bool active) {
  if (!active) w.keyboard_lost_at = g_get_monotonic_time();
  if (!w.keyboard_return) return true;
  // The desktop switch took the keyboard and the window asked for it back.
  if (!active) return false;
  g_source_remove(std::exchange(w.keyboard_return, 0));
  return true;
}

void drop_keyboard_return(Window& w) {
  if (w.keyboard_return) g_source_remove(std::exchange(w.keyboard_return, 0));
}

}  // namespace scorvel::platform::linux_backend
