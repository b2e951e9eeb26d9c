// A window asked for the keyboard as it is being shown takes it the moment the server has it on the
// screen. The window manager hands the keyboard over in its own time (tens of milliseconds after
// the map, longer on a busy machine), and a key typed meanwhile, right after the shortcut that
// showed the window, went to the window that had the keyboard before: the keys typed until the
// window has the keyboard are held for it (keyboard_hold.h).

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>

#include <utility>

#include "platform/linux/host_window.h"

namespace scorvel::platform::linux_backend {

namespace {

// Checked every few milliseconds; a window the server has not made viewable by the last try is
// left to the window manager.
constexpr guint kTryEveryMs = 4;
constexpr int kTries = 150;

enum class Outcome { Taken, NotYet, Gone };

// `take`: the keyboard is taken once viewable; without it, a window viewable already is left to
// the window manager's answer (it is not being shown, the request is an ordinary one).
Outcome try_take(Window& w, bool take) {
  if (!gtk_widget_get_visible(w.widget) || gtk_window_is_active(GTK_WINDOW(w.widget))) return Outcome::Gone;
  GdkWindow* gdk = gtk_widget_get_window(w.widget);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return Outcome::Gone;
  GdkDisplay* display = gdk_window_get_display(gdk);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const ::Window xid = GDK_WINDOW_XID(gdk);
  const bool viewable = viewable_on_server(w);
  if (viewable && !take) return Outcome::Gone;
  gdk_x11_display_error_trap_push(display);
  if (viewable) {
    // The server's present time outranks the focus change the shortcut's key release leaves.
    XSetInputFocus(x, xid, RevertToParent, gdk_x11_get_server_time(gdk));
    XFlush(x);
  }
  const bool failed = gdk_x11_display_error_trap_pop(display) != 0;
  if (!viewable) return Outcome::NotYet;
  return failed ? Outcome::NotYet : Outcome::Taken;
}

gboolean on_try(gpointer data) {
  auto* w = static_cast<Window*>(data);
  const Outcome outcome = try_take(*w, true);
  if (outcome == Outcome::NotYet && ++w->keyboard_on_show_tries < kTries) return G_SOURCE_CONTINUE;
  w->keyboard_on_show = 0;  // the source ends with this call
  // Taken, or given by the window manager, or still coming: the keys held go to the window; a
  // window hidden meanwhile loses them.
  KeyboardHold& hold = keyboard_hold_of(*w);
  if (gtk_widget_get_visible(w->widget)) {
    hold.hand_to(*w);
  } else {
    hold.drop(*w);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void take_keyboard_once_shown(Window& w, bool now_if_on_screen) {
  w.keyboard_on_show_tries = 0;
  if (w.keyboard_on_show) return;  // already waiting, its keys held
  if (try_take(w, now_if_on_screen) != Outcome::NotYet) return;
  keyboard_hold_of(w).hold_for(w);
  w.keyboard_on_show = g_timeout_add(kTryEveryMs, &on_try, &w);
}

void drop_keyboard_on_show(Window& w) {
  if (w.keyboard_on_show) g_source_remove(std::exchange(w.keyboard_on_show, 0));
  keyboard_hold_of(w).drop(w);
}

}  // namespace scorvel::platform::linux_backend
